// SPDX-License-Identifier: MIT
#include <cstdlib>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "fcform/errordialog.h"
#include "fcform/mainform.h"
#include "fcform/mypicturebox.h"
#include "imageprocessor/targetsize.h"
#include "platform/guard.h"
#include "testsupport.h"

namespace {
// Every window here reads its settings from a folder of its own.
class MainFormTest : public testing::Test {
protected:
    // Runs before each test body, so the folder and the stored size are in place when a MainForm
    // is built. The variable must be set first, since the size is meant to land in the temporary
    // folder.
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        StoreTargetSize(1200, 900);
    }
    TempDir config;
};

// One expected child widget: its object name, its text and its place within the form.
struct Placed {
    const char* name;
    const char* text; // null: no text to check
    QRect bounds;
};

// The rows follow the order in which the form creates its children, because the test pairs them by
// index. A new widget needs a row at the same position and a new count in the test. "1200" and
// "900" are the size stored by SetUp.
const Placed layout[] = {
    {"btnBrowse", "Browse", {8, 8, 64, 24}},
    {"btnSave", "Save", {408, 8, 64, 24}},
    {"btnZoom", "Zoom", {486, 8, 64, 24}},
    {"txtOutFile", nullptr, {120, 8, 280, 24}},
    {"label1", "Out:", {80, 8, 36, 24}},
    {"label2", "max size:", {1076, 8, 60, 24}},
    {"txtWidth", "1200", {1148, 8, 40, 24}},
    {"label3", "x", {1196, 8, 12, 24}},
    {"txtHeight", "900", {1212, 8, 40, 24}},
    {"lbxFiles", nullptr, {8, 40, 182, 654}},
    {"label4", "rotate:", {560, 8, 44, 24}},
    {"btnTurnLeft", "L", {608, 8, 27, 24}},
    {"btnTurnRight", "R", {640, 8, 27, 24}},
    {"btnUndoAll", "Undo All", {984, 8, 56, 24}},
    {"btnHorizonLineup", "Horizon", {688, 8, 48, 24}},
    {"btnCrop", "Crop", {744, 8, 48, 24}},
    {"btnAuto", "AutoLevel", {800, 8, 64, 24}},
    {"btnUndo", "Undo", {920, 8, 48, 24}},
    {"btnHelp", "?", {1264, 8, 24, 24}},
    {"picBox", nullptr, {196, 40, 1100, 670}},
};

// Tries the widget classes that carry a text in turn; qobject_cast gives null for a wrong class,
// and any other widget ends in a null string.
QString TextOf(QWidget* w)
{
    if (auto* b = qobject_cast<QPushButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    return {};
}
} // namespace

