// SPDX-License-Identifier: MIT
#include <cstdlib>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "fcform/mainform.h"
#include "fcform/mypicturebox.h"
#include "imageprocessor/targetsize.h"
#include "platform/console.h"
#include "testsupport.h"

namespace {
// Checks how MainForm fits the picture box and the file list into the window. The tests build
// their own form, because some need the picture before the resize and others after it; the fixture
// only provides a private config directory, set before any form is constructed.
class PictureViewTest : public testing::Test {
protected:
    void SetUp() override { setenv("XDG_CONFIG_HOME", config.path().c_str(), 1); }

    // Gives the window the outer size wanted, whatever frame the platform adds.
    static void SetOuterSize(MainForm& form, QSize outer)
    {
        // resize() sets the inner size, while the expected values count the outer one, so the
        // frame's share is taken off first. The ASSERT ends only this helper, not the test that
        // called it.
        const QSize frame = form.frameGeometry().size() - form.geometry().size();
        form.resize(outer - frame);
        ASSERT_EQ(form.frameGeometry().size(), outer);
    }

    TempDir config;
};

// One worked layout: the outer window size, the bitmap size, and the box and list height expected
// from them.
struct Worked {
    QSize window;
    QSize bitmap;
    QRect box;
    int listHeight; // after a resize, starting from the list's first height 654
};

// The fit area is the outer size less 200 by 80 and starts at (196, 40). For the first row it is
// 1200 by 820: the bitmap shrinks to 1093 by 820, and x = 196 + 1200 / 2 - 1093 / 2 = 196 + 600 -
// 546 = 250. Halving the difference instead would give 249. A bitmap smaller than the area, such
// as 640 by 480, is centred but not enlarged. List heights go in whole rows, so areas 820 and 821
// high both give 782.
const Worked worked[] = {
    {{1400, 900}, {1200, 900}, {250, 40, 1093, 820}, 782},
    {{1400, 900}, {900, 1200}, {489, 40, 615, 820}, 782},
    {{1400, 900}, {640, 480}, {476, 210, 640, 480}, 782},
    {{1301, 901}, {3000, 2000}, {196, 83, 1101, 734}, 782},
    {{1316, 758}, {1200, 900}, {302, 40, 904, 678}, 654},
    // A fit area lower than one row: no whole row, the list is 2 pixels high.
    {{400, 200}, {100, 100}, {246, 50, 100, 100}, 2},
};
} // namespace

// The window gets its size before the picture, so ShowPicture alone must compute the layout;
// OnResized is not called here.
TEST_F(PictureViewTest, ShowPictureFitsAndCentresInTheArea)
{
    for (const Worked& w : worked) {
        SCOPED_TRACE(testing::Message() << w.window.width() << "x" << w.window.height() << " "
                                        << w.bitmap.width() << "x" << w.bitmap.height());
        MainForm form;
        SetOuterSize(form, w.window);
        auto b = FilledBitmap(w.bitmap.width(), w.bitmap.height(), 0x00336699u);
        form.ShowPicture(b.get());
        EXPECT_EQ(form.picBox->image(), b.get());
        EXPECT_EQ(form.picBox->geometry(), w.box);
        EXPECT_TRUE(form.picBox->testAttribute(Qt::WA_OpaquePaintEvent));
        EXPECT_EQ(form.lbxFiles->height(), 654); // only a resize moves the list
    }
}

// The reverse order: the picture is fitted to the first window size, and OnResized must fit it
// again.
TEST_F(PictureViewTest, ResizeRefitsTheBoxAndTheList)
{
    for (const Worked& w : worked) {
        SCOPED_TRACE(testing::Message() << w.window.width() << "x" << w.window.height() << " "
                                        << w.bitmap.width() << "x" << w.bitmap.height());
        MainForm form;
        auto b = FilledBitmap(w.bitmap.width(), w.bitmap.height(), 0x00336699u);
        form.ShowPicture(b.get());
        SetOuterSize(form, w.window);
        // Called by hand because Qt holds back the resize event of a window that isn't shown yet.
        form.OnResized();
        EXPECT_EQ(form.picBox->geometry(), w.box);
        EXPECT_EQ(form.lbxFiles->geometry(), QRect(8, 40, 182, w.listHeight));
    }
}

