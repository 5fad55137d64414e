// SPDX-License-Identifier: MIT
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "fcform/mainform.h"
#include "imageprocessor/targetsize.h"
#include "platform/console.h"
#include "platform/guard.h"
#include "platform/registry.h"
#include "testsupport.h"

namespace {
// Checks how the window loads its settings from a file in registry text form and stores them there
// again. A test writes the file, builds a MainForm, which loads it, changes something and closes
// the form, which stores; then it compares the boxes, the target size and the file's bytes.
// SettingsTest points XDG_CONFIG_HOME at a temporary folder. The target size lives outside the
// form and outlasts it, so tests set it back wherever an earlier value could pass for a loaded
// one. StopSpy stands in for the engine where the order of stopping and writing matters.
constexpr char header[] = "Windows Registry Editor Version 5.00\n\n"
                          "[HKEY_CURRENT_USER\\Software\\fotocull]\n";

// Counts its stops and what the settings file held at the first one.
class StopSpy : public ImageProcessor {
public:
    explicit StopSpy(std::filesystem::path file) : ImageProcessor({}), file_(std::move(file)) {}
    bool SetTargetSize(int32_t width, int32_t height) override
    {
        // Only calls that come after the first Stop are counted. Each call still goes on to the
        // base class, so a late one would change the target size as usual.
        if (stops > 0)
            ++callsAfterStop;
        return ImageProcessor::SetTargetSize(width, height);
    }
    void Stop() override
    {
        // The old value of stops is tested, so the file is read during the first Stop only. Its
        // bytes then show what had been written before the engine was stopped.
        if (stops++ == 0) {
            fileAtStop = ReadFileBytes(file_);
        }
    }
    int stops = 0;
    int callsAfterStop = 0;
    std::string fileAtStop;

private:
    std::filesystem::path file_;
};

class SettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // This has to come before a form is built, because the constructor already reads the
        // settings. The last argument replaces a value that the environment may already hold.
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        StoreTargetSize(1200, 900);
    }

    std::filesystem::path File() const { return config.path() / "fotocull" / "settings.reg"; }
    void Store(const std::string& text) const { WriteFileBytes(File(), text); }
    std::string Stored() const { return ReadFileBytes(File()); }
    // Builds a window, lets change() play the run, then closes it.
    void Run(const std::function<void(MainForm&)>& change = {})
    {
        MainForm form;
        if (change)
            change(form);
        // Closing stores the settings, so the file can be checked as soon as Run returns.
        form.close();
    }

    TempDir config;
};

std::string Texts(const MainForm& form)
{
    return form.txtOutFile->text().toStdString() + " " + form.txtWidth->text().toStdString() + " " +
           form.txtHeight->text().toStdString();
}
} // namespace

TEST_F(SettingsTest, FirstRunCreatesTheKeyAndStoresTheDefaults)
{
    ConsoleRecorder console;
    {
        MainForm form;
        // The name pic01.jpg shows that the key was opened; without a key the box holds
        // /tmp/out01.jpg.
        EXPECT_EQ(Texts(form), "/tmp/pic01.jpg 1200 900");
        EXPECT_NE(form.settingsKey, nullptr);
        // The file is there while the form is still open, so opening the key creates it and not
        // the store at closing.
        EXPECT_TRUE(std::filesystem::exists(File()));
        form.close();
    }
    EXPECT_EQ(console.CountStartingWith("registry error: "), 0u);
    // The sizes are stored as eight hex digits: 4b0 is 4 * 256 + 176 = 1200 and 384 is 3 * 256 +
    // 132 = 900. The path keeps its final slash.
    EXPECT_EQ(Stored(),
              std::string(header) +
                  "\"maxX\"=dword:000004b0\n\"maxY\"=dword:00000384\n\"path\"=\"/tmp/\"\n\n");
}

