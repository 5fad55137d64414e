// SPDX-License-Identifier: MIT
// Browsing: which entries of the chosen file's folder are listed and in which order, what is
// selected, captioned and prepared, and what a cancelled dialog or an unreadable folder leaves.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "fcform/mainform.h"
#include "modalanswers.h"
#include "platform/guard.h"
#include "recordingengine.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace {

TEST(FileItem, NameIsAfterTheLastSlash)
{
    // Without a slash the whole path is the name; with a slash at the end the name is empty. The
    // full path is kept unchanged in each case.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/pics/a.jpg", "a.jpg"},
        {"/a.jpg", "a.jpg"},
        {"a.jpg", "a.jpg"},
        {"/pics/sub/", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const FileItem item(c.path);
        EXPECT_EQ(item.fullPath, c.path);
        EXPECT_EQ(item.name, c.name) << c.path;
        EXPECT_EQ(item.toString(), c.name);
    }
}

TEST(IsListedImage, LooksAtTheLastThreeBytesOnly)
{
    // The dot is not looked at, so notajpg and a bare jpg are listed, while photo.jpeg ends in peg
    // and is not. Fewer than three bytes never match, and a folder is refused whatever its name.
    // \xC7 and \xD0 are the letters G and P with the top bit set, so ignoring case must not drop
    // that bit.
    const struct {
        const char* path;
        bool isFolder;
        bool listed;
    } cases[] = {
        {"/p/photo.jpg", false, true},
        {"/p/photo.JPG", false, true},
        {"/p/Photo.Gif", false, true},
        {"/p/x.bMp", false, true},
        {"/p/notajpg", false, true},
        {"jpg", false, true},
        {"/p/photo.jpeg", false, false},
        {"/p/icon.ico", false, false},
        {"/p/g.png", false, false},
        {"/p/h.jpg", true, false},
        {"pg", false, false},
        {"", false, false},
        {"/p/photo.jp\xC7", false, false},
        {"/p/photo.J\xD0G", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsListedImage(c.path, c.isFolder), c.listed) << c.path;
}

TEST(ByName, SortsByUnsignedBytes)
{
    // In byte order digits come before capitals, then the underscore, then small letters. IMG_10
    // precedes IMG_9 because 1 is less than 9, and a.jpg precedes a1.jpg because the dot is less
    // than 1. The name starting with \xC3 comes last; compared as signed char, that byte would be
    // negative and come first.
    std::vector<std::string> paths = {
        "/p/a.jpg", "/p/_.jpg",      "/p/IMG_9.jpg", "/p/Z.jpg",        "/p/a1.jpg",
        "/p/B.jpg", "/p/IMG_10.jpg", "/p/a_1.jpg",   "/p/\xC3\xA9.jpg", "/p/0.jpg",
    };
    std::sort(paths.begin(), paths.end(), ByName);
    const std::vector<std::string> want = {
        "/p/0.jpg", "/p/B.jpg", "/p/IMG_10.jpg", "/p/IMG_9.jpg", "/p/Z.jpg",
        "/p/_.jpg", "/p/a.jpg", "/p/a1.jpg",     "/p/a_1.jpg",   "/p/\xC3\xA9.jpg",
    };
    EXPECT_EQ(paths, want);
    EXPECT_TRUE(ByName("/p/a", "/p/a.jpg"));
    EXPECT_FALSE(ByName("/p/a.jpg", "/p/a"));
    // A path is not less than itself: std::sort needs a strict ordering.
    EXPECT_FALSE(ByName("/p/a.jpg", "/p/a.jpg"));
}

// Answers the open-file dialog by choosing path; run() may do more once it is accepted.
ModalAnswers::Answer Choose(const std::string& path, std::function<void()> then = {})
{
    // path and then are captured by value because the answer runs after Choose has returned.
    return [path, then](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(QString::fromStdString(path));
        // accept is protected in QFileDialog, so it is called by name through the meta-object. The
        // direct connection makes it run at once, so the choice is made before then is called.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        if (then)
            then();
    };
}

ModalAnswers::Answer Cancel()
{
    return [](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); };
}

