// SPDX-License-Identifier: MIT
#include <clocale>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "imageprocessor/levels.h"
#include "platform/console.h"
#include "testsupport.h"

namespace {

// Runs ChangeLevels on small bitmaps built in memory and compares the result with exact expected
// bytes. The call changes its argument in place, so a test that needs the old pixels copies or
// rebuilds them for the comparison. Its return value tells whether it had work to do, and its
// console output is caught by a ConsoleRecorder, which has to exist before the call. The expected
// values pin down rounding, the choice of range and the untouched top byte.
uint32_t Pixel(uint8_t blue, uint8_t green, uint8_t red, uint8_t fourth = 0)
{
    // Blue sits in the lowest byte. The fourth byte is widened to unsigned before its shift,
    // because 128 or more shifted by 24 does not fit a signed int.
    return blue | green << 8 | red << 16 | static_cast<uint32_t>(fourth) << 24;
}

uint32_t Grey(uint8_t v, uint8_t fourth = 0)
{
    return Pixel(v, v, v, fourth);
}

// A one-row bitmap of grey pixels of the given values.
BitmapPtr GreyRow(const std::vector<uint8_t>& values)
{
    return MakeBitmap(static_cast<int32_t>(values.size()), 1,
                      [&](int32_t x, int32_t) { return Grey(values[x]); });
}

// One row of the table test. Both lists need the same length, since each becomes a one-row bitmap
// and the two are compared whole.
struct ByteCase {
    const char* what;
    bool autoLevels;
    double gamma;
    std::vector<uint8_t> in; // also sets the picture's range for auto levels
    std::vector<uint8_t> out;
};

} // namespace

TEST(ChangeLevels, MapsEveryColourByteThroughOneTable)
{
    // Results are rounded down: in 10..200, 105 gives 95 * 255 / 190 = 127.5, stored as 127. Gamma
    // raises v / 255 to the power 1 / gamma, so 64 at gamma 2 gives 127.7, stored as 127. With
    // both, the stretch is rounded first: 105 becomes 127 and then 179, where a single step would
    // give 180. Uniform grey has a range of width zero and must come through unchanged.
    const ByteCase cases[] = {
        {"stretch 10..200", true, 1.0, {10, 11, 105, 199, 200}, {0, 1, 127, 253, 255}},
        {"stretch 0..200", true, 1.0, {0, 100, 200}, {0, 127, 255}},
        {"stretch 1..255", true, 1.0, {1, 128, 255}, {0, 127, 255}},
        {"0..255 stays", true, 1.0, {0, 1, 100, 254, 255}, {0, 1, 100, 254, 255}},
        {"uniform grey stays", true, 1.0, {77, 77, 77}, {77, 77, 77}},
        {"gamma 2", false, 2.0, {0, 1, 64, 128, 255}, {0, 15, 127, 180, 255}},
        {"gamma 1.0625", false, 1.0625, {0, 128, 255}, {0, 133, 255}},
        {"gamma 0.9375", false, 0.9375, {0, 128, 255}, {0, 122, 255}},
        {"stretch then gamma 2", true, 2.0, {10, 105, 200}, {0, 179, 255}},
        {"smallest gamma", false, 0.001, {0, 128, 254, 255}, {0, 0, 5, 255}},
    };
    for (const auto& c : cases) {
        auto b = GreyRow(c.in);
        EXPECT_TRUE(ChangeLevels(*b, c.autoLevels, c.gamma)) << c.what;
        EXPECT_TRUE(SameBitmap(*b, *GreyRow(c.out))) << c.what;
    }
}

TEST(ChangeLevels, NothingToDoLeavesTheBitmapAndTheConsoleAlone)
{
    // A gamma within 0.0005 of 1 counts as exactly 1, so without auto levels the call answers
    // false and prints nothing.
    for (double gamma : {1.0, 1.0005, 0.9995}) {
        ConsoleRecorder console;
        auto b = CoordinateBitmap(6, 4);
        EXPECT_FALSE(ChangeLevels(*b, false, gamma)) << gamma;
        EXPECT_TRUE(SameBitmap(*b, *CoordinateBitmap(6, 4))) << gamma;
        EXPECT_TRUE(console.Lines().empty()) << gamma;
    }
}

