// SPDX-License-Identifier: MIT
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "fcform/mainform.h"
#include "help/help.h"
#include "testsupport.h"

namespace {
// Splits on CR LF and drops the pairs themselves. Text after the last pair is left out, so
// "a\r\nb" gives only "a", and input without a pair gives an empty list.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The step skips both characters of the pair, so two pairs in a row yield an empty string:
    // "a\r\n\r\nb\r\n" becomes "a", "" and "b".
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}
} // namespace

TEST(HelpText, IsAsciiWithCrLfAfterEveryLine)
{
    const std::string text = HelpText();
    // With fewer than two characters, size() - 2 would wrap around and substr would throw, so the
    // test has to stop here.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A byte such as 0xC2 becomes 194 whether plain char is signed or not, and the bound below
        // rejects it.
        const auto c = static_cast<unsigned char>(text[i]);
        ASSERT_LT(c, 0x80u) << "at " << i;
        if (c == '\r') {
            // For a CR at the very end, index size() reads the terminating null that std::string
            // guarantees, so the check fails without leaving the buffer.
            ASSERT_EQ(text[i + 1], '\n') << "at " << i;
        }
        if (c == '\n') {
            ASSERT_EQ(text[i - 1], '\r') << "at " << i;
        }
    }
}

TEST(HelpText, HasItsThreeSections)
{
    const std::vector<std::string> lines = LinesOf(HelpText());
    // Stops the test before the fixed indexes below, which go up to 54, could run past the end.
    ASSERT_GT(lines.size(), 60u);
    const std::string rule(49, '=');
    EXPECT_EQ(lines[0], std::string(29, ' ') + "Usage");
    EXPECT_EQ(lines[1], rule);
    EXPECT_EQ(lines[2], "Select an image by pressing Browse button. ");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[14],
              "mouse button. Then press H on keyboard or click \"Horizon\" button in the window.");
    EXPECT_EQ(lines[23],
              "* Auto Levels: press keyboard button A or \"AutoLevel\" window button to ");
    EXPECT_EQ(lines[48],
              "\"Undo\" window button. By pressing \"Undo all\" you cancel all transformations");
    EXPECT_EQ(lines[49], "and get the original image. ");
    // The joined string is empty only if all three lines are, so one check covers three blank
    // lines.
    EXPECT_EQ(lines[50] + lines[51] + lines[52], "");
    EXPECT_EQ(lines[53], std::string(25, ' ') + "Source code");
    EXPECT_EQ(lines[54], rule);
    // Without the heading, find returns end() and the index equals the size. With 80 lines that is
    // 80, and 81 < 80 fails in the assertion below, which also ensures that a line follows the
    // heading.
    const auto license =
        std::find(lines.begin(), lines.end(), std::string(27, ' ') + "License") - lines.begin();
    ASSERT_LT(license + 1, static_cast<long>(lines.size()));
    EXPECT_EQ(lines[license + 1], rule);
    const std::string text = HelpText();
    EXPECT_NE(
        text.find("This software is based in part on the work of the Independent JPEG Group."),
        std::string::npos);
    EXPECT_NE(text.find("LGPL"), std::string::npos);
    EXPECT_NE(text.find("MIT"), std::string::npos);
}