// Clearing the picture keeps the box where it was, and from then on a resize has nothing to fit,
// so neither the box nor the list moves.
TEST_F(PictureViewTest, NullClearsTheImageAndLeavesTheBox)
{
    MainForm form;
    SetOuterSize(form, {1400, 900});
    auto b = FilledBitmap(640, 480, 0);
    form.ShowPicture(b.get());
    const QRect shown = form.picBox->geometry();
    form.ShowPicture(nullptr);
    EXPECT_EQ(form.picBox->image(), nullptr);
    EXPECT_EQ(form.picBox->geometry(), shown);
    SetOuterSize(form, {1301, 901});
    form.OnResized(); // without a picture nothing moves
    EXPECT_EQ(form.picBox->geometry(), shown);
    EXPECT_EQ(form.lbxFiles->height(), 654);
}

TEST_F(PictureViewTest, ResizeBeforeAnyPictureOnlyWritesItsLine)
{
    MainForm form;
    SetOuterSize(form, {1000, 600});
    ConsoleRecorder console;
    form.OnResized();
    const QRect r = form.frameGeometry();
    // The line reports the frame's position and outer size. The position is read from the form,
    // since it depends on the platform.
    EXPECT_EQ(console.Count("Resized: Rect(" + std::to_string(r.x()) + ", " +
                            std::to_string(r.y()) + ", 1000, 600)"),
              1u);
    EXPECT_EQ(form.picBox->geometry(), QRect(196, 40, 1100, 670));
    EXPECT_EQ(form.lbxFiles->geometry(), QRect(8, 40, 182, 654));
}

TEST_F(PictureViewTest, EachSizeChangeOfTheShownWindowWritesOneLine)
{
    ConsoleRecorder console;
    MainForm form;
    form.show(); // showing keeps the size built: no line
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.resize(1100, 700);
    form.resize(1100, 700); // no change, no line
    form.resize(1200, 650);
    ASSERT_TRUE(WaitUntil([&] { return console.CountStartingWith("Resized: Rect(") >= 2; }));
    // Waiting for at least two lines can't show a surplus one. Handling the remaining events first
    // gives a third line the chance to appear before the exact count.
    QApplication::processEvents();
    EXPECT_EQ(console.CountStartingWith("Resized: Rect("), 2u);
    auto b = FilledBitmap(1200, 900, 0);
    form.ShowPicture(b.get());
    form.resize(1400, 900);
    ASSERT_TRUE(WaitUntil([&] { return console.CountStartingWith("Resized: Rect(") >= 3; }));
    const QSize outer = form.frameGeometry().size();
    // Here resize() sets the inner size, so the frame adds an unknown amount. The expected fit is
    // therefore computed from the actual outer size instead of being a fixed number.
    const Size fit = FitSize(1200, 900, outer.width() - 200, outer.height() - 80);
    EXPECT_EQ(form.picBox->size(), QSize(fit.width, fit.height));
}

// The fit area would be 150 - 200 = -50 by 60 - 80 = -20. Both OnResized and painting the empty
// box have to get through that.
TEST_F(PictureViewTest, WindowTooSmallForAnyFitFailsNothing)
{
    MainForm form;
    auto b = FilledBitmap(300, 200, 0);
    form.ShowPicture(b.get());
    SetOuterSize(form, {150, 60});
    form.OnResized();
    EXPECT_TRUE(form.picBox->width() <= 0 || form.picBox->height() <= 0);
    form.picBox->repaint();
}

// The mode belongs to the view, not to the picture: only OnZoom switches it here, and it must not
// refit the box.
TEST_F(PictureViewTest, ZoomTogglesTheModeAndKeepsTheBox)
{
    MainForm form;
    SetOuterSize(form, {1400, 900});
    auto b = FilledBitmap(1200, 900, 0);
    form.ShowPicture(b.get());
    const QRect fitted = form.picBox->geometry();
    form.OnZoom();
    EXPECT_EQ(form.picBox->sizeMode(), MyPictureBox::centerImage);
    EXPECT_EQ(form.picBox->geometry(), fitted);
    // A new picture and a resize keep the 1:1 view.
    auto c = FilledBitmap(900, 1200, 0);
    form.ShowPicture(c.get());
    SetOuterSize(form, {1301, 901});
    form.OnResized();
    EXPECT_EQ(form.picBox->sizeMode(), MyPictureBox::centerImage);
    form.OnZoom();
    EXPECT_EQ(form.picBox->sizeMode(), MyPictureBox::stretchImage);
    form.picBox->setSizeMode(1);
    form.OnZoom(); // any mode but stretch goes to stretch
    EXPECT_EQ(form.picBox->sizeMode(), MyPictureBox::stretchImage);
}

