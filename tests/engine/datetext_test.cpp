// SPDX-License-Identifier: MIT
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "imageprocessor/datetext.h"
#include "testsupport.h"

using namespace std::string_literals;

namespace {
// Checks the search for a date at three levels: which bytes may belong to one, which run of such
// bytes FindDate picks, and what text ReadDateText gives for whole files. Most table rows are
// built around this raw date and the form in which it is shown.
const std::string date = "2013:05:17 14:23:05";
const std::string shown = "(2013.05.17 14:23:05)";

// Puts a zero byte after each character, as little-endian UTF-16 does for ASCII. Every run of date
// characters is then one byte long.
std::string Utf16(const std::string& s)
{
    std::string out;
    for (char c : s)
        out += std::string{c, '\0'};
    return out;
}
} // namespace

TEST(DateText, DateCharsAreDigitsBlankAndColon)
{
    for (int c = 0; c < 256; ++c) {
        const bool expected = (c >= '0' && c <= '9') || c == ' ' || c == ':';
        EXPECT_EQ(IsDateChar(static_cast<uint8_t>(c)), expected) << "byte " << c;
    }
}

TEST(DateText, FindDateTakesTheFirstLongEnoughRun)
{
    // A run needs 19 bytes, and its first 19 are taken even if a blank leads and pushes out the
    // last digit. The literal is split after \xB2 because the escape would otherwise swallow the
    // digits that follow.
    struct Case {
        const char* name;
        std::string data;
        std::string found;
    } cases[] = {
        {"empty", "", ""},
        {"exact", date, date},
        {"longer run gives its first 19", date + " 99", date},
        {"a blank in front shifts the window", " " + date, " 2013:05:17 14:23:0"},
        {"an 18-byte run is passed over", "x" + date.substr(1) + "x" + date, date},
        {"18 at the end", "abc" + date.substr(1), ""},
        {"bytes above 127 end a run",
         "2013:05:17\xB2"
         "14:23:05x"s +
             date,
         date},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindDate(c.data), c.found) << c.name;
}

TEST(DateText, FileExamples)
{
    // The s suffix keeps the zero bytes in the literals. 2029 + 19 is 2048, so that date just
    // fits, while one more filler byte leaves only 18 characters. The row with colons anywhere
    // shows that characters are counted, not placed: the fifth and eighth become dots whatever
    // they were.
    struct Case {
        const char* name;
        std::string content;
        std::string text;
    } cases[] = {
        {"date then byte 0", date + "\0"s, shown},
        {"Exif-like header",
         "\xFF\xD8\xFF\xE1\x12\x34"
         "Exif\0\0MM\0*"s +
             date + "\0"s,
         shown},
        {"run longer than 19", date + " 123456", shown},
        {"blank in front: 13 digits, no later run", " " + date + "\0"s + date, ""},
        {"an 18-character run before", "a" + date.substr(0, 18) + "b" + date, shown},
        {"19 digits", "1234567890123456789", ""},
        {"14 digits and 5 colons anywhere", "12:34:56:78:90:1234", "(12:3.:5.:78:90:1234)"},
        {"ends exactly at byte 2048", std::string(2029, 'x') + date, shown},
        {"cut at byte 2048", std::string(2030, 'x') + date, ""},
        {"beyond byte 2048", std::string(4000, 'x') + date, ""},
        {"empty file", "", ""},
        {"no date", "just some words, 12:30 and 2013", ""},
        {"two bytes a character", Utf16(date), ""},
    };
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = dir.file("f" + std::to_string(n++) + ".jpg");
        // The stream is a temporary, closed at the end of this statement, so the content is in the
        // file before it is read back.
        std::ofstream(path, std::ios::binary) << c.content;
        EXPECT_EQ(ReadDateText(path), c.text) << c.name;
    }
}

TEST(DateText, WhatIsNoRegularFileGivesTheEmptyTextAtOnce)
{
    TempDir dir;
    EXPECT_EQ(ReadDateText(dir.file("missing.jpg")), "");
    EXPECT_EQ(ReadDateText(dir.path().string()), "");
    // Nobody ever writes into it: a read that waited for a writer would hang here.
    const std::string fifo = dir.file("pipe.jpg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadDateText(fifo), "");
}