TEST(HelpBox, IsBuiltFromItsLayoutTable)
{
    Help box;
    EXPECT_EQ(box.windowTitle(), "Help");
    EXPECT_EQ(box.size(), QSize(616, 522));
    // Direct children only: the viewport and scroll bars that the text box makes for itself stay
    // out. The list keeps the order of creation, so the indexes below check that order too.
    const QList<QWidget*> children = box.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 4);
    EXPECT_EQ(children[0], box.tbxHelp);
    EXPECT_EQ(children[1], box.btnSite);
    EXPECT_EQ(children[2], box.label1);
    EXPECT_EQ(children[3], box.label2);
    EXPECT_EQ(box.tbxHelp->geometry(), QRect(8, 32, 600, 440));
    EXPECT_EQ(box.btnSite->geometry(), QRect(296, 488, 200, 24));
    EXPECT_EQ(box.label1->geometry(), QRect(16, 488, 256, 24));
    EXPECT_EQ(box.label2->geometry(), QRect(184, 0, 252, 23));
    EXPECT_EQ(box.label2->text(), "About Fotocull");
    EXPECT_EQ(box.label2->alignment(), Qt::AlignCenter);
    EXPECT_EQ(box.label1->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    // Measured in the label's own font: the text has to fit the label's width of 256 pixels or it
    // would be cut off.
    EXPECT_LE(box.label1->fontMetrics().horizontalAdvance(box.label1->text()), 256);
    EXPECT_EQ(box.btnSite->text(), QUrl(QString::fromLatin1(siteAddress)).host());
    EXPECT_TRUE(box.tbxHelp->isReadOnly());
    EXPECT_EQ(box.tbxHelp->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // toPlainText() separates lines with a single '\n', so the CR LF of the help text is not
    // looked for here.
    const QStringList shown = box.tbxHelp->toPlainText().split('\n');
    ASSERT_GT(shown.size(), 3);
    EXPECT_EQ(shown[0], QString(29, ' ') + "Usage");
    EXPECT_EQ(shown[1], QString(49, '='));
    EXPECT_EQ(shown[2], "Select an image by pressing Browse button. ");
}

TEST(HelpBox, OnlyWebAddressesAreOpened)
{
    EXPECT_TRUE(IsWebAddress(QUrl(QString::fromLatin1(siteAddress))));
    EXPECT_TRUE(IsWebAddress(QUrl("http://example.org/x")));
    EXPECT_FALSE(IsWebAddress(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(IsWebAddress(QUrl("javascript:alert(1)")));
    // The scheme alone is not enough: an address without a host is refused.
    EXPECT_FALSE(IsWebAddress(QUrl("https://")));
    EXPECT_FALSE(IsWebAddress(QUrl("")));
}

namespace {
// Replaces the click handler with a counter and does not call the base version, so a click in
// these tests only adds one.
class CountingHelp : public Help {
public:
    void OnSiteClick() override { ++clicks; }
    int clicks = 0;
};
} // namespace

TEST(HelpBox, SiteButtonGoesThroughTheVirtual)
{
    CountingHelp box;
    // The count reaches 1 only if the button's click is dispatched virtually. A connection that
    // called the base version directly would leave it at 0.
    QTest::mouseClick(box.btnSite, Qt::LeftButton);
    EXPECT_EQ(box.clicks, 1);
}

TEST(HelpBox, SiteButtonHasTheFocusWheneverTheBoxIsActivated)
{
    CountingHelp box;
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    // Focus can settle a little after the window becomes active, so the condition is waited for
    // instead of being read once.
    EXPECT_TRUE(WaitUntil([&] { return box.btnSite->hasFocus(); }));

    // Qt gives focus back to the widget that last had it in a window. Moving it to the text box
    // first means the second check passes only if activation itself picks the button.
    box.tbxHelp->setFocus();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    EXPECT_TRUE(WaitUntil([&] { return box.btnSite->hasFocus(); }));
    // Receiving the focus must not count as pressing the button.
    EXPECT_EQ(box.clicks, 0);
}

// A QDialog hides itself on Escape by default; this box has to stay visible.
TEST(HelpBox, EscapeDoesNotCloseIt)
{
    CountingHelp box;
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    QTest::keyClick(&box, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(box.isVisible());
}

TEST(HelpBox, EachClickOpensANewModalBoxThenTheListHasTheFocus)
{
    TempDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    MainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    std::vector<Help*> seen;
    for (int round = 0; round < 2; ++round) {
        form.btnHelp->setFocus();
        // The click below does not return while the modal box is open, so the checks are queued
        // first and run inside the box's own event loop.
        QTimer::singleShot(0, [&] {
            auto* box = dynamic_cast<Help*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen.push_back(box);
            EXPECT_EQ(box->parentWidget(), &form);
            EXPECT_TRUE(box->tbxHelp->toPlainText().startsWith(QString(29, ' ') + "Usage"));
            EXPECT_EQ(box->tbxHelp->verticalScrollBar()->value(), 0);
            box->close();
        });
        QTest::mouseClick(form.btnHelp, Qt::LeftButton);
        // An ASSERT inside the lambda leaves only the lambda. If no box was found nothing was
        // pushed, and this size check ends the test.
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(round + 1));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // The list gets the focus back when the window is active again.
        EXPECT_EQ(form.focusWidget(), form.lbxFiles);
    }
}

TEST(HelpBox, NoKeyOfTheMainWindowOpensIt)
{
    TempDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    MainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.lbxFiles->setFocus();
    bool opened = false;
    // A box opened by a key would be modal and block the key call. The watcher notes it and closes
    // it, so the test fails instead of hanging.
    const auto watch =
        QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
            if (now && dynamic_cast<Help*>(now->window())) {
                opened = true;
                now->window()->close();
            }
        });
    for (const char* keys : {"?", "h", "H", "/"})
        QTest::keyClicks(form.lbxFiles, keys);
    QTest::keyClick(form.lbxFiles, Qt::Key_F1);
    // The lambda refers to a local variable while the application object outlives the test, so it
    // must be disconnected before that variable goes.
    QObject::disconnect(watch);
    EXPECT_FALSE(opened);
}