TEST_F(PictureViewTest, ZoomGivesTheFocusToTheList)
{
    MainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.txtOutFile->setFocus();
    // A real click on the button, with the focus in the text field before it, covers the
    // connection to OnZoom as well as the focus change.
    QTest::mouseClick(form.btnZoom, Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return form.lbxFiles->hasFocus(); }));
    EXPECT_EQ(form.picBox->sizeMode(), MyPictureBox::centerImage);
}

namespace {
// What the box paints, grabbed into an image of its own size.
QImage Painted(MyPictureBox& box)
{
    QImage out(box.size(), QImage::Format_RGB32);
    // A known background, so pixels the box doesn't paint come out black instead of undefined.
    out.fill(Qt::black);
    box.render(&out);
    return out;
}
} // namespace

// The three colours tell apart left, upper right and lower right. Stretched to 80 by 40 the scale
// is 2, so box pixel (77, 37) shows bitmap pixel (38, 18), which is blue. The mask drops the alpha
// byte before comparing.
TEST(MyPictureBox, StretchFillsTheBoxAndCentreShowsTheMiddleUnscaled)
{
    // Left half one colour, right half another; 1:1 in a box half as wide shows the seam mid-box.
    auto b = MakeBitmap(40, 20, [](int32_t x, int32_t y) {
        return x < 20 ? 0x00FF0000u : (y < 10 ? 0x0000FF00u : 0x000000FFu);
    });
    MyPictureBox box;
    box.resize(80, 40);
    box.setImage(b.get());
    QImage stretched = Painted(box);
    EXPECT_EQ(stretched.pixel(2, 2) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(stretched.pixel(77, 2) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(stretched.pixel(77, 37) & 0xFFFFFF, 0x0000FFu);

    box.resize(20, 10);
    box.setSizeMode(MyPictureBox::centerImage);
    QImage centred = Painted(box);
    // Offsets (20 - 40) / 2 = -10 and (10 - 20) / 2 = -5: box x 9 is bitmap x 19, box x 10 is 20.
    EXPECT_EQ(centred.pixel(9, 0) & 0xFFFFFF, 0xFF0000u);
    // Row 4 is bitmap row 4 + 5 = 9, the last green one, and row 5 is bitmap row 10, the first
    // blue one. An offset wrong by one would fail here.
    EXPECT_EQ(centred.pixel(10, 4) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(centred.pixel(10, 5) & 0xFFFFFF, 0x0000FFu);
}

// The green pixel survives only if the hook runs after the image is drawn, and the red one at (5,
// 5) shows the image is really there.
TEST(MyPictureBox, PaintHookRunsAfterTheImageAndMouseReachesTheHooks)
{
    auto b = FilledBitmap(10, 10, 0x00FF0000u);
    MyPictureBox box;
    box.resize(10, 10);
    box.setImage(b.get());
    bool sawImage = false;
    box.onPaint = [&](QPainter& g) {
        // The image is down already: the hook paints over it.
        g.fillRect(0, 0, 1, 1, Qt::green);
        sawImage = true;
    };
    QImage out = Painted(box);
    EXPECT_TRUE(sawImage);
    EXPECT_EQ(out.pixel(0, 0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(out.pixel(5, 5) & 0xFFFFFF, 0xFF0000u);

    std::vector<std::string> seen;
    box.onMouseDown = [&](QMouseEvent* e) {
        seen.push_back("down " + std::to_string(e->pos().x()));
    };
    box.onMouseMove = [&](QMouseEvent*) { seen.push_back("move"); };
    box.onMouseUp = [&] { seen.push_back("up"); };
    QTest::mousePress(&box, Qt::RightButton, {}, QPoint(3, 4));
    QTest::mouseRelease(&box, Qt::RightButton, {}, QPoint(3, 4));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&box, &leave);
    // The platform may add move events in between, so the test checks the first entry and the last
    // two instead of the exact list.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), "down 3");
    EXPECT_EQ(seen[seen.size() - 2], "up");
    EXPECT_EQ(seen.back(), "up"); // leaving ends a drag as a release does
}

// The attribute is off until SetOpaque is called, and a second call must not toggle it back.
TEST(MyPictureBox, SetOpaqueTwiceChangesNothingMore)
{
    MyPictureBox box;
    EXPECT_FALSE(box.testAttribute(Qt::WA_OpaquePaintEvent));
    box.SetOpaque();
    box.SetOpaque();
    EXPECT_TRUE(box.testAttribute(Qt::WA_OpaquePaintEvent));
}
