// SPDX-License-Identifier: MIT
// The main road on a real window over its real engine: browse a folder, walk the list, edit,
// save a series, change the size, close, and start again with the stored settings. The engine's
// threads can be started and stopped once per process, so the whole road is one test.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "fcform/mainform.h"
#include "fcform/mypicturebox.h"
#include "imageprocessor/fitsize.h"
#include "imageprocessor/targetsize.h"
#include "modalanswers.h"
#include "platform/console.h"
#include "platform/guard.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace {

// A picture to generate. As its pixels follow from size and base colour alone, the colour expected
// at a given place can be calculated instead of being stored.
struct Source {
    const char* name;
    int width;
    int height;
    QRgb base;
};

// Listed in this byte order; written to disk in another. Colours avoid pure green, which the
// saved frame uses.
const Source sources[] = {
    {"Beach.jpg", 1000, 700, qRgb(200, 80, 40)},   {"IMG_10.jpg", 700, 1000, qRgb(60, 60, 220)},
    {"IMG_9.jpg", 2000, 1000, qRgb(220, 200, 60)}, // the chosen file, with a date
    {"Zoo.JPG", 1600, 1200, qRgb(180, 40, 180)},   {"_x.jpg", 640, 480, qRgb(40, 180, 200)},
    {"a.jpg", 900, 1500, qRgb(230, 120, 120)},     {"a1.jpg", 1280, 720, qRgb(120, 120, 120)},
    {"b.jpg", 480, 800, qRgb(140, 90, 30)},
};
// Serves as index into sources and as row in the list, which works because sources is written in
// the order the list must have. There are neighbours on both sides of it.
constexpr int chosen = 2;
// The colons in the day are as stored in the file; the window title shows dots in their place.
const char* const dateBytes = "2013:05:17 14:23:05";

// The base colour darkened from 0.55 on the left to 0.9 on the right: a picture with room for
// auto levels and with a known colour in its middle.
QRgb Shade(QRgb base, int x, int width)
{
    // The multiplication comes first and is in floating point, so no integer division cuts the
    // fraction to 0. The middle has the factor 0.725, which Shade(base, 1, 2) yields for any
    // width: (220, 200, 60) becomes about (159, 145, 43).
    const double f = 0.55 + 0.35 * x / width;
    return qRgb(static_cast<int>(qRed(base) * f), static_cast<int>(qGreen(base) * f),
                static_cast<int>(qBlue(base) * f));
}

// A JPEG file; a date goes into a comment segment right after the start marker.
void WriteJpeg(const std::string& path, const Source& s, const std::string& date = {})
{
    QImage image(s.width, s.height, QImage::Format_RGB32);
    for (int y = 0; y < s.height; ++y) {
        // Format_RGB32 keeps each pixel as one 32-bit QRgb, which is what makes this view of the
        // row valid.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < s.width; ++x)
            row[x] = Shade(s.base, x, s.width);
    }
    // The picture is encoded in memory first, so that the comment can be put between its bytes
    // before anything reaches the disk.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPG", 90));
    if (!date.empty()) {
        QByteArray comment("\xFF\xFE", 2);
        // The length field counts its own two bytes but not the marker. The 19 characters of the
        // date give 21, written high byte first as 00 15.
        const int length = 2 + static_cast<int>(date.size());
        comment.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xFF));
        comment.append(date.data(), static_cast<int>(date.size()));
        // The first two bytes are the JPEG start marker, so the comment becomes the first segment
        // after it.
        data.insert(2, comment);
    }
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary).write(data.constData(), data.size());
}

// Compares channel by channel and ignores alpha. The default of 30 leaves room for what JPEG
// compression and scaling do to a colour; callers that compare pixels of one and the same bitmap
// pass less.
bool Near(QRgb a, QRgb b, int tolerance = 30)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The text includes the alpha byte, so an opaque colour always has eight digits, such as ff9f912b.
std::string Hex(QRgb c)
{
    std::ostringstream s;
    s << std::hex << c;
    return s.str();
}

// No green value in sources is above 200, and Shade only darkens, so a thumbnail's own colours
// stay below the limit of 220.
bool Green(QRgb p)
{
    return qGreen(p) > 220 && qRed(p) < 40 && qBlue(p) < 40;
}