TEST_F(MainFormTest, StartsWithTheLayoutTable)
{
    MainForm form;
    EXPECT_EQ(form.windowTitle(), "fotocull");
    EXPECT_EQ(form.size(), QSize(1300, 720));
    const QList<QWidget*> children = form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Has to stop the test on a mismatch, as the loop below indexes both the children and the
    // table up to 19.
    ASSERT_EQ(children.size(), 20);
    for (int i = 0; i < 20; ++i) {
        // Adds the widget's name to a failure message, since every row fails on the same source
        // lines.
        SCOPED_TRACE(layout[i].name);
        QWidget* w = children[i]; // created in the table's order
        EXPECT_EQ(w->objectName(), layout[i].name);
        EXPECT_EQ(w->geometry(), layout[i].bounds);
        if (layout[i].text) {
            EXPECT_EQ(TextOf(w), layout[i].text);
        }
    }
    EXPECT_EQ(form.label1->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(form.label3->alignment(), Qt::AlignCenter);
    EXPECT_EQ(form.txtWidth->alignment(), Qt::AlignCenter);
    EXPECT_EQ(form.txtOutFile->text(), "/tmp/pic01.jpg");
    EXPECT_EQ(form.lbxFiles->count(), 0);
    EXPECT_EQ(form.picBox->image(), nullptr);
    EXPECT_EQ(form.picBox->sizeMode(), MyPictureBox::stretchImage);
    EXPECT_NE(form.settingsKey, nullptr);
    // In the check below, the extra parentheses keep the comma within the braces from splitting
    // the macro's arguments.
    for (const Vec& m : form.horizonMarks)
        EXPECT_EQ(m, (Vec{0, 0}));
    EXPECT_FALSE(form.mouseHeld);
}

TEST_F(MainFormTest, TenButtonsHaveTooltips)
{
    MainForm form;
    EXPECT_EQ(form.btnSave->toolTip(), "Save current image (G)");
    // The degree sign is spelled as its two UTF-8 bytes, which fromUtf8 turns into one character.
    // The space after \xB0 also ends the hex escape; a following hex digit would be taken into it.
    EXPECT_EQ(form.btnTurnLeft->toolTip(), QString::fromUtf8("Turn 90\xC2\xB0 left (L)"));
    EXPECT_EQ(form.btnTurnRight->toolTip(), QString::fromUtf8("Turn 90\xC2\xB0 right (R)"));
    EXPECT_EQ(form.btnUndoAll->toolTip(), "Re-read the file");
    EXPECT_EQ(form.btnUndo->toolTip(), "Undo last operation");
    EXPECT_EQ(form.btnHorizonLineup->toolTip(),
              "Rotate the image to make marks on one horizontal line (H)");
    EXPECT_EQ(form.btnZoom->toolTip(), "Switch between 100% fit and 1:1 scales (Z)");
    EXPECT_EQ(form.btnCrop->toolTip(), "Crop (C)");
    EXPECT_EQ(form.btnAuto->toolTip(), "AutoLevels (A)");
    EXPECT_EQ(form.btnHelp->toolTip(), "Help / About");
    // The casts give the braced list one common element type, without which the loop could not
    // deduce it.
    for (QWidget* w : {static_cast<QWidget*>(form.btnBrowse),
                       static_cast<QWidget*>(form.txtOutFile), static_cast<QWidget*>(form.lbxFiles),
                       static_cast<QWidget*>(form.picBox), static_cast<QWidget*>(form.label1)})
        EXPECT_TRUE(w->toolTip().isEmpty()) << w->objectName().toStdString();
}

namespace {
// Rows and selections here need no pictures: an engine that answers none.
class NoPictures : public ImageProcessor {
public:
    NoPictures() : ImageProcessor({}) {}
    const Bitmap* GetThumb(const std::string&) override { return nullptr; }
    const Bitmap* Prepare(const std::string&, const std::string&, const std::string&) override
    {
        return nullptr;
    }
    void PrefetchThumb(const std::string&) override {}
    std::string DateOf(const std::string&) override { return ""; }
};

// Appends n rows named row0.jpg, row1.jpg and so on. The list widget takes ownership of each item,
// so nothing is deleted here.
void Fill(FileList& list, int n)
{
    for (int i = 0; i < n; ++i)
        list.addItem(new FileItem("/pics/row" + std::to_string(i) + ".jpg"));
}
} // namespace

TEST_F(MainFormTest, ListRowsAreFixedAndScrollARowAtATime)
{
    MainForm form;
    // Swapped in before any row exists, so drawing a row cannot ask the form's first engine for a
    // picture.
    form.engine = std::make_unique<NoPictures>();
    FileList& list = *form.lbxFiles;
    Fill(list, 20);
    EXPECT_EQ(list.topIndex(), 0);
    EXPECT_EQ(list.visualItemRect(list.item(0)).height(), 130);
    EXPECT_EQ(list.visualItemRect(list.item(7)).height(), 130);
    list.setTopIndex(3);
    EXPECT_EQ(list.topIndex(), 3);
    // Asks which row lies under a point near the top, which shows that the contents moved and not
    // just the reported number.
    EXPECT_EQ(list.indexAt(QPoint(10, 10)).row(), 3);
    // Five whole rows fit into 654 pixels: the last row can be no higher than the fifth.
    list.setTopIndex(100);
    // 654 / 130 gives 5 whole rows with 4 pixels over, and 20 - 5 = 15, so the request for row 100
    // is clamped to 15.
    EXPECT_EQ(list.topIndex(), 15);
    list.setTopIndex(0);
    EXPECT_EQ(list.topIndex(), 0);
}

TEST_F(MainFormTest, SelectionFromCodeRaisesNothingAndFromTheUserDoes)
{
    MainForm form;
    form.engine = std::make_unique<NoPictures>();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    FileList& list = *form.lbxFiles;
    Fill(list, 8);
    // Attached after the rows are added, so only later selection changes are counted.
    QSignalSpy changed(&list, &QListWidget::itemSelectionChanged);
    EXPECT_EQ(list.selectedIndex(), -1);
    list.setSelectedIndex(4);
    EXPECT_EQ(list.selectedIndex(), 4);
    // -1 clears the selection, and the same value is reported when nothing is selected.
    list.setSelectedIndex(-1);
    EXPECT_EQ(list.selectedIndex(), -1);
    list.setSelectedIndex(2);
    EXPECT_EQ(changed.count(), 0);

    list.setTopIndex(0);
    // Item views take mouse events on their viewport. With row 0 at the top, y = 150 lies in the
    // second row, which covers 130 to 259, hence index 1.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(20, 130 + 20));
    EXPECT_EQ(list.selectedIndex(), 1);
    EXPECT_EQ(changed.count(), 1);
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.selectedIndex(), 2);
    EXPECT_EQ(changed.count(), 2);
}