// Fixture for a form whose engine is replaced by a recording one, so the tests can check what
// browsing asks of the engine. The folder holds seven files, of which B.JPG, a.jpg, c.bmp and
// d.gif are to be listed, and a subfolder named like a picture.
class BrowseTest : public testing::Test {
protected:
    BrowseTest()
    {
        form.engine = std::make_unique<RecordingEngine>();
        // The form owns the engine; this pointer only gives access to what it recorded.
        engine = static_cast<RecordingEngine*>(form.engine.get());
        for (const char* name : {"a.jpg", "B.JPG", "c.bmp", "d.gif", "e.jpeg", "f.ico", "g.png"})
            Touch(name);
        fs::create_directory(dir.file("h.jpg"));
        // A picture inside the subfolder would show up if the listing went into folders.
        Touch("h.jpg/i.jpg");
    }

    // The content is no picture, which is enough here because listing goes by name.
    void Touch(const std::string& name) { std::ofstream(dir.file(name)) << "x"; }
    std::string P(const std::string& name) const { return dir.file(name); }

    std::vector<std::string> Listed() const
    {
        std::vector<std::string> paths;
        for (int k = 0; k < form.lbxFiles->count(); ++k)
            paths.push_back(static_cast<const FileItem*>(form.lbxFiles->item(k))->fullPath);
        return paths;
    }

    void Browse(ModalAnswers::Answer answer)
    {
        // The answer must be in place before OnBrowse, which opens the dialog. The count
        // afterwards shows that exactly one dialog was answered.
        ModalAnswers answers({std::move(answer)});
        form.OnBrowse();
        EXPECT_EQ(answers.dialogs, 1);
    }

    TempDir dir;
    MainForm form;
    RecordingEngine* engine = nullptr;
};

TEST_F(BrowseTest, ListsTheFolderInByteOrderAndSelectsTheChosenFile)
{
    engine->dateTexts[P("a.jpg")] = "(2021.06.07 08:09:10)";
    // The focus starts elsewhere, so finding it on the list at the end shows that browsing moved
    // it.
    form.txtOutFile->setFocus();
    Browse(Choose(P("a.jpg")));
    const std::vector<std::string> want = {P("B.JPG"), P("a.jpg"), P("c.bmp"), P("d.gif")};
    EXPECT_EQ(Listed(), want);
    EXPECT_EQ(static_cast<const FileItem*>(form.lbxFiles->item(0))->name, "B.JPG");
    // B.JPG sorts first because capital B is a smaller byte than small a, so a.jpg is row 1 and
    // has B.JPG and c.bmp as neighbours.
    EXPECT_EQ(form.lbxFiles->selectedIndex(), 1);
    EXPECT_EQ(form.windowTitle(), "fotocull a.jpg (2021.06.07 08:09:10)");
    EXPECT_EQ(engine->starts, 1);
    EXPECT_EQ(engine->dateAsks, std::vector<std::string>{P("a.jpg")});
    ASSERT_EQ(engine->prepares.size(), 1u);
    EXPECT_EQ(engine->prepares[0], (PrepareCall{P("B.JPG"), P("a.jpg"), P("c.bmp")}));
    EXPECT_TRUE(engine->prefetches.empty());
    EXPECT_EQ(form.focusWidget(), form.lbxFiles);
}

TEST_F(BrowseTest, NeighboursAreTheListedPathsAroundTheChosenOne)
{
    struct Case {
        std::string chosen;
        std::string previous, next;
        int selected;
    };
    // An empty name means there is no neighbour on that side. The last three files are not listed,
    // so nothing is selected, yet each is still prepared, with the listed names around its sorted
    // place as neighbours.
    const Case cases[] = {
        {"B.JPG", "", "a.jpg", 0},   {"c.bmp", "a.jpg", "d.gif", 2}, {"d.gif", "c.bmp", "", 3},
        {"e.jpeg", "d.gif", "", -1}, // not listed; sorts after every listed name
        {"f.ico", "d.gif", "", -1},  {"g.png", "d.gif", "", -1},
    };
    for (const Case& c : cases) {
        // A title from the case before would hide whether an unlisted choice leaves the title
        // alone.
        form.setWindowTitle("fotocull");
        engine->prepares.clear();
        Browse(Choose(P(c.chosen)));
        ASSERT_EQ(engine->prepares.size(), 1u) << c.chosen;
        // An empty name stays empty; P would turn it into the path of the folder.
        const auto full = [&](const std::string& n) { return n.empty() ? n : P(n); };
        EXPECT_EQ(engine->prepares[0], (PrepareCall{full(c.previous), P(c.chosen), full(c.next)}));
        EXPECT_EQ(form.lbxFiles->count(), 4);
        EXPECT_EQ(form.lbxFiles->selectedIndex(), c.selected) << c.chosen;
        // The title ends in a space because the date text that follows the name is empty here.
        EXPECT_EQ(form.windowTitle().toStdString(),
                  c.selected < 0 ? std::string("fotocull") : "fotocull " + c.chosen + " ");
        EXPECT_EQ(engine->dateAsks.back(), P(c.chosen));
    }
}

