// SPDX-License-Identifier: MIT
// The save command's questions and outcomes, and the counting of output names.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "fcform/mainform.h"
#include "modalanswers.h"
#include "recordingengine.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace {

// Runs the window's save command and checks which questions it asks, what reaches the engine and
// which name the output box shows afterwards. SaveTest puts a RecordingEngine into the form and
// works in a temporary folder. A test makes a picture current, lays out files on disk, fills the
// output box, sets up a ModalAnswers with the replies and then calls OnSave directly. The form's
// savedAs map, from source to last output, ties one save to the next and decides whether the
// duplicate question comes up. NextFileName is also tested alone from a table, and the last test
// saves through the form's own engine.
struct NameCase {
    const char* name;
    const char* next;
};

TEST(NextFileName, CountsTheBaseUpAndEndsInJpg)
{
    // Counting starts at the right end of the base: 9 turns to 0, z to a and Z to A, each carrying
    // one place left. In photo9 the carry reaches the o and gives photp0; in Az9 it passes the z
    // and gives Ba0. A carry that runs off the left end adds a character, so 9 becomes 10 and Zz
    // becomes AAa. A character that is neither letter nor digit swallows the carry, so x_9 falls
    // back to x_0 and pic_ does not change.
    const NameCase cases[] = {
        // The successor of the part before the last dot.
        {"photo03.jpg", "photo04.jpg"},
        {"out09.jpg", "out10.jpg"},
        {"photo9.jpg", "photp0.jpg"},
        {"pic99.jpg", "pid00.jpg"},
        {"photo.jpg", "photp.jpg"},
        {"9.jpg", "10.jpg"},
        {"z.jpg", "aa.jpg"},
        {"Zz.jpg", "AAa.jpg"},
        {"x_9.jpg", "x_0.jpg"},
        {"pic_.jpg", "pic_.jpg"},
        {"my-9.jpg", "my-0.jpg"},
        {"a8.jpg", "a9.jpg"},
        {"aY.jpg", "aZ.jpg"},
        {"Az9.jpg", "Ba0.jpg"},
        // Whatever the extension, the result is a .jpg.
        {"photo03.png", "photo04.jpg"},
        {"photo03.jpeg", "photo04.jpg"},
        {"photo03.", "photo04.jpg"},
        {"/tmp/pic01.jpg", "/tmp/pic02.jpg"},
        // The last dot may be in a folder name.
        {"/my.pics/shot", "/mz.jpg"},
        // A byte outside ASCII is no letter or digit.
        {"caf\xC3\xA9.jpg", "caf\xC3\xA9.jpg"},
        {"\xC3\xA9z.jpg", "\xC3\xA9"
                          "a.jpg"},
        // No dot at all: the whole name counts up.
        {"shot", "shou.jpg"},
        {"/tmp/pic09", "/tmp/pic10.jpg"},
        {"", ".jpg"},
        {".jpg", ".jpg"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(NextFileName(c.name), c.next) << "after " << c.name;
}

class SaveTest : public testing::Test {
protected:
    SaveTest()
    {
        form.engine = std::make_unique<RecordingEngine>();
        // The form owns the engine; this borrowed pointer only opens up the recording fields and
        // holds until form.engine is replaced or the form is destroyed. The cast is valid because
        // the line above has just stored that type.
        engine = static_cast<RecordingEngine*>(form.engine.get());
        source = dir.file("source.jpg");
    }

    // Makes source the current picture and puts its row in the list.
    void ShowSource()
    {
        // The list takes ownership of the row.
        form.lbxFiles->addItem(new FileItem(source));
        // Calling Prepare on the engine gives CurrentBitmap a picture and sets CurrentName to
        // source. Save hands that name back as srcPath, which is why the tests look up savedAs
        // under source.
        engine->Prepare("", source, "");
        // Forget the call made just above, so that prepares holds only later requests.
        engine->prepares.clear();
    }

    void SetOut(const std::string& out) { form.txtOutFile->setText(QString::fromStdString(out)); }
    std::string Out() const { return form.txtOutFile->text().toStdString(); }

    // The stream is a temporary, so the file is written and closed when the statement ends, before
    // OnSave looks for it.
    void Touch(const std::string& path) { std::ofstream(path) << "x"; }

    // Declared before the form, so the folder exists first and is destroyed last.
    TempDir dir;
    MainForm form;
    RecordingEngine* engine = nullptr;
    std::string source;
};

// ShowSource is left out, so CurrentBitmap is null. The output file exists on purpose: had the
// save gone as far as looking at the name, the overwrite question would have come up.
TEST_F(SaveTest, WithoutAPictureNothingIsAskedOrWritten)
{
    const std::string out = dir.file("pic01.jpg");
    SetOut(out);
    Touch(out);
    // The form is not shown here. focusWidget() still reports the last child that was given
    // setFocus(), so starting in the output box makes the move to the list visible.
    form.txtOutFile->setFocus();
    ModalAnswers answers;
    form.OnSave();
    EXPECT_EQ(answers.dialogs, 0);
    EXPECT_TRUE(engine->saves.empty());
    EXPECT_EQ(Out(), out);
    EXPECT_EQ(form.focusWidget(), form.lbxFiles);
}

TEST_F(SaveTest, AFreeNameIsSavedWithoutAQuestionAndCountedUp)
{
    ShowSource();
    const std::string out = dir.file("pic01.jpg");
    SetOut(out);
    form.txtOutFile->setFocus();
    ModalAnswers answers;
    form.OnSave();
    EXPECT_EQ(answers.dialogs, 0);
    EXPECT_EQ(engine->saves, std::vector<std::string>{out});
    EXPECT_EQ(Out(), dir.file("pic02.jpg"));
    // Check the size before indexing: savedAs[source] would insert an empty entry if the key were
    // missing.
    ASSERT_EQ(form.savedAs.size(), 1u);
    EXPECT_EQ(form.savedAs[source], out);
    EXPECT_EQ(form.focusWidget(), form.lbxFiles);
}

// Counting up after a save does not look at the disk, so the box may show a name that is taken.
// That name is examined when the next save uses it, here pic02.jpg.
TEST_F(SaveTest, TheFollowingNameIsNotTestedUntilTheNextSave)
{
    ShowSource();
    Touch(dir.file("pic02.jpg"));
    SetOut(dir.file("pic01.jpg"));
    {
        // The block ends this object before the second save sets up its own answers and counts.
        ModalAnswers answers;
        form.OnSave();
        EXPECT_EQ(answers.dialogs, 0);
    }
    EXPECT_EQ(Out(), dir.file("pic02.jpg"));

    // The same picture again, onto the existing name: both questions, duplicate first.
    ModalAnswers answers(
        {ModalAnswers::Press(QMessageBox::Yes), ModalAnswers::Press(QMessageBox::Yes)});
    // The engine still reports source as the current name and the first save entered it in
    // savedAs, which brings up the duplicate question. pic02.jpg on disk brings up the other.
    form.OnSave();
    ASSERT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(answers.boxes[0].title, "Possible duplicate");
    EXPECT_EQ(answers.boxes[1].title, "Warning");
    EXPECT_EQ(answers.boxes[1].text.toStdString(),
              "File " + dir.file("pic02.jpg") + " exists. Overwrite?");
    EXPECT_EQ(engine->saves.back(), dir.file("pic02.jpg"));
    EXPECT_EQ(Out(), dir.file("pic03.jpg"));
}

TEST_F(SaveTest, DuplicateQuestionNamesTheEarlierOutput)
{
    ShowSource();
    const std::string earlier = dir.file("earlier.jpg");
    const std::string out = dir.file("pic03.jpg");
    // Entering the earlier output by hand avoids a first save, so engine->saves holds only the one
    // under test.
    form.savedAs[source] = earlier;
    SetOut(out);

    ModalAnswers answers({ModalAnswers::Press(QMessageBox::Yes)});
    form.OnSave();
    ASSERT_EQ(answers.boxes.size(), 1u);
    const BoxSeen& box = answers.boxes[0];
    EXPECT_EQ(box.title, "Possible duplicate");
    EXPECT_EQ(box.text.toStdString(),
              "This picture was already saved as " + earlier + ". Save it as " + out + " too?");
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(engine->saves, std::vector<std::string>{out});
    // The map is keyed by source, so the new output replaces the earlier one and the size stays at
    // 1.
    EXPECT_EQ(form.savedAs.size(), 1u);
    EXPECT_EQ(form.savedAs[source], out);
    EXPECT_EQ(Out(), dir.file("pic04.jpg"));
}

// Both questions are due here, as the picture has an earlier output and the new name exists. A
// single dialog shows that No to the first ends the command with the box and savedAs unchanged.
TEST_F(SaveTest, NoToTheDuplicateQuestionEndsBeforeTheOverwriteQuestion)
{
    ShowSource();
    const std::string out = dir.file("pic03.jpg");
    Touch(out);
    form.savedAs[source] = dir.file("earlier.jpg");
    SetOut(out);
    form.txtOutFile->setFocus();

    ModalAnswers answers({ModalAnswers::Press(QMessageBox::No)});
    form.OnSave();
    EXPECT_EQ(answers.dialogs, 1);
    EXPECT_EQ(answers.unexpected, 0);
    EXPECT_TRUE(engine->saves.empty());
    EXPECT_EQ(Out(), out);
    EXPECT_EQ(form.savedAs[source], dir.file("earlier.jpg"));
    EXPECT_EQ(form.focusWidget(), form.lbxFiles);
}

// After No, the search counts on from the refused name: pic06.jpg exists too, so pic07.jpg is the
// first free one. It is only put in the box; writing it takes another save.
TEST_F(SaveTest, NoToOverwriteShowsTheFirstFreeNameAndSavesNothing)
{
    ShowSource();
    Touch(dir.file("pic05.jpg"));
    Touch(dir.file("pic06.jpg"));
    SetOut(dir.file("pic05.jpg"));

    ModalAnswers answers({ModalAnswers::Press(QMessageBox::No)});
    form.OnSave();
    ASSERT_EQ(answers.boxes.size(), 1u);
    const BoxSeen& box = answers.boxes[0];
    EXPECT_EQ(box.title, "Warning");
    EXPECT_EQ(box.text.toStdString(), "File " + dir.file("pic05.jpg") + " exists. Overwrite?");
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(Out(), dir.file("pic07.jpg"));
    EXPECT_TRUE(engine->saves.empty());
    EXPECT_TRUE(form.savedAs.empty());
}

TEST_F(SaveTest, FreeNameSearchThatCannotSucceedKeepsTheBox)
{
    // In both cases counting up can only lead to names that exist: the underscore stops the carry,
    // so x_9 is followed by x_0 again. The search has to end by itself and leave the refused name
    // in the box.
    struct Case {
        const char* out;
        std::vector<const char*> existing;
    };
    const Case cases[] = {
        {"pic_.jpg", {"pic_.jpg"}}, // comes back as itself
        {"x_0.jpg",
         {"x_0.jpg", "x_1.jpg", "x_2.jpg", "x_3.jpg", "x_4.jpg", "x_5.jpg", "x_6.jpg", "x_7.jpg",
          "x_8.jpg", "x_9.jpg"}}, // cycles
    };
    ShowSource();
    for (const Case& c : cases) {
        for (const char* name : c.existing)
            Touch(dir.file(name));
        SetOut(dir.file(c.out));
        // Made anew for each case, so dialogs counts from 0. engine->saves runs on over both cases
        // and must stay empty throughout.
        ModalAnswers answers({ModalAnswers::Press(QMessageBox::No)});
        form.OnSave();
        EXPECT_EQ(answers.dialogs, 1) << c.out;
        EXPECT_EQ(Out(), dir.file(c.out));
        EXPECT_TRUE(engine->saves.empty());
    }
}

TEST_F(SaveTest, FreeNameSearchGivesUpAfterTenThousandNames)
{
    ShowSource();
    char name[16];
    // Zero padding makes these the names that counting visits: a0000 to a9999 is 9,999 steps, and
    // the next step carries into the letter and gives b0000.
    for (int k = 0; k <= 9999; ++k) {
        std::snprintf(name, sizeof name, "a%04d.jpg", k);
        Touch(dir.file(name));
    }
    Touch(dir.file("b0000.jpg")); // the 10,000th name after a0000.jpg
    SetOut(dir.file("a0000.jpg"));
    ModalAnswers answers({ModalAnswers::Press(QMessageBox::No)});
    form.OnSave();
    EXPECT_EQ(answers.dialogs, 1);
    EXPECT_EQ(Out(), dir.file("a0000.jpg"));

    // With b0000.jpg taken, the search stopped there although b0001.jpg was free. With it gone,
    // the same search accepts it, so the 10,000th name is still tried and the 10,001st is not.
    fs::remove(dir.file("b0000.jpg"));
    ModalAnswers again({ModalAnswers::Press(QMessageBox::No)});
    form.OnSave();
    EXPECT_EQ(Out(), dir.file("b0000.jpg"));
}

// savedAs has no entry for source, so the overwrite question is the only one. After Yes the save
// goes on as for a free name, with the entry made and the box counted up.
TEST_F(SaveTest, YesToOverwriteWritesOverTheFile)
{
    ShowSource();
    const std::string out = dir.file("pic05.jpg");
    Touch(out);
    SetOut(out);
    ModalAnswers answers({ModalAnswers::Press(QMessageBox::Yes)});
    form.OnSave();
    EXPECT_EQ(answers.dialogs, 1);
    EXPECT_EQ(engine->saves, std::vector<std::string>{out});
    EXPECT_EQ(form.savedAs[source], out);
    EXPECT_EQ(Out(), dir.file("pic06.jpg"));
}

// A folder counts as an existing name, so the overwrite question comes first. Yes then leads to
// fopen, which cannot open a folder for writing, and Save returns false. A failed save neither
// counts the box up nor enters anything in savedAs.
TEST_F(SaveTest, AFolderAsOutputNameIsAskedAboutThenFails)
{
    ShowSource();
    const std::string out = dir.file("folder.jpg");
    fs::create_directory(out);
    SetOut(out);
    ModalAnswers answers(
        {ModalAnswers::Press(QMessageBox::Yes), ModalAnswers::Press(QMessageBox::Ok)});
    form.OnSave();
    ASSERT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(answers.boxes[0].title, "Warning");
    EXPECT_EQ(answers.boxes[1].title, "");
    EXPECT_EQ(answers.boxes[1].text, "save failed, sorry");
    EXPECT_EQ(answers.boxes[1].icon, QMessageBox::NoIcon);
    EXPECT_EQ(answers.boxes[1].buttons, QMessageBox::Ok);
    EXPECT_EQ(Out(), out);
    EXPECT_TRUE(form.savedAs.empty());
}

// The form does not turn the empty name away itself. It goes to the engine, as the one recorded
// save shows, and the failed open produces the message.
TEST_F(SaveTest, AnEmptyNameFailsWithoutAQuestion)
{
    ShowSource();
    SetOut("");
    form.txtOutFile->setFocus();
    ModalAnswers answers({ModalAnswers::Press(QMessageBox::Ok)});
    form.OnSave();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].text, "save failed, sorry");
    EXPECT_EQ(answers.unexpected, 0);
    EXPECT_EQ(engine->saves, std::vector<std::string>{""});
    EXPECT_EQ(Out(), "");
    EXPECT_TRUE(form.savedAs.empty());
    EXPECT_EQ(form.focusWidget(), form.lbxFiles);
}

