// SPDX-License-Identifier: MIT
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "testsupport.h"

namespace {
// The key as callers pass it, without the root name that the file's own key line has in front.
constexpr char section[] = "Software\\fotocull";
// The start of a valid settings file. Tests append value lines to it; files written by RegistryKey
// also end with an empty line.
constexpr char header[] = "Windows Registry Editor Version 5.00\n\n"
                          "[HKEY_CURRENT_USER\\Software\\fotocull]\n";

// Points the settings at a folder of its own and restores the environment afterwards.
class RegistryFileTest : public testing::Test {
protected:
    // The old values have to be saved before setenv overwrites them. dir already exists, being a
    // member.
    void SetUp() override
    {
        Save("XDG_CONFIG_HOME", savedConfig);
        Save("HOME", savedHome);
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    }
    void TearDown() override
    {
        Restore("XDG_CONFIG_HOME", savedConfig);
        Restore("HOME", savedHome);
    }
    // An unset variable leaves the slot empty, which differs from one set to an empty string, and
    // Restore unsets it again. The text is copied because a later setenv may invalidate the
    // pointer from getenv.
    static void Save(const char* name, std::optional<std::string>& slot)
    {
        if (const char* v = std::getenv(name))
            slot = v;
    }
    static void Restore(const char* name, const std::optional<std::string>& slot)
    {
        if (slot)
            setenv(name, slot->c_str(), 1);
        else
            unsetenv(name);
    }
    std::filesystem::path File() const { return dir.path() / "fotocull" / "settings.reg"; }
    void Store(const std::string& text) const { WriteFileBytes(File(), text); }
    std::string Stored() const { return ReadFileBytes(File()); }

    TempDir dir;
    std::optional<std::string> savedConfig, savedHome;
};

// Returns the error's text, or an empty string if nothing was thrown. Other exception types pass
// through and fail the test.
std::string ErrorOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const RegistryError& e) {
        return e.what();
    }
    return "";
}
} // namespace

TEST_F(RegistryFileTest, FileLivesUnderTheConfigFolder)
{
    EXPECT_EQ(RegistryKey::FilePath(), File());
    setenv("HOME", "/home/someone", 1);
    // An empty or relative XDG_CONFIG_HOME is treated like an unset one, and the path falls back
    // to .config under HOME. Only the path is computed here; no key is opened while HOME has this
    // made-up value.
    for (const char* config : {"", "relative/config"}) {
        setenv("XDG_CONFIG_HOME", config, 1);
        EXPECT_EQ(RegistryKey::FilePath(), "/home/someone/.config/fotocull/settings.reg");
    }
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(RegistryKey::FilePath(), "/home/someone/.config/fotocull/settings.reg");
    unsetenv("HOME");
    // With neither variable usable the path is empty, and opening a key fails instead of writing
    // somewhere else.
    EXPECT_EQ(RegistryKey::FilePath(), "");
    EXPECT_EQ(ErrorOf([] { RegistryKey::CreateSubKey(section); }), "Unable to create registry key");
}