TEST_F(BrowseTest, TheOnlyListedFileHasNoNeighbours)
{
    TempDir other;
    const std::string only = other.file("only.jpg");
    std::ofstream(only) << "x";
    Browse(Choose(only));
    EXPECT_EQ(Listed(), std::vector<std::string>{only});
    ASSERT_EQ(engine->prepares.size(), 1u);
    EXPECT_EQ(engine->prepares[0], (PrepareCall{"", only, ""}));
    EXPECT_EQ(form.windowTitle(), "fotocull only.jpg ");
}

TEST_F(BrowseTest, AFolderWithoutListedPicturesEmptiesTheListAndStillShows)
{
    // The list is filled first, so that the empty list below is a change.
    Browse(Choose(P("a.jpg")));
    ASSERT_EQ(form.lbxFiles->count(), 4);
    TempDir other;
    const std::string icon = other.file("f.ico");
    std::ofstream(icon) << "x";
    form.setWindowTitle("fotocull");
    Browse(Choose(icon));
    EXPECT_EQ(form.lbxFiles->count(), 0);
    EXPECT_EQ(form.lbxFiles->selectedIndex(), -1);
    // The icon file is not listed but is still prepared, without neighbours.
    EXPECT_EQ(engine->prepares.back(), (PrepareCall{"", icon, ""}));
    EXPECT_EQ(form.windowTitle(), "fotocull");
}

TEST_F(BrowseTest, BrowsingAgainListsFromScratch)
{
    Browse(Choose(P("a.jpg")));
    Browse(Choose(P("c.bmp")));
    // Four rows, not eight: the second listing replaces the first. Each browse also starts the
    // engine again, hence two starts.
    EXPECT_EQ(Listed(), (std::vector<std::string>{P("B.JPG"), P("a.jpg"), P("c.bmp"), P("d.gif")}));
    EXPECT_EQ(form.lbxFiles->selectedIndex(), 2);
    EXPECT_EQ(engine->starts, 2);
}

TEST_F(BrowseTest, TheSelectedRowIsBroughtIntoView)
{
    TempDir other;
    // Numbers from 10 to 29 all have two digits, so byte order is also number order and p22 is row
    // 12.
    for (int k = 0; k < 20; ++k)
        std::ofstream(other.file("p" + std::to_string(10 + k) + ".jpg")) << "x";
    // The form has to be on screen for the list to have a real height to scroll in.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    Browse(Choose(other.file("p22.jpg")));
    ASSERT_EQ(form.lbxFiles->selectedIndex(), 12);
    const int top = form.lbxFiles->topIndex();
    EXPECT_LE(top, 12);
    // Together the two checks put row 12 among the five rows from the top one, so top lies between
    // 8 and 12.
    EXPECT_GT(top + 5, 12);
    EXPECT_TRUE(engine->prefetches.empty());
}

TEST_F(BrowseTest, TheDialogIsMadeBeforeTheEngineStartsAndShownAfter)
{
    bool madeNotShown = false;
    QString title;
    QStringList filters;
    QString inForce;
    // This runs inside OnBrowse, when the engine is started. A dialog found among the form's
    // children while no modal widget is active has been made but not shown. Its texts are copied
    // here and checked later, as the dialog need not outlive OnBrowse.
    engine->onStart = [&] {
        auto* dialog = form.findChild<QFileDialog*>();
        madeNotShown = dialog != nullptr && QApplication::activeModalWidget() == nullptr;
        if (dialog != nullptr) {
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            inForce = dialog->selectedNameFilter();
        }
    };
    Browse(Cancel());
    EXPECT_TRUE(madeNotShown);
    EXPECT_EQ(title, "Open Image");
    EXPECT_EQ(filters, (QStringList{"All Image Files (*.bmp *.ico *.gif *.jpg *.jpeg)",
                                    "Bitmap Files (*.bmp)", "Icon Files (*.ico)",
                                    "JPEG Files (*.jpg *.jpeg)", "All Files (*)"}));
    EXPECT_EQ(inForce, "All Image Files (*.bmp *.ico *.gif *.jpg *.jpeg)");
}