TEST_F(SaveTest, ADanglingLinkCountsAsExisting)
{
    ShowSource();
    const std::string out = dir.file("pic01.jpg");
    // The link's target does not exist. A check that follows links, as std::filesystem::exists
    // does, would call this name free; the question appears only if the link itself is looked at.
    fs::create_symlink(dir.file("nowhere.jpg"), out);
    SetOut(out);
    ModalAnswers answers({ModalAnswers::Press(QMessageBox::No)});
    form.OnSave();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "Warning");
    EXPECT_EQ(Out(), dir.file("pic02.jpg"));
}

TEST_F(SaveTest, MarkupInANameIsShownAsText)
{
    ShowSource();
    const std::string out = dir.file("<b>bold.jpg");
    Touch(out);
    SetOut(out);
    ModalAnswers answers({ModalAnswers::Press(QMessageBox::No)});
    form.OnSave();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].text.toStdString(), "File " + out + " exists. Overwrite?");
    // QMessageBox would show rich text when it sees a tag.
    EXPECT_EQ(answers.boxes[0].format, Qt::PlainText);
}

// The engine records the name and then throws. OnSave lets the exception through to its caller but
// still moves the focus, and leaves the box and savedAs as they were.
TEST_F(SaveTest, AnErrorStillGivesTheListTheFocus)
{
    ShowSource();
    engine->saveThrows = true;
    SetOut(dir.file("pic01.jpg"));
    form.txtOutFile->setFocus();
    EXPECT_THROW(form.OnSave(), std::runtime_error);
    EXPECT_EQ(form.focusWidget(), form.lbxFiles);
    EXPECT_EQ(Out(), dir.file("pic01.jpg"));
    EXPECT_TRUE(form.savedAs.empty());
}