TEST_F(RegistryFileTest, ValuesKeepTheirTypes)
{
    auto key = RegistryKey::CreateSubKey(section);
    EXPECT_EQ(Stored(), std::string(header) + "\n"); // the key exists once opened
    // The value holds quotes and a backslash, and each gets a backslash in front in the file.
    key->SetValue("path", std::string("/data/\"q\"\\x/"));
    key->SetValue("maxX", uint32_t{1200});
    key->SetValue("maxY", uint32_t{4294967295u});
    // Values are written in name order, not in the order they were set. 1200 is 4b0 in
    // hexadecimal, padded to eight digits, and the largest 32-bit value must survive without
    // turning negative.
    EXPECT_EQ(Stored(), std::string(header) + "\"maxX\"=dword:000004b0\n\"maxY\"=dword:ffffffff\n"
                                              "\"path\"=\"/data/\\\"q\\\"\\\\x/\"\n\n");
    key->Close();

    // A second key object has to get these values from the file, not from the first one's memory.
    auto again = RegistryKey::CreateSubKey(section);
    EXPECT_EQ(again->GetValue("path", std::string("d")),
              RegistryValue(std::string("/data/\"q\"\\x/")));
    EXPECT_EQ(again->GetValue("maxY", uint32_t{0}), RegistryValue(uint32_t{4294967295u}));
    // The stored type wins over the default's: the caller decides what another type means.
    EXPECT_EQ(again->GetValue("maxX", std::string("d")), RegistryValue(uint32_t{1200}));
    EXPECT_EQ(again->GetValue("missing", uint32_t{7}), RegistryValue(uint32_t{7}));
    // No temporary file is left beside the settings.
    std::size_t entries = 0;
    // Counts everything in the settings folder, so a leftover of any name would show.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(File().parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST_F(RegistryFileTest, ReadsWhatRegistryExportsHold)
{
    // CR LF line ends, a byte order mark, comments, names in another case, the last of two
    // equal names, and data of another type that is kept as it was.
    Store("\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
          "[HKEY_CURRENT_USER\\Software\\fotocull]\r\n"
          "; a comment\r\n"
          "\"PATH\"=\"/first/\"\r\n"
          "\"Path\"=\"/second/\"\r\n"
          "\"MaxX\"=dword:0000ABCD\r\n"
          "\"blob\"=hex:01,02,\\\r\n  03,04\r\n"
          "\"maxY\"=hex(b):00,00,00,00,00,00,00,00\r\n");
    auto key = RegistryKey::CreateSubKey(section);
    EXPECT_EQ(key->GetValue("path", std::string("d")), RegistryValue(std::string("/second/")));
    // Names are matched without regard to case, and upper-case hex digits are accepted.
    EXPECT_EQ(key->GetValue("maxx", uint32_t{0}), RegistryValue(uint32_t{0xABCD}));
    // The stored data is neither text nor a dword, so the caller gets the default, while the write
    // below must still keep the data.
    EXPECT_EQ(key->GetValue("maxY", uint32_t{900}), RegistryValue(uint32_t{900}));
    key->SetValue("path", std::string("/third/"));
    const std::string text = Stored();
    // The write changes the last of the two equal names and keeps its stored spelling, "Path",
    // although the caller used "path".
    EXPECT_NE(text.find("\"Path\"=\"/third/\"\n"), std::string::npos) << text;
    // CR LF turns into LF on writing, even inside a value continued over two lines.
    EXPECT_NE(text.find("\"blob\"=hex:01,02,\\\n  03,04\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"maxY\"=hex(b):00,00,00,00,00,00,00,00\n"), std::string::npos) << text;
}

TEST_F(RegistryFileTest, DamagedFilesAreRefusedAndLeftAlone)
{
    // Each text breaks one rule. A dword needs exactly eight hex digits, so 4b0 and 00000004b0
    // both fail. An empty file is refused, whereas an absent one is created. The zero byte needs
    // an explicit length of 15, or the string would end at it.
    const std::string cases[] = {
        "",
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\fotocull]\n",
        "Windows Registry Editor Version 5.00\n", // no key line
        std::string(header) + "\"path\"=\"/open",
        std::string(header) + "\"path\"=\"/a/\" trailing\n",
        std::string(header) + "\"maxX\"=dword:4b0\n",
        std::string(header) + "\"maxX\"=dword:0000004g\n",
        std::string(header) + "\"maxX\"=dword:00000004b0\n",
        std::string(header) + "\"maxX\"=-\n",
        std::string(header) + "path=\"/a/\"\n",
        std::string(header) + "@=\"default\"\n",
        std::string(header) + "\"blob\"=hex:01,\\\n",
        std::string(header) + "[-HKEY_CURRENT_USER\\Software\\fotocull]\n",
        std::string(header) + std::string("\"path\"=\"/a\0b/\"\n", 15),
        std::string("\xFF\xFE", 2) + "W",
        std::string(header) + "\"path\"=\"/\xED\xA0\x80/\"\n", // an encoded surrogate
        std::string(header) + "\"path\"=\"/\xC0\xAF/\"\n",     // an overlong '/'
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        Store(text);
        EXPECT_EQ(ErrorOf([] { RegistryKey::CreateSubKey(section); }),
                  "Unable to create registry key");
        // A refused file must keep its bytes, so that opening a key cannot destroy settings it
        // failed to read.
        EXPECT_EQ(Stored(), text);
    }
}

TEST_F(RegistryFileTest, TooLargeOrUnreadableFileIsRefused)
{
    // The extra line is a valid comment of just over 2 MiB, so only the size can be the reason for
    // refusal.
    Store(std::string(header) + "; " + std::string(2 << 20, 'x') + "\n");
    EXPECT_EQ(ErrorOf([] { RegistryKey::CreateSubKey(section); }), "Unable to create registry key");
    std::filesystem::remove(File());
    // A folder in the file's place cannot be read as a file. The file has to be removed first to
    // free the name.
    std::filesystem::create_directories(File());
    EXPECT_EQ(ErrorOf([] { RegistryKey::CreateSubKey(section); }), "Unable to create registry key");
}

TEST_F(RegistryFileTest, WritesThatCannotLandRaiseAndChangeNothing)
{
    auto key = RegistryKey::CreateSubKey(section);
    key->SetValue("path", std::string("/a/"));
    const std::string before = Stored();
    // A value takes one quoted line, so line breaks and zero bytes are refused. The length of 5
    // keeps the zero byte inside the string.
    for (const std::string& bad :
         {std::string("/a\nb/"), std::string("/a\rb/"), std::string("/a\0b/", 5)}) {
        EXPECT_EQ(ErrorOf([&] { key->SetValue("path", bad); }), "Unable to set registry value");
    }
    EXPECT_EQ(Stored(), before);
    // The refused values must not show up in the open key either, not just in the file.
    EXPECT_EQ(key->GetValue("path", std::string()), RegistryValue(std::string("/a/")));

    // A plain file now stands where the settings folder was, so no write can succeed.
    std::filesystem::remove_all(File().parent_path());
    std::ofstream(File().parent_path()) << "not a folder";
    EXPECT_EQ(ErrorOf([&] { key->SetValue("maxX", uint32_t{1}); }), "Unable to set registry value");
    // The failed value was not kept in memory: the default 5 comes back, not 1.
    EXPECT_EQ(key->GetValue("maxX", uint32_t{5}), RegistryValue(uint32_t{5}));

    // After Close both reading and writing raise an error, each with its own text.
    key->Close();
    EXPECT_EQ(ErrorOf([&] { key->SetValue("maxX", uint32_t{1}); }), "Unable to set registry value");
    EXPECT_EQ(ErrorOf([&] { key->GetValue("maxX", uint32_t{1}); }), "Unable to get registry value");
}