TEST(ChangeLevels, PrintsItsSettingsAndItsTime)
{
    // Gamma is expected with at most six significant digits, so a third becomes 0.333333 and
    // 1234567 switches to exponent form.
    struct Case {
        bool autoLevels;
        double gamma;
        const char* line;
    } cases[] = {
        {true, 1.0, "ChangeLevels true 1"},
        {false, 1.0625, "ChangeLevels false 1.0625"},
        {true, 0.0625, "ChangeLevels true 0.0625"},
        {false, 1.0 / 3.0, "ChangeLevels false 0.333333"},
        {true, 1234567.0, "ChangeLevels true 1.23457e+06"},
    };
    for (const auto& c : cases) {
        ConsoleRecorder console;
        auto b = GreyRow({10, 200});
        EXPECT_TRUE(ChangeLevels(*b, c.autoLevels, c.gamma));
        const auto lines = console.Lines();
        // This has to stop the test on failure, because the lines below index both entries.
        ASSERT_EQ(lines.size(), 2u) << c.line;
        EXPECT_EQ(lines[0], c.line);
        EXPECT_TRUE(lines[1].starts_with("ChangeLevels finished in ")) << lines[1];
        EXPECT_TRUE(lines[1].ends_with(" ms")) << lines[1];
        // The prefix is 25 characters long and the " ms" ending 3, so dropping 28 from the length
        // leaves just the digits. Only whole milliseconds pass.
        const std::string ms = lines[1].substr(25, lines[1].size() - 28);
        EXPECT_FALSE(ms.empty());
        EXPECT_EQ(ms.find_first_not_of("0123456789"), std::string::npos) << lines[1];
    }
}

TEST(ChangeLevels, GammaIsPrintedWithAPointInAnyLocale)
{
    const char* comma = nullptr;
    // Systems spell the same locale in different ways, so several names are tried. A failed
    // setlocale returns null and leaves the current locale as it was.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            comma = name;
            break;
        }
    if (comma == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    ConsoleRecorder console;
    auto b = GreyRow({10, 200});
    ChangeLevels(*b, false, 1.0625);
    // The locale belongs to the whole process, so it is put back before the assertions, which may
    // leave the test early.
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_FALSE(console.Lines().empty());
    EXPECT_EQ(console.Lines()[0], "ChangeLevels false 1.0625");
}

TEST(ChangeLevels, FullRangeStillRewritesAndAnswersTrue)
{
    ConsoleRecorder console;
    // Blue runs through all 256 values, so the range is already 0..255 and the stretch maps each
    // byte to itself. The call still answers true and prints both lines, unlike the case with
    // nothing to do.
    auto b = MakeBitmap(16, 16, [](int32_t x, int32_t y) {
        return Pixel(static_cast<uint8_t>(x + 16 * y), 128, 64, static_cast<uint8_t>(y));
    });
    auto before = CopyBitmap(*b);
    EXPECT_TRUE(ChangeLevels(*b, true, 1.0));
    EXPECT_TRUE(SameBitmap(*b, *before));
    EXPECT_EQ(console.Lines().size(), 2u);
}

TEST(ChangeLevels, OneRangeServesAllThreeChannels)
{
    // Red spans 0..255, so blue's narrow 100..150 is not stretched.
    auto wide = MakeBitmap(2, 1, [](int32_t x, int32_t) {
        return x == 0 ? Pixel(100, 120, 0) : Pixel(150, 130, 255);
    });
    auto before = CopyBitmap(*wide);
    EXPECT_TRUE(ChangeLevels(*wide, true, 1.0));
    EXPECT_TRUE(SameBitmap(*wide, *before));

    // The range comes from all three together: blue 50 is the low end, red 250 the high one.
    auto mixed = MakeBitmap(2, 1, [](int32_t x, int32_t) {
        return x == 0 ? Pixel(50, 100, 150) : Pixel(60, 200, 250);
    });
    // With the range 50..250 each byte becomes (v - 50) * 255 / 200, rounded down: 60 gives 12,
    // 100 gives 63, 150 gives 127 and 200 gives 191.
    EXPECT_TRUE(ChangeLevels(*mixed, true, 1.0));
    EXPECT_EQ(mixed->at(0, 0), Pixel(0, 63, 127));
    EXPECT_EQ(mixed->at(1, 0), Pixel(12, 191, 255));
}