// Repaints of the list's rows, counted by the thumbnails they ask for.
TEST_F(SaveTest, TheSavedRowIsRepaintedWithAGreenFrame)
{
    ShowSource();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Wait for the first painting of the row, so that the picture taken before the save shows a
    // finished list.
    ASSERT_TRUE(WaitUntil([&] { return engine->thumbAsks > 0; }));
    const QRect row = form.lbxFiles->visualItemRect(form.lbxFiles->item(0));
    // The style's focus frame of the current row may tint it a little.
    const auto green = [&] {
        // visualItemRect and the grabbed image both use viewport coordinates, so the row's corner
        // can be used directly. The point lies 2 pixels in from the left edge, where the frame is
        // drawn.
        const QRgb p = form.lbxFiles->viewport()->grab().toImage().pixel(row.x() + 2, row.y() + 65);
        return qGreen(p) > 220 && qRed(p) < 40 && qBlue(p) < 40;
    };
    EXPECT_FALSE(green());

    SetOut(dir.file("pic01.jpg"));
    // Read after green(), since grab() paints the rows and raises the count itself, and before
    // OnSave, so that a higher count means a repaint that followed the save.
    const int asked = engine->thumbAsks;
    form.OnSave();
    ASSERT_TRUE(WaitUntil([&] { return engine->thumbAsks > asked; }));
    EXPECT_TRUE(green());
}

// The real engine writes a JPEG at the target size.
TEST(SaveWithEngine, WritesTheCurrentPictureAsJpeg)
{
    TempDir dir;
    MainForm form;
    const std::string source = dir.file("source.bmp");
    // The source is a BMP, so a reader that reports jpeg shows that the output was encoded anew
    // and not copied. The picture keeps its 64 by 48 pixels.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(qRgb(200, 40, 40));
    ASSERT_TRUE(image.save(QString::fromStdString(source), "BMP"));
    form.lbxFiles->addItem(new FileItem(source));
    form.engine->Start();
    // Without a current picture OnSave would end early, so the test stops here if preparing fails.
    ASSERT_NE(form.engine->Prepare("", source, ""), nullptr);

    const std::string out = dir.file("pic01.jpg");
    form.txtOutFile->setText(QString::fromStdString(out));
    ModalAnswers answers;
    form.OnSave();
    EXPECT_EQ(answers.dialogs, 0);
    QImageReader reader(QString::fromStdString(out));
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(64, 48));
    EXPECT_EQ(form.savedAs[source], out);
    EXPECT_EQ(form.txtOutFile->text().toStdString(), dir.file("pic02.jpg"));
    form.engine->Stop();
}

} // namespace