TEST_F(BrowseTest, CancelStartsTheEngineAndChangesNothingElse)
{
    Browse(Choose(P("a.jpg")));
    form.setWindowTitle("fotocull a.jpg ");
    // The records of the first browse are cleared, so whatever is found below would come from the
    // cancelled one. The start count is kept, hence two.
    engine->prepares.clear();
    engine->dateAsks.clear();
    form.txtOutFile->setFocus();
    Browse(Cancel());
    EXPECT_EQ(engine->starts, 2);
    EXPECT_EQ(form.lbxFiles->count(), 4);
    EXPECT_EQ(form.lbxFiles->selectedIndex(), 1);
    EXPECT_EQ(form.windowTitle(), "fotocull a.jpg ");
    EXPECT_TRUE(engine->prepares.empty());
    EXPECT_TRUE(engine->dateAsks.empty());
    // Cancelling still gives the focus to the list.
    EXPECT_EQ(form.focusWidget(), form.lbxFiles);
}

TEST_F(BrowseTest, AFolderThatCannotBeListedLeavesTheListAndTheFocus)
{
    Browse(Choose(P("a.jpg")));
    TempDir other;
    // The folder lies inside other, so it is removed with it even after being renamed.
    const fs::path folder = other.path() / "gone";
    fs::create_directory(folder);
    std::ofstream(folder / "x.jpg") << "x";
    engine->prepares.clear();
    form.setWindowTitle("fotocull a.jpg ");
    form.txtOutFile->setFocus();

    std::string reported;
    // The reporter refers to a local string, so it is taken away again before the checks.
    SetErrorReporter([&](const std::string& text) { reported = text; });
    // The folder goes away between the choice and the listing.
    ModalAnswers answers(
        {Choose((folder / "x.jpg").string(), [&] { fs::rename(folder, other.path() / "moved"); })});
    // OnBrowse fails with an exception here, and Guarded passes its text to the reporter. The
    // Browse helper would let the exception end the test.
    Guarded([&] { form.OnBrowse(); });
    SetErrorReporter(nullptr);

    EXPECT_NE(reported.find("gone"), std::string::npos) << reported;
    EXPECT_EQ(Listed(), (std::vector<std::string>{P("B.JPG"), P("a.jpg"), P("c.bmp"), P("d.gif")}));
    EXPECT_EQ(form.windowTitle(), "fotocull a.jpg ");
    EXPECT_TRUE(engine->prepares.empty());
    // The failure leaves OnBrowse before the focus is moved, unlike a cancelled dialog, which puts
    // it on the list.
    EXPECT_EQ(form.focusWidget(), form.txtOutFile);
}

// With the real engine: the first Browse starts it even when cancelled, and a chosen picture
// becomes the current one.
TEST(BrowseWithEngine, CancelStartsTheWorkersAndAChoiceIsShown)
{
    TempDir dir;
    MainForm form;
    {
        // The block ends these answers before the next set is made for the second dialog.
        ModalAnswers answers({Cancel()});
        form.OnBrowse();
    }
    EXPECT_EQ(form.engine->workers.size(), 4u);

    for (const char* name : {"a.jpg", "b.jpg"}) {
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(qRgb(10, 200, 30));
        ASSERT_TRUE(image.save(QString::fromStdString(dir.file(name)), "JPEG"));
    }
    {
        ModalAnswers answers({Choose(dir.file("b.jpg"))});
        form.OnBrowse();
    }
    EXPECT_EQ(form.lbxFiles->count(), 2);
    EXPECT_EQ(form.lbxFiles->selectedIndex(), 1);
    EXPECT_EQ(form.windowTitle(), "fotocull b.jpg ");
    // Checked right after OnBrowse, with no events pumped: the chosen picture is already the
    // current one and does not wait for a tick.
    EXPECT_EQ(form.engine->CurrentName(), dir.file("b.jpg"));
    ASSERT_NE(form.engine->CurrentBitmap(), nullptr);
    EXPECT_EQ(form.engine->CurrentBitmap()->width(), 32);
    // The workers end here, before the form and then the folder are destroyed.
    form.engine->Stop();
}

} // namespace