TEST(ChangeLevels, TheFourthByteIsNeitherReadNorChanged)
{
    // Fourth bytes of 0 and 255 would widen the range to 0..255 if they were looked at.
    auto b = MakeBitmap(4, 2, [](int32_t x, int32_t y) {
        // Colour values alternate between 10 and 200 like a chessboard, which gives auto levels a
        // known range.
        const uint8_t v = static_cast<uint8_t>(10 + 190 * ((x + y) % 2));
        return Grey(v, static_cast<uint8_t>(x == 0 ? 0 : 255 - x - y));
    });
    for (auto [autoLevels, gamma] : {std::pair{true, 1.0}, {false, 2.0}, {true, 0.5}}) {
        auto work = CopyBitmap(*b);
        EXPECT_TRUE(ChangeLevels(*work, autoLevels, gamma));
        for (int32_t y = 0; y < b->height(); ++y)
            for (int32_t x = 0; x < b->width(); ++x)
                EXPECT_EQ(work->at(x, y) >> 24, b->at(x, y) >> 24) << x << "," << y;
        // With the stretch alone, 10 must land on 0 and 200 on 255. A range widened by the fourth
        // bytes would leave both short of the ends.
        if (autoLevels && gamma == 1.0) {
            EXPECT_EQ(work->at(0, 0) & 0xFFFFFFu, 0u);
            EXPECT_EQ(work->at(1, 0) & 0xFFFFFFu, 0xFFFFFFu);
        }
    }
}

TEST(ChangeLevels, GammaCurveIsMonotoneAndKeepsTheEnds)
{
    // Column x holds grey x, so the result at column x is the table entry for byte x.
    auto ramp =
        MakeBitmap(256, 1, [](int32_t x, int32_t) { return Grey(static_cast<uint8_t>(x)); });
    for (double gamma : {0.0625, 0.5, 0.9375, 1.0625, 2.0, 8.0}) {
        auto b = CopyBitmap(*ramp);
        ASSERT_TRUE(ChangeLevels(*b, false, gamma));
        EXPECT_EQ(b->at(0, 0), 0u) << gamma;
        EXPECT_EQ(b->at(255, 0), 0xFFFFFFu) << gamma;
        for (int32_t x = 1; x < 256; ++x) {
            ASSERT_LE(b->at(x - 1, 0) & 0xFF, b->at(x, 0) & 0xFF) << gamma << " at " << x;
            // Gamma above 1 may only brighten and gamma below 1 only darken: 64 becomes 127 at
            // gamma 2, and 128 becomes 64 at gamma 0.5.
            if (gamma > 1.0)
                ASSERT_GE(b->at(x, 0) & 0xFF, static_cast<uint32_t>(x)) << gamma << " at " << x;
            else
                ASSERT_LE(b->at(x, 0) & 0xFF, static_cast<uint32_t>(x)) << gamma << " at " << x;
        }
    }
}

TEST(ChangeLevels, GammaOfZeroOrBelowFlattensToTheEnds)
{
    // The edit model never makes such a gamma; the curve is clamped rather than overflowing.
    const std::vector<uint8_t> in{0, 1, 128, 254, 255};
    auto zero = GreyRow(in);
    EXPECT_TRUE(ChangeLevels(*zero, false, 0.0));
    EXPECT_TRUE(SameBitmap(*zero, *GreyRow({0, 0, 0, 0, 255})));
    // At gamma -1 the power turns v / 255 into 255 / v, which is 1 or more, so even 128 is held at
    // 255.
    auto negative = GreyRow(in);
    EXPECT_TRUE(ChangeLevels(*negative, false, -1.0));
    EXPECT_TRUE(SameBitmap(*negative, *GreyRow({255, 255, 255, 255, 255})));
}