TEST_F(SettingsTest, StoredValuesComeBackAtTheNextStart)
{
    // Of the output name only the part up to the last slash is stored. /data/pics/out05.jpg leaves
    // /data/pics/, and the next start adds pic01.jpg to it, whatever the file was called before.
    struct Case {
        const char* name;
        const char* outFileAtClose; // null: unchanged
        Size target;
        const char* next; // texts of the three boxes at the next start
    } cases[] = {
        {"folder of the output box",
         "/data/pics/out05.jpg",
         {1200, 900},
         "/data/pics/pic01.jpg 1200 900"},
        {"sizes in force", nullptr, {1600, 1200}, "/tmp/pic01.jpg 1600 1200"},
        {"quote and backslash in the folder",
         "/data/a\\b\"c/x.jpg",
         {1200, 900},
         "/data/a\\b\"c/pic01.jpg 1200 900"},
        {"non-ASCII folder",
         "/data/\xC3\xA9t\xC3\xA9/x.jpg",
         {1200, 900},
         "/data/\xC3\xA9t\xC3\xA9/pic01.jpg 1200 900"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the file each case begins as a first run and cannot pick up values from the case
        // before.
        std::filesystem::remove(File());
        StoreTargetSize(1200, 900);
        Run([&](MainForm& form) {
            if (c.outFileAtClose)
                form.txtOutFile->setText(QString::fromUtf8(c.outFileAtClose));
            // The target size is set directly and nothing is typed into the size boxes: what gets
            // stored is the size in force at closing.
            StoreTargetSize(c.target.width, c.target.height);
        });
        // Undo the change, so that 1600 by 1200 in the next window can only have come from the
        // file.
        StoreTargetSize(1200, 900);
        MainForm next;
        EXPECT_EQ(Texts(next), c.next);
        // Loading also puts the stored size in force; it does not just fill the boxes.
        EXPECT_EQ(LoadTargetSize(), c.target);
    }
}

// The file name is joined to the stored path with no slash put between them, so /data/photos and
// pic01.jpg become /data/photospic01.jpg.
TEST_F(SettingsTest, StoredPathIsUsedAsItStands)
{
    Store(std::string(header) + "\"path\"=\"/data/photos\"\n");
    MainForm form;
    EXPECT_EQ(form.txtOutFile->text(), "/data/photospic01.jpg");
}

TEST_F(SettingsTest, OutputNameWithoutSlashStoresNothing)
{
    // maxY is left out, so storing the sizes would add a line and change the bytes. An output name
    // without a slash has no folder to store, and then the sizes, here 800 by 600, are not stored
    // either.
    const std::string before =
        std::string(header) + "\"path\"=\"/data/\"\n\"maxX\"=dword:00000640\n";
    Store(before);
    Run([](MainForm& form) {
        form.txtOutFile->setText("out05.jpg");
        StoreTargetSize(800, 600);
    });
    EXPECT_EQ(Stored(), before);
}

TEST_F(SettingsTest, StoredSizes)
{
    // The boxes show the stored numbers as unsigned, while the target size refuses a width that is
    // not positive: ffffffff shows as 4294967295 but is -1 as int32_t, so 1200 by 900 stays in
    // force. Closing writes the size in force and not the box text, which turns the 0 and the
    // ffffffff into 4b0. A missing value falls back to the target size, so a maxY of 4b0 alone
    // gives 1200 by 1200.
    struct Case {
        const char* name;
        const char* values;
        const char* boxes;
        Size target; // after loading
        const char* maxXAtClose;
    } cases[] = {
        {"maxX as a string counts as missing",
         "\"maxX\"=\"1600\"\n\"maxY\"=dword:000004b0\n",
         "1200 1200",
         {1200, 1200},
         "dword:000004b0"},
        {"maxX 0 leaves the target size",
         "\"maxX\"=dword:00000000\n",
         "0 900",
         {1200, 900},
         "dword:000004b0"},
        {"maxX 4294967295 is negative as signed",
         "\"maxX\"=dword:ffffffff\n",
         "4294967295 900",
         {1200, 900},
         "dword:000004b0"},
        {"another registry type counts as missing",
         "\"maxY\"=hex:01,02\n\"maxX\"=dword:00000640\n",
         "1600 900",
         {1600, 900},
         "dword:00000640"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreTargetSize(1200, 900);
        Store(std::string(header) + c.values);
        {
            MainForm form;
            EXPECT_EQ(form.txtWidth->text().toStdString() + " " +
                          form.txtHeight->text().toStdString(),
                      c.boxes);
            EXPECT_EQ(LoadTargetSize(), c.target);
            form.close();
        }
        // The type prefix and the line end are part of the search, so neither the old string value
        // nor a longer number can match.
        EXPECT_NE(Stored().find(std::string("\"maxX\"=") + c.maxXAtClose + "\n"), std::string::npos)
            << Stored();
    }
}

TEST_F(SettingsTest, DamagedOrUnreadableFileKeepsTheBuiltInTextsAndIsLeftAlone)
{
    struct Case {
        const char* name;
        // A std::string and not a char pointer, because the UTF-16 row contains zero bytes. Its
        // length of 8 is given explicitly; otherwise the text would end at the first zero.
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"garbled", "this is not a registry file\n"},
        {"truncated header", "Windows Registry Ed"},
        {"truncated value", std::string(header) + "\"path\"=\"/data/pi"},
        {"truncated dword", std::string(header) + "\"maxX\"=dword:0000"},
        {"value before the key line", "Windows Registry Editor Version 5.00\n\"path\"=\"/x/\"\n"},
        {"another key", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Other]\n"},
        {"unknown escape", std::string(header) + "\"path\"=\"/a\\n/\"\n"},
        {"UTF-16", std::string("\xFF\xFEW\0i\0n\0", 8)},
        {"invalid UTF-8", std::string(header) + "\"path\"=\"/\xC3(/\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreTargetSize(1200, 900);
        Store(c.text);
        ConsoleRecorder console;
        {
            MainForm form;
            EXPECT_EQ(Texts(form), "/tmp/out01.jpg 1200 900");
            EXPECT_EQ(form.settingsKey, nullptr);
            // A new folder in the box gives closing something to store, so the unchanged bytes
            // below show that nothing is written without a key.
            form.txtOutFile->setText("/data/new/out01.jpg");
            form.close();
        }
        EXPECT_EQ(console.Count("registry error: Unable to create registry key"), 1u);
        // With the count above, this shows that the failed opening is the only registry error:
        // closing without a key adds none.
        EXPECT_EQ(console.CountStartingWith("registry error: "), 1u);
        EXPECT_EQ(Stored(), c.text);
    }
}

TEST_F(SettingsTest, KeyThatCannotBeCreatedWritesNothing)
{
    // A plain file where the settings folder belongs, or a folder where the file belongs: both
    // fail the same way for every user, root included.
    for (const bool folderIsFile : {true, false}) {
        SCOPED_TRACE(folderIsFile ? "folder is a file" : "file is a folder");
        // Clears what the previous round left, be it a file or a folder.
        std::filesystem::remove_all(config.path() / "fotocull");
        if (folderIsFile)
            std::ofstream(config.path() / "fotocull") << "x";
        else
            std::filesystem::create_directories(File());
        ConsoleRecorder console;
        Run([](MainForm& form) {
            EXPECT_EQ(Texts(form), "/tmp/out01.jpg 1200 900");
            EXPECT_EQ(form.settingsKey, nullptr);
        });
        EXPECT_EQ(console.Count("registry error: Unable to create registry key"), 1u);
        // The obstacle must still be there after the run: a plain file in the first round, a
        // folder in the second.
        EXPECT_EQ(folderIsFile, std::filesystem::is_regular_file(config.path() / "fotocull"));
    }
}

TEST_F(SettingsTest, ClosingStopsTheEngineBeforeWriting)
{
    auto* spy = new StopSpy(File());
    {
        MainForm form;
        // The form owns the spy from here on, so the spy's fields may be read only while the form
        // lives, hence inside this block.
        form.engine.reset(spy);
        form.txtOutFile->setText("/data/late/out01.jpg");
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_TRUE(form.close());
        EXPECT_EQ(spy->stops, 1);
        // The new folder is missing from the file when the engine stops and present once close()
        // returns, which puts the write after the stop.
        EXPECT_EQ(spy->fileAtStop.find("/data/late/"), std::string::npos);
        EXPECT_NE(Stored().find("\"path\"=\"/data/late/\""), std::string::npos);
        EXPECT_FALSE(form.isVisible());
    }
}

TEST_F(SettingsTest, FailedWriteAtClosingReachesTheErrorReporter)
{
    std::string reported;
    SetErrorReporter([&](const std::string& text) { reported = text; });
    {
        MainForm form;
        ASSERT_NE(form.settingsKey, nullptr);
        // The folder is taken away under the open key: the write cannot land.
        std::filesystem::remove_all(config.path() / "fotocull");
        // A plain file in the folder's place also keeps the folder from being made again during
        // the write.
        std::ofstream(config.path() / "fotocull") << "x";
        form.close();
    }
    // The reporter refers to the local string, so it is taken out before that string goes out of
    // scope.
    SetErrorReporter({});
    EXPECT_EQ(reported, "Unable to set registry value");
}

TEST_F(SettingsTest, SizeBoxLosingTheFocusAtClosingChangesNothing)
{
    auto* spy = new StopSpy(File());
    {
        MainForm form;
        form.engine.reset(spy);
        form.show();
        // Only an active window has the keyboard focus, and the box must hold it for closing to
        // take it away.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        form.txtWidth->setFocus();
        // setText does not count as finished editing, so 1600 waits in the box until the focus
        // leaves it.
        form.txtWidth->setText("1600");
        EXPECT_TRUE(form.close());
        // Deliver focus events that are still queued, so that a late call to the engine would be
        // counted.
        QApplication::processEvents();
        EXPECT_EQ(spy->callsAfterStop, 0);
    }
    // 4b0 is 1200, the size in force; the 1600 left in the box would have been stored as 640.
    EXPECT_NE(Stored().find("\"maxX\"=dword:000004b0\n"), std::string::npos) << Stored();
}