// A file that cannot be opened yields an empty string, so callers compare the contents and need no
// separate check.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Answers the open-file dialog by choosing path.
ModalAnswers::Answer Choose(const std::string& path)
{
    // The path is captured by value, because the answer runs later, inside the dialog's own event
    // loop.
    return [path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(QString::fromStdString(path));
        // accept is protected in QFileDialog, so it is called by name through the meta-object. The
        // direct connection closes the dialog before the answer returns.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    };
}

// Where the window puts a bitmap of w x h: fitted into its outer size less the list and the
// top row, centred in that area.
QRect FittedBounds(const MainForm& form, int w, int h)
{
    const QRect outer = form.frameGeometry();
    const int maxW = outer.width() - 200;
    const int maxH = outer.height() - 80;
    const Size fit = FitSize(w, h, maxW, maxH);
    // The halves are taken separately because the result is compared with the window's geometry to
    // the pixel. For an area of 200 and a width of 101 this gives 100 - 50 = 50, while halving the
    // difference would give 49.
    return {196 + maxW / 2 - fit.width / 2, 40 + maxH / 2 - fit.height / 2, fit.width, fit.height};
}

std::string Describe(const Bitmap* b)
{
    return b ? std::to_string(b->width()) + "x" + std::to_string(b->height()) : "none";
}

// The view shows exactly the engine's current bitmap, fitted.
testing::AssertionResult ShowsCurrent(const MainForm& form)
{
    const Bitmap* cur = form.engine->CurrentBitmap();
    if (cur == nullptr)
        return testing::AssertionFailure() << "no current bitmap";
    // Compared by address: a box still showing an older bitmap of the same size and content would
    // fail here.
    if (form.picBox->image() != cur)
        return testing::AssertionFailure() << "the box shows " << Describe(form.picBox->image())
                                           << ", not the current " << Describe(cur);
    // Place and size are settled before the pixels are looked at, because the sample points below
    // are calculated from this rectangle.
    const QRect want = FittedBounds(form, cur->width(), cur->height());
    if (form.picBox->geometry() != want) {
        const QRect got = form.picBox->geometry();
        return testing::AssertionFailure()
               << "box at (" << got.x() << ", " << got.y() << ", " << got.width() << ", "
               << got.height() << "), want (" << want.x() << ", " << want.y() << ", "
               << want.width() << ", " << want.height() << ")";
    }
    // What the box paints: the bitmap's pixels where the mode puts them (stretched to the box,
    // or unscaled around its middle), at two points off the marks' usual places.
    const QImage painted = form.picBox->grab().toImage();
    const bool stretched = form.picBox->sizeMode() == MyPictureBox::stretchImage;
    // In the middle both modes show the same bitmap pixel, so only the second point tells them
    // apart. With a box 600 wide and a bitmap of 1200, x = 300 means column 600 either way, but x
    // = 225 means 450 when stretched and 525 when unscaled.
    for (const QPoint at : {QPoint(want.width() / 2, want.height() / 2),
                            QPoint(want.width() * 3 / 8, want.height() * 5 / 8)}) {
        const int bx = stretched ? at.x() * cur->width() / want.width()
                                 : at.x() - (want.width() - cur->width()) / 2;
        const int by = stretched ? at.y() * cur->height() / want.height()
                                 : at.y() - (want.height() - cur->height()) / 2;
        // The alpha byte is filled in for the printed message; Near does not look at it.
        const QRgb expected = cur->at(bx, by) | 0xFF000000u;
        const QRgb seen = painted.pixel(at);
        // The tolerance is tighter than the default, because both colours come from the same
        // bitmap with no file in between.
        if (!Near(seen, expected, 8))
            return testing::AssertionFailure()
                   << "the box shows #" << Hex(seen) << " at (" << at.x() << ", " << at.y()
                   << "), the bitmap holds #" << Hex(expected);
    }
    return testing::AssertionSuccess();
}

std::string CurrentPath(const MainForm& form)
{
    const int i = form.lbxFiles->selectedIndex();
    if (i < 0)
        return {};
    // The cast relies on the list holding nothing but FileItem rows.
    return static_cast<const FileItem*>(form.lbxFiles->item(i))->fullPath;
}

// The key goes to the list itself, so this works even while the focus is elsewhere.
void Key(MainForm& form, char c)
{
    QTest::keyClick(form.lbxFiles, c);
}

// A user's drag on the picture box with one button.
void Drag(MainForm& form, Qt::MouseButton button, QPoint from, QPoint to)
{
    // Positions are relative to the picture box. The move through the halfway point lets the box
    // see a pointer that travels with the button down, not one that jumps to the end.
    QTest::mousePress(form.picBox, button, Qt::NoModifier, from);
    QTest::mouseMove(form.picBox, (from + to) / 2);
    QTest::mouseMove(form.picBox, to);
    QTest::mouseRelease(form.picBox, button, Qt::NoModifier, to);
}

// Whether the list's viewport, as painted now, shows the green frame on row k.
bool RowFramed(MainForm& form, int k)
{
    const QRect row = form.lbxFiles->visualItemRect(form.lbxFiles->item(k));
    const QImage shot = form.lbxFiles->viewport()->grab().toImage();
    int green = 0;
    // Ten pixels at either end are left out, and one column near the left edge is sampled. A row
    // 130 high gives 110 samples, of which more than 55 must be green.
    for (int y = row.y() + 10; y < row.y() + row.height() - 10; ++y)
        green += Green(shot.pixel(row.x() + 2, y)) ? 1 : 0;
    return green > (row.height() - 20) / 2;
}

// The command gave the keyboard focus to the list. Offscreen, a closed modal leaves no window
// active, so this asks for the window's focus child rather than for the active focus.
testing::AssertionResult ListHasFocus(const MainForm& form)
{
    if (form.focusWidget() == form.lbxFiles)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "the focus is on "
           << (form.focusWidget() ? form.focusWidget()->objectName().toStdString() : "nothing");
}

// What the user does after a dialog: the window becomes active again (offscreen there is no
// window manager to do it), so focus changes raise their events.
void Reactivate(MainForm& form)
{
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
}

// Ends the engine however the road ends, so a failed step never leaves workers running.
struct CloseOnExit {
    MainForm& form;
    // Once the window has been closed in the course of the test this does nothing. It matters when
    // a fatal assertion returns early, while the window is still visible.
    ~CloseOnExit()
    {
        if (form.isVisible())
            form.close();
    }
};

// The blocks build on each other: each starts from the selection, edits, output name and target
// size that the one before left behind, so none can be moved or dropped by itself. The window's
// own widgets and the engine's internals are both read along the way.
TEST(EndToEnd, BrowseWalkEditSaveResizeCloseAndStartAgain)
{
    // Settings, source pictures and saved files get separate directories, so a saved file never
    // turns up in the browsed folder.
    TempDir config;
    TempDir pictures;
    TempDir output;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    std::vector<std::string> errors;
    SetErrorReporter([&errors](const std::string& text) { errors.push_back(text); });

    // Written out of order: the list has to sort them.
    for (int i : {5, 0, 7, 2, 3, 6, 1, 4})
        WriteJpeg(pictures.file(sources[i].name), sources[i], i == chosen ? dateBytes : "");
    // Together with the next two entries this is what the list must leave out: a picture of
    // another type, a directory with a picture's name, and a picture inside that directory.
    ASSERT_TRUE(QImage(40, 30, QImage::Format_RGB32)
                    .save(QString::fromStdString(pictures.file("c.png")), "PNG"));
    fs::create_directory(pictures.file("sub.jpg"));
    WriteJpeg(pictures.file("sub.jpg/inner.jpg"), sources[0]);
    // The assertions inside WriteJpeg leave only that function, so the test has to stop here
    // itself if one of them failed.
    ASSERT_FALSE(HasFatalFailure()) << "the pictures could not be written";
    const auto path = [&](int i) { return pictures.file(sources[i].name); };

    MainForm form;
    // Declared after the form and therefore destroyed before it, so the window can still be closed
    // from the destructor.
    CloseOnExit closer{form};
    ImageProcessor* engine = form.engine.get();
    // The settings directory is empty at this point, so this is the built-in default.
    EXPECT_EQ(form.txtOutFile->text().toStdString(), "/tmp/pic01.jpg");
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    {
        SCOPED_TRACE("browse to the third file");
        // The answer has to be in place before the click, because the click does not return until
        // the dialog is closed.
        ModalAnswers answers({Choose(path(chosen))});
        QTest::mouseClick(form.btnBrowse, Qt::LeftButton);
        ASSERT_EQ(answers.dialogs, 1);
        ASSERT_EQ(answers.unexpected, 0);
        Reactivate(form);

        std::vector<std::string> listed;
        for (int k = 0; k < form.lbxFiles->count(); ++k)
            listed.push_back(static_cast<const FileItem*>(form.lbxFiles->item(k))->fullPath);
        std::vector<std::string> want;
        for (int i = 0; i < 8; ++i)
            want.push_back(path(i));
        // The order goes by bytes, not by language or number: IMG_10 comes before IMG_9 because
        // '1' is less than '9', capitals come before the underscore and lower case after it, and
        // a.jpg precedes a1.jpg because the dot is less than '1'.
        ASSERT_EQ(listed, want);
        EXPECT_EQ(form.lbxFiles->selectedIndex(), chosen);
        EXPECT_EQ(form.windowTitle().toStdString(), "fotocull IMG_9.jpg (2013.05.17 14:23:05)");
        EXPECT_TRUE(ListHasFocus(form));

        // 2000 x 1000 at the target size 1200 x 900.
        const Bitmap* cur = engine->CurrentBitmap();
        ASSERT_NE(cur, nullptr);
        // The width is the tighter limit: 1200 / 2000 is 0.6, which takes the height from 1000 to
        // 600.
        EXPECT_EQ(cur->width(), 1200);
        EXPECT_EQ(cur->height(), 600);
        EXPECT_TRUE(ShowsCurrent(form));
        const QImage box = form.picBox->grab().toImage();
        const QRgb middle = box.pixel(box.width() / 2, box.height() / 2);
        EXPECT_TRUE(Near(middle, Shade(sources[chosen].base, 1, 2)))
            << "the box shows #" << Hex(middle) << " in its middle";

        // The list is two pixels higher than its rows, and the integer division drops them: 652 /
        // 130 is 5.
        const int rows = form.lbxFiles->height() / 130;
        ASSERT_EQ(rows, 5);
        ASSERT_EQ(form.lbxFiles->topIndex(), 0);
        // Thumbnails are made by the engine's threads, so they arrive some time after the rows are
        // listed. Without the wait the grab below could catch rows that are still empty.
        EXPECT_TRUE(WaitUntil([&] {
            for (int k = 0; k < rows; ++k)
                if (engine->thumbs.count(path(k)) == 0)
                    return false;
            return true;
        })) << "thumbnails of the visible rows";
        const QImage shot = form.lbxFiles->viewport()->grab().toImage();
        for (int k = 0; k < rows; ++k) {
            const Bitmap* thumb = engine->GetThumb(path(k));
            ASSERT_NE(thumb, nullptr) << sources[k].name;
            // For example, the 2000 x 1000 picture becomes 160 x 80 and the 1000 x 700 one 160 x
            // 112.
            const Size want = FitSize(sources[k].width, sources[k].height, 160, 120);
            EXPECT_EQ(thumb->width(), want.width) << sources[k].name;
            EXPECT_EQ(thumb->height(), want.height) << sources[k].name;
            const QRect row = form.lbxFiles->visualItemRect(form.lbxFiles->item(k));
            // This is the middle of an area 160 wide in a row 130 high, which lies inside the
            // picture for portrait and landscape thumbnails alike.
            const QRgb seen = shot.pixel(row.x() + 80, row.y() + 65);
            EXPECT_TRUE(Near(seen, Shade(sources[k].base, 1, 2)))
                << sources[k].name << ": row shows #" << Hex(seen) << " in its middle";
        }

        // Slot 0 holds the file before the current one and slot 2 the file after it. Both are
        // filled in the background.
        EXPECT_TRUE(WaitUntil([&] { return engine->pics[0] && engine->pics[2]; }))
            << "the neighbours are prepared";
        // The expectation above lets the test go on after a timeout, so this guards the pointers
        // used next.
        ASSERT_TRUE(engine->pics[0] && engine->pics[2]);
        EXPECT_EQ(engine->pics[0]->name, path(chosen - 1));
        EXPECT_EQ(engine->pics[2]->name, path(chosen + 1));
        EXPECT_EQ(engine->pics[2]->bmp->width(), 1200); // 1600 x 1200 prepared at 1200 x 900
        EXPECT_EQ(engine->pics[2]->bmp->height(), 900);
    }
    // A copy of the pixels rather than a pointer, because the edits below replace the engine's
    // bitmap. Later blocks compare with it to see whether everything was taken back.
    const BitmapPtr original = CopyBitmap(*engine->CurrentBitmap());

    {
        SCOPED_TRACE("down and up through prepared neighbours");
        // The address is noted before the key moves the selection and with it the slots. Finding
        // the same address in the box shows that the prepared bitmap was used and not a second one
        // with equal pixels.
        const Bitmap* next = engine->pics[2]->bmp.get();
        ConsoleRecorder console;
        QTest::keyClick(form.lbxFiles, Qt::Key_Down);
        EXPECT_EQ(console.CountStartingWith("resized in"), 0u) << "rendered on the GUI thread";
        EXPECT_EQ(form.lbxFiles->selectedIndex(), chosen + 1);
        EXPECT_EQ(form.picBox->image(), next) << "not the prepared neighbour";
        EXPECT_TRUE(ShowsCurrent(form));
        // This file has no date, so the title ends with the space that would stand before it.
        EXPECT_EQ(form.windowTitle().toStdString(), "fotocull Zoo.JPG ");

        // After the step down, the picture just left is the previous neighbour, so going up again
        // can use it as it is.
        ASSERT_TRUE(engine->pics[0]);
        const Bitmap* previous = engine->pics[0]->bmp.get();
        QTest::keyClick(form.lbxFiles, Qt::Key_Up);
        EXPECT_EQ(form.lbxFiles->selectedIndex(), chosen);
        EXPECT_EQ(form.picBox->image(), previous);
        EXPECT_TRUE(ShowsCurrent(form));
        EXPECT_EQ(form.windowTitle().toStdString(), "fotocull IMG_9.jpg (2013.05.17 14:23:05)");
        EXPECT_TRUE(SameBitmap(*engine->CurrentBitmap(), *original));
    }

    {
        SCOPED_TRACE("turns, levels and gamma");
        // The turned source is 1000 x 2000. Now the height is the limit, and 900 / 2000 is 0.45,
        // which gives 450 x 900.
        Key(form, 'l');
        const Bitmap* cur = engine->CurrentBitmap();
        ASSERT_NE(cur, nullptr);
        EXPECT_EQ(cur->width(), 450);
        EXPECT_EQ(cur->height(), 900);
        EXPECT_TRUE(ShowsCurrent(form));
        EXPECT_GT(form.picBox->height(), form.picBox->width()) << "portrait in the box";

        Key(form, 'r');
        EXPECT_TRUE(ShowsCurrent(form));
        // The right turn cancels the left one to the last pixel, so passing through the smaller
        // 450 x 900 picture cost no detail.
        EXPECT_TRUE(SameBitmap(*engine->CurrentBitmap(), *original));

        Key(form, 'a');
        EXPECT_TRUE(ShowsCurrent(form));
        EXPECT_FALSE(SameBitmap(*engine->CurrentBitmap(), *original)) << "auto levels";
        // The reference for the gamma steps is the levelled picture, not the original, because
        // auto levels stays in force while gamma changes.
        const BitmapPtr levelled = CopyBitmap(*engine->CurrentBitmap());
        Key(form, '+');
        EXPECT_TRUE(ShowsCurrent(form));
        EXPECT_FALSE(SameBitmap(*engine->CurrentBitmap(), *levelled)) << "gamma up";
        Key(form, '-');
        EXPECT_TRUE(ShowsCurrent(form));
        // The step of 0.0625 is exact in binary, so up and down lead back to gamma 1 without a
        // rounding rest, and the pixels can be compared for equality.
        EXPECT_TRUE(SameBitmap(*engine->CurrentBitmap(), *levelled)) << "gamma back at 1";

        const QRect fitted = form.picBox->geometry();
        Key(form, 'z');
        EXPECT_EQ(form.picBox->sizeMode(), MyPictureBox::centerImage);
        // The key changes how the bitmap is painted, not the box. ShowsCurrent then checks the
        // unscaled mapping.
        EXPECT_EQ(form.picBox->geometry(), fitted);
        EXPECT_TRUE(ShowsCurrent(form)) << "1:1";
        Key(form, 'z');
        EXPECT_EQ(form.picBox->sizeMode(), MyPictureBox::stretchImage);
        EXPECT_TRUE(ShowsCurrent(form));
        EXPECT_TRUE(ListHasFocus(form));
    }

    {
        SCOPED_TRACE("marks, horizon, crop and undo all");
        const QSize box = form.picBox->size();
        Drag(form, Qt::RightButton, {box.width() / 10, box.height() / 2},
             {box.width() * 9 / 10, box.height() * 2 / 5});
        Drag(form, Qt::LeftButton, {box.width() / 4, box.height() / 4},
             {box.width() * 3 / 4, box.height() * 3 / 4});
        // The second horizon mark and the first crop corner are enough to show that both drags
        // left marks, so the Esc below has something to clear.
        EXPECT_NE(form.horizonMarks[1], (Vec{0, 0}));
        EXPECT_GE(form.cropCorners[0].x, 0);
        QTest::keyClick(form.lbxFiles, Qt::Key_Escape);
        EXPECT_EQ(form.horizonMarks[0], (Vec{0, 0}));
        EXPECT_EQ(form.horizonMarks[1], (Vec{0, 0}));
        EXPECT_EQ(form.cropCorners[0], (Vec{-1, -1}));
        EXPECT_EQ(form.cropCorners[1], (Vec{-1, -1}));

        // The right mark higher than the left: the picture turns clockwise and is cropped
        // automatically, which changes its proportions.
        Drag(form, Qt::RightButton, {box.width() / 10, box.height() / 2},
             {box.width() * 9 / 10, box.height() * 2 / 5});
        // Marks are kept in the box's own coordinates, the first where the button went down and
        // the second where it came up.
        EXPECT_EQ(form.horizonMarks[0], (Vec{box.width() / 10, box.height() / 2}));
        EXPECT_EQ(form.horizonMarks[1], (Vec{box.width() * 9 / 10, box.height() * 2 / 5}));
        // The marks rise by a tenth of the box height over eight tenths of its width. In a box
        // twice as wide as high that is a slope of 0.0625, or about 3.6 degrees.
        Key(form, 'h');
        const Bitmap* turned = engine->CurrentBitmap();
        ASSERT_NE(turned, nullptr);
        EXPECT_FALSE(turned->width() == original->width() && turned->height() == original->height())
            << "still " << Describe(turned);
        EXPECT_LE(turned->width(), 1200);
        EXPECT_LE(turned->height(), 900);
        EXPECT_TRUE(ShowsCurrent(form));
        EXPECT_EQ(form.horizonMarks[1], (Vec{0, 0})) << "marks cleared";
        // The sizes are noted now, because the crop puts another bitmap in this one's place and
        // turned can no longer be relied on.
        const int turnedW = turned->width();
        const int turnedH = turned->height();

        // The middle half each way.
        const QSize box2 = form.picBox->size();
        // The automatic crop changed the picture's proportions and so the box; the earlier size
        // would no longer mark the middle half.
        Drag(form, Qt::LeftButton, {box2.width() / 4, box2.height() / 4},
             {box2.width() * 3 / 4, box2.height() * 3 / 4});
        Key(form, 'c');
        const Bitmap* cropped = engine->CurrentBitmap();
        ASSERT_NE(cropped, nullptr);
        // Half of the turned source each way, which is at most 2000 x 1000, then fitted.
        EXPECT_LT(cropped->width(), turnedW) << Describe(cropped);
        EXPECT_LT(cropped->height(), turnedH) << Describe(cropped);
        // The crop is rendered from the source rather than cut out of the fitted bitmap, so it may
        // come out larger than half of what was shown, but not smaller.
        EXPECT_GE(cropped->width(), turnedW / 2) << Describe(cropped);
        EXPECT_LE(cropped->width(), 1000) << Describe(cropped);
        EXPECT_LE(cropped->height(), 500) << Describe(cropped);
        // Taking half in both directions keeps the proportions; the tolerance covers rounding to
        // whole pixels.
        EXPECT_NEAR(double(cropped->width()) / cropped->height(), double(turnedW) / turnedH, 0.05);
        EXPECT_TRUE(ShowsCurrent(form));
        EXPECT_EQ(form.cropCorners[0], (Vec{-1, -1})) << "marks cleared";

        // The focus is put into a text box first, so that its return to the list has to come from
        // the command.
        form.txtOutFile->setFocus();
        QTest::mouseClick(form.btnUndoAll, Qt::LeftButton);
        // Levels, rotation and crop are all undone in one go, and the pixels are again those
        // copied before the first edit.
        EXPECT_TRUE(SameBitmap(*engine->CurrentBitmap(), *original));
        EXPECT_TRUE(ShowsCurrent(form));
        EXPECT_TRUE(ListHasFocus(form));
    }

    const std::string out1 = output.file("photo01.jpg");
    const std::string out2 = output.file("photo02.jpg");
    const std::string out3 = output.file("photo03.jpg");
    const std::string out4 = output.file("photo04.jpg");
    {
        SCOPED_TRACE("saving a series");
        form.txtOutFile->setText(QString::fromStdString(out1));
        // A check beforehand: without it, a frame that was there all along would pass for the
        // result of the save.
        EXPECT_FALSE(RowFramed(form, chosen));
        {
            // No dialog is expected here. The object still has to be there to count one that
            // opens.
            ModalAnswers none;
            Key(form, 'g');
            EXPECT_EQ(none.dialogs, 0);
        }
        ASSERT_TRUE(fs::exists(out1));
        QImageReader reader(QString::fromStdString(out1));
        EXPECT_EQ(reader.format().toStdString(), "jpeg");
        const QImage saved = reader.read();
        ASSERT_FALSE(saved.isNull()) << reader.errorString().toStdString();
        // The file holds the picture at the target size and not at the 2000 x 1000 of the source.
        EXPECT_EQ(saved.width(), 1200);
        EXPECT_EQ(saved.height(), 600);
        const QRgb savedMiddle = saved.pixel(600, 300);
        EXPECT_TRUE(Near(savedMiddle, Shade(sources[chosen].base, 1, 2))) << Hex(savedMiddle);
        EXPECT_EQ(form.txtOutFile->text().toStdString(), out2);
        EXPECT_EQ(form.savedAs[path(chosen)], out1);
        EXPECT_TRUE(WaitUntil([&] { return RowFramed(form, chosen); })) << "green frame";
        EXPECT_FALSE(RowFramed(form, chosen + 1));

        {
            // The question goes by the picture: savedAs has an entry for its path, although the
            // file photo02.jpg does not exist yet.
            ModalAnswers answers({ModalAnswers::Press(QMessageBox::No)});
            Key(form, 'g');
            ASSERT_EQ(answers.boxes.size(), 1u);
            EXPECT_EQ(answers.boxes[0].title.toStdString(), "Possible duplicate");
            EXPECT_EQ(answers.boxes[0].text.toStdString(), "This picture was already saved as " +
                                                               out1 + ". Save it as " + out2 +
                                                               " too?");
            EXPECT_EQ(answers.unexpected, 0);
        }
        Reactivate(form);
        EXPECT_FALSE(fs::exists(out2)) << "No wrote something";
        // After this No the name stays, so the next picture takes photo02.jpg and the series has
        // no gap.
        EXPECT_EQ(form.txtOutFile->text().toStdString(), out2);

        QTest::keyClick(form.lbxFiles, Qt::Key_Down);
        ASSERT_EQ(CurrentPath(form), path(chosen + 1));
        {
            ModalAnswers none;
            Key(form, 'g');
            EXPECT_EQ(none.dialogs, 0);
        }
        const QImage second(QString::fromStdString(out2));
        EXPECT_EQ(second.width(), 1200);
        EXPECT_EQ(second.height(), 900);
        EXPECT_EQ(form.txtOutFile->text().toStdString(), out3);
        EXPECT_TRUE(WaitUntil([&] { return RowFramed(form, chosen + 1); }));

        // The file is created behind the window's back. The stream closes at once, so it exists
        // with its contents before the next save.
        std::ofstream(out3) << "someone else's";
        QTest::keyClick(form.lbxFiles, Qt::Key_Down);
        ASSERT_EQ(CurrentPath(form), path(chosen + 2));
        // The selection is on row 4, the last of the five visible ones, so the list scrolls by one
        // to keep row 5 in view.
        EXPECT_EQ(form.lbxFiles->topIndex(), 1) << "the list keeps a row below the selection";
        {
            ModalAnswers answers({ModalAnswers::Press(QMessageBox::No)});
            Key(form, 'g');
            ASSERT_EQ(answers.boxes.size(), 1u);
            EXPECT_EQ(answers.boxes[0].title.toStdString(), "Warning");
            EXPECT_EQ(answers.boxes[0].text.toStdString(), "File " + out3 + " exists. Overwrite?");
        }
        Reactivate(form);
        EXPECT_EQ(ReadFile(out3), "someone else's");
        EXPECT_FALSE(fs::exists(out4));
        // Unlike the No to a duplicate, this one moves the name on, past the file that must not be
        // overwritten.
        EXPECT_EQ(form.txtOutFile->text().toStdString(), out4);
        // count is used because the index operator would itself add an entry for this path.
        EXPECT_EQ(form.savedAs.count(path(chosen + 2)), 0u);
    }

    {
        SCOPED_TRACE("a new width");
        QTest::keyClick(form.lbxFiles, Qt::Key_Up);
        ASSERT_EQ(CurrentPath(form), path(chosen + 1));
        ASSERT_EQ(engine->CurrentBitmap()->width(), 1200);
        form.txtWidth->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return form.txtWidth->hasFocus(); }, 5000));
        form.txtWidth->selectAll();
        ConsoleRecorder console;
        QTest::keyClicks(form.txtWidth, QStringLiteral("800"));
        EXPECT_EQ(console.CountStartingWith("new target size"), 0u) << "typing alone";
        // As with a user, the change takes effect when the box loses the focus; up to here the
        // digits were only text.
        form.lbxFiles->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return form.lbxFiles->hasFocus(); }, 5000));
        EXPECT_EQ(console.Count("new target size: 800x900"), 1u);
        EXPECT_EQ(LoadTargetSize(), (Size{800, 900}));
        const Bitmap* cur = engine->CurrentBitmap();
        ASSERT_NE(cur, nullptr);
        EXPECT_LE(cur->width(), 800);
        EXPECT_EQ(cur->width(), 800); // 1600 x 1200
        // The width of 1600 is halved to 800, and the height of 1200 with it; the limit of 900
        // does not come into play.
        EXPECT_EQ(cur->height(), 600);
        EXPECT_TRUE(ShowsCurrent(form));

        // Saved again, now at the new size, after Yes to the duplicate question.
        {
            // This picture was already saved as photo02.jpg, hence the question. photo04.jpg does
            // not exist, so no second question about overwriting follows the Yes.
            ModalAnswers answers({ModalAnswers::Press(QMessageBox::Yes)});
            QTest::mouseClick(form.btnSave, Qt::LeftButton);
            ASSERT_EQ(answers.boxes.size(), 1u);
            EXPECT_EQ(answers.boxes[0].title.toStdString(), "Possible duplicate");
            EXPECT_EQ(answers.unexpected, 0);
        }
        Reactivate(form);
        const QImage smaller(QString::fromStdString(out4));
        EXPECT_EQ(smaller.width(), 800);
        EXPECT_EQ(smaller.height(), 600);
        // The newer name replaces photo02.jpg: savedAs keeps one name for a picture, the last one.
        EXPECT_EQ(form.savedAs[path(chosen + 1)], out4);
        EXPECT_EQ(form.txtOutFile->text().toStdString(), output.file("photo05.jpg"));
        EXPECT_TRUE(ListHasFocus(form));
    }

    {
        SCOPED_TRACE("a larger window");
        ConsoleRecorder console;
        form.resize(1400, 900);
        ASSERT_TRUE(WaitUntil([&] { return console.CountStartingWith("Resized: ") > 0; }, 5000));
        const QRect outer = form.frameGeometry();
        // The line gives the outer rectangle including the frame, which is why it is put together
        // from frameGeometry and not from the size asked for. It must appear exactly once for
        // these values.
        EXPECT_EQ(console.Count("Resized: Rect(" + std::to_string(outer.x()) + ", " +
                                std::to_string(outer.y()) + ", " + std::to_string(outer.width()) +
                                ", " + std::to_string(outer.height()) + ")"),
                  1u);
        EXPECT_TRUE(ShowsCurrent(form));
        // Only whole rows are shown. With an outer height of 900 this is 820 / 130 = 6 rows, and
        // the list is 6 * 130 + 2 = 782 high.
        const int rows = (outer.height() - 80) / 130;
        EXPECT_EQ(form.lbxFiles->geometry(), QRect(8, 40, 182, rows * 130 + 2));
    }

    {
        SCOPED_TRACE("closing stops the engine and stores the settings");
        ASSERT_EQ(engine->workers.size(), 4u);
        form.close();
        EXPECT_FALSE(form.isVisible());
        // Looked at right after close returns, without waiting, so the close itself must have seen
        // the workers end.
        EXPECT_EQ(engine->deadWorkers.size(), engine->workers.size());
        const std::string settings =
            ReadFile((config.path() / "fotocull" / "settings.reg").string());
        // Only the directory is stored, with a slash at its end; the file name of the series is
        // not.
        EXPECT_NE(settings.find("\"path\"=\"" + output.path().string() + "/\""), std::string::npos)
            << settings;
        // The numbers are stored in hexadecimal: 0x320 is 800 and 0x384 is 900, the size set by
        // way of the width box.
        EXPECT_NE(settings.find("\"maxX\"=dword:00000320"), std::string::npos) << settings;
        EXPECT_NE(settings.find("\"maxY\"=dword:00000384"), std::string::npos) << settings;
    }

    {
        SCOPED_TRACE("a new window reads them back");
        MainForm again;
        // The stored directory comes back, but the name starts again at pic01.jpg and does not go
        // on with photo05.jpg.
        EXPECT_EQ(again.txtOutFile->text().toStdString(), output.file("pic01.jpg"));
        EXPECT_EQ(again.txtWidth->text().toStdString(), "800");
        EXPECT_EQ(again.txtHeight->text().toStdString(), "900");
        EXPECT_EQ(again.windowTitle().toStdString(), "fotocull");
    }

    // The reporter refers to the local errors list, so it is taken out before the list goes out of
    // scope.
    SetErrorReporter({});
    EXPECT_TRUE(errors.empty()) << errors.front();
}

} // namespace