// Paints in the order an owner-drawn row would and then probes single pixels: the outline may
// change the outermost ring only.
TEST(DrawItemEventArgs, FocusRectangleOutlinesTheRowOnly)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const DrawItemEventArgs args{&painter, 0,       QRect(0, 0, 40, 30), true,
                                 true,     QFont(), QColor(Qt::black),   QColor(Qt::blue)};
    args.DrawBackground();
    // Covers x from 2 to 37 and y from 2 to 27, leaving a frame two pixels wide. Pixel (0, 0) then
    // shows the outline, (1, 1) the background, and (2, 2) and (20, 15) the owner's drawing.
    painter.fillRect(2, 2, 36, 26, Qt::green); // what the owner draws
    args.DrawFocusRectangle();
    painter.end();
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(2, 2), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(20, 15), qRgb(0, 255, 0));
}

// These letters are also the main window's keys according to its tooltips. With the text box
// focused they have to arrive as text, complete and in order.
TEST_F(MainFormTest, TypingIntoATextBoxGoesIntoTheBox)
{
    MainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.txtOutFile->clear();
    form.txtOutFile->setFocus();
    QTest::keyClicks(form.txtOutFile, "lrhzg");
    EXPECT_EQ(form.txtOutFile->text(), "lrhzg");
}

// Guarded passes the exception to the reporter, which blocks in a modal dialog. The timer is
// therefore set first, and it reads the box and presses the button from within the dialog's event
// loop.
TEST(ErrorDialog, ContinueGoesOn)
{
    SetErrorReporter(ShowErrorDialog);
    QString caption, text;
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        text = box->text();
        // The texts are copied before any button is clicked, because the click ends the dialog.
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "&Continue")
                b->click();
    });
    // Becomes true only if Guarded returns normally after the dialog; an exception that got out
    // would skip the assignment.
    bool after = false;
    Guarded([] { throw std::runtime_error("boom"); });
    after = true;
    // The reporter outlasts this test, so it is reset to keep a later error from opening a dialog
    // that nobody closes.
    SetErrorReporter({});
    EXPECT_TRUE(after);
    EXPECT_EQ(caption, "Error");
    EXPECT_TRUE(text.startsWith("An application exception has occured. Click Continue to allow the "
                                "application to ignore this error and attempt to continue."))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("boom")) << text.toStdString();
    // The order of message box buttons depends on the platform's style, so they are sorted before
    // comparing.
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"&Continue", "&Quit"}));
}

// The statement runs in a child process, whose exit status tells the outcomes apart: 1 is the
// wanted quit, 2 means that Guarded returned, and 3 that no message box was up.
TEST(ErrorDialogDeathTest, QuitWritesTheErrorAndEndsWithStatusOne)
{
    // In this style the child is forked and goes straight into the statement, with the
    // QApplication already built, instead of starting the test program afresh.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            dup2(2, 1); // the line goes to standard output; the check reads standard error
            SetErrorReporter(ShowErrorDialog);
            QTimer::singleShot(0, [] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                // Leaves the child at once with a status of its own, since dereferencing a null
                // box would end in a crash that says less.
                if (!box)
                    std::_Exit(3);
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == "&Quit")
                        b->click();
            });
            Guarded([] { throw std::runtime_error("bad thing"); });
            std::_Exit(2);
        },
        testing::ExitedWithCode(1), "Error: bad thing");
}
