// SPDX-License-Identifier: MIT
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "imageprocessor/crop.h"
#include "imageprocessor/turn.h"
#include "platform/console.h"
#include "testsupport.h"

namespace {

// Pixel (x, y) = x + 10 y with a fourth byte that differs per pixel, so turns that drop or
// mix the fourth byte show up.
BitmapPtr Tagged(int32_t w, int32_t h)
{
    return MakeBitmap(w, h, [](int32_t x, int32_t y) {
        return (static_cast<uint32_t>(0x80 + x + 16 * y) << 24) | static_cast<uint32_t>(x + 10 * y);
    });
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

} // namespace

//   a b c d       left     right    half
//   e f g h       d h l    i e a    l k j i
//   i j k l       c g k    j f b    h g f e
//                 b f j    k g c    d c b a
//                 a e i    l h d
TEST(Turn, PrimitivesOnFourByThree)
{
    const auto src = CoordinateBitmap(4, 3);
    EXPECT_TRUE(SameBitmap(*RotateLeft(*src), *MakeBitmap(3, 4, [](int32_t x, int32_t y) {
        return static_cast<uint32_t>((3 - y) + 10 * x);
    })));
    EXPECT_TRUE(SameBitmap(*RotateRight(*src), *MakeBitmap(3, 4, [](int32_t x, int32_t y) {
        return static_cast<uint32_t>(y + 10 * (2 - x));
    })));
    EXPECT_TRUE(SameBitmap(*Rotate180(*src), *MakeBitmap(4, 3, [](int32_t x, int32_t y) {
        return static_cast<uint32_t>((3 - x) + 10 * (2 - y));
    })));

    // The corners the turns are known by: top-right, bottom-left, bottom-right to the top left.
    EXPECT_EQ(RotateLeft(*src)->at(0, 0), 3u);
    EXPECT_EQ(RotateRight(*src)->at(0, 0), 20u);
    EXPECT_EQ(Rotate180(*src)->at(0, 0), 23u);
}

TEST(Turn, WholeTurnsAnswerTheSameBitmapSilently)
{
    for (const int32_t turns : {0, 4, -4, 8, std::numeric_limits<int32_t>::min()}) {
        ConsoleRecorder console;
        auto b = CoordinateBitmap(4, 3);
        Bitmap* const given = b.get();
        const auto turned = TurnBitmap(std::move(b), turns);
        EXPECT_EQ(turned.get(), given) << turns;
        EXPECT_TRUE(SameBitmap(*turned, *CoordinateBitmap(4, 3))) << turns;
        EXPECT_TRUE(console.Lines().empty()) << turns;
    }
}

TEST(Turn, CountIsTakenModuloFour)
{
    const auto src = Tagged(4, 3);
    const auto left = RotateLeft(*src);
    const auto right = RotateRight(*src);
    const auto half = Rotate180(*src);
    const struct {
        int32_t turns;
        const Bitmap& expected;
    } cases[] = {
        {1, *left},   {-3, *left}, {5, *left},  {3, *right},
        {-1, *right}, {2, *half},  {-2, *half}, {std::numeric_limits<int32_t>::max(), *right}};
    for (const auto& c : cases) {
        ConsoleRecorder console;
        const auto turned = TurnBitmap(CopyBitmap(*src), c.turns);
        EXPECT_TRUE(SameBitmap(*turned, c.expected)) << c.turns;
        EXPECT_EQ(console.Lines(), std::vector<std::string>{"Rotated90"}) << c.turns;
    }
}

TEST(Turn, OppositeTurnsGiveTheSourceBackWithFourthBytes)
{
    for (const auto& [w, h] : {std::pair{4, 3}, {1, 1}, {1, 7}, {7, 1}, {13, 11}}) {
        const auto src = Tagged(w, h);
        EXPECT_TRUE(SameBitmap(*RotateRight(*RotateLeft(*src)), *src)) << w << "x" << h;
        EXPECT_TRUE(SameBitmap(*RotateLeft(*RotateRight(*src)), *src)) << w << "x" << h;
        EXPECT_TRUE(SameBitmap(*Rotate180(*Rotate180(*src)), *src)) << w << "x" << h;
        EXPECT_TRUE(SameBitmap(*TurnBitmap(TurnBitmap(CopyBitmap(*src), 1), 3), *src));
    }
}

// Sizes around the turns' tile edges: every pixel lands where the rule puts it.
TEST(Turn, LargeAndOddSizesFollowThePixelRule)
{
    struct Case {
        int32_t w, h;
    } cases[] = {{1, 1}, {64, 64}, {65, 3}, {3, 65}, {130, 70}, {200, 129}, {1, 300}};
    for (const auto& c : cases) {
        const auto src = MakeBitmap(c.w, c.h, [](int32_t x, int32_t y) {
            return static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 16;
        });
        const auto left = RotateLeft(*src);
        const auto right = RotateRight(*src);
        ASSERT_EQ(left->width(), c.h);
        ASSERT_EQ(left->height(), c.w);
        ASSERT_EQ(right->width(), c.h);
        ASSERT_EQ(right->height(), c.w);
        const auto wantLeft =
            MakeBitmap(c.h, c.w, [&](int32_t x, int32_t y) { return src->at(c.w - 1 - y, x); });
        const auto wantRight =
            MakeBitmap(c.h, c.w, [&](int32_t x, int32_t y) { return src->at(y, c.h - 1 - x); });
        EXPECT_TRUE(SameBitmap(*left, *wantLeft)) << c.w << "x" << c.h;
        EXPECT_TRUE(SameBitmap(*right, *wantRight)) << c.w << "x" << c.h;
    }
}

TEST(Turn, SingleRowBecomesSingleColumn)
{
    const auto row = CoordinateBitmap(5, 1);
    const auto left = RotateLeft(*row);
    ASSERT_EQ(left->width(), 1);
    ASSERT_EQ(left->height(), 5);
    for (int32_t y = 0; y < 5; ++y)
        EXPECT_EQ(left->at(0, y), static_cast<uint32_t>(4 - y));
    const auto right = RotateRight(*row);
    for (int32_t y = 0; y < 5; ++y)
        EXPECT_EQ(right->at(0, y), static_cast<uint32_t>(y));
}

namespace {

struct CropCase {
    const char* what;
    int32_t w, h;
    CropFractions crop;
    int32_t x0, y0, cw, ch; // the expected block of the source
};

void ExpectCrop(const CropCase& c)
{
    auto src = Tagged(c.w, c.h);
    const auto expected =
        MakeBitmap(c.cw, c.ch, [&](int32_t x, int32_t y) { return src->at(c.x0 + x, c.y0 + y); });
    const auto cropped = CropBitmap(std::move(src), c.crop);
    EXPECT_TRUE(SameBitmap(*cropped, *expected)) << c.what;
}

} // namespace

TEST(Crop, KeepsTheRectangleOfTruncatedBounds)
{
    const CropCase cases[] = {
        {"whole", 7, 5, {0, 0, 1, 1}, 0, 0, 7, 5},
        {"quarters", 1000, 800, {0.25, 0.25, 0.75, 0.75}, 250, 200, 500, 400},
        // trunc(1.9) = 1 and trunc(5.1) = 5: four columns, not trunc(3.2) = 3.
        {"difference of bounds", 10, 4, {0.19, 0, 0.51, 1}, 1, 0, 4, 4},
        {"rows likewise", 4, 10, {0, 0.19, 1, 0.51}, 0, 1, 4, 4},
        {"one pixel", 10, 10, {0.25, 0.5, 0.35, 0.6}, 2, 5, 1, 1},
        // In extended precision 0.3 x 10 and 0.7 x 10 fall just short of 3 and 7 (in double
        // they would round to them), while 0.4 x 10 and 0.8 x 10 land just above 4 and 8.
        {"extended precision", 10, 10, {0.3, 0.7, 0.4, 0.8}, 2, 6, 2, 2},
    };
    for (const auto& c : cases)
        ExpectCrop(c);
}

TEST(Crop, WholeCropIsANewCopy)
{
    auto src = Tagged(6, 4);
    const Bitmap* given = src.get();
    const auto cropped = CropBitmap(std::move(src), {0, 0, 1, 1});
    EXPECT_NE(cropped.get(), given);
    EXPECT_TRUE(SameBitmap(*cropped, *Tagged(6, 4)));
}

// Bounds outside the bitmap are held to its edges; an empty or reversed side keeps one pixel
// at its first bound (the last column or row when that bound lies past the end).
TEST(Crop, OutOfRangeAndEmptyBoundsStayInsideTheBitmap)
{
    const CropCase cases[] = {
        {"beyond every edge", 10, 8, {-0.5, -2, 1.5, 3}, 0, 0, 10, 8},
        {"left of the bitmap", 10, 8, {-1, 0, -0.5, 1}, 0, 0, 1, 8},
        {"right of the bitmap", 10, 8, {1.2, 0, 1.5, 1}, 9, 0, 1, 8},
        {"below the bitmap", 10, 8, {0, 2, 1, 3}, 0, 7, 10, 1},
        {"equal columns", 10, 8, {0.5, 0, 0.5, 1}, 5, 0, 1, 8},
        {"equal rows", 10, 8, {0, 0.25, 1, 0.25}, 0, 2, 10, 1},
        {"equal at the right edge", 10, 8, {1, 0, 1, 1}, 9, 0, 1, 8},
        {"reversed", 10, 8, {0.75, 0.75, 0.2, 0.25}, 7, 6, 1, 1},
        {"rounds to nothing", 10, 8, {0.51, 0, 0.59, 1}, 5, 0, 1, 8},
        {"huge fractions", 10, 8, {-1e300, -Inf, 1e300, Inf}, 0, 0, 10, 8},
        {"NaN", 10, 8, {NaN, 0.5, NaN, NaN}, 0, 4, 1, 1},
        {"one pixel bitmap", 1, 1, {0.2, 0.2, 0.4, 0.4}, 0, 0, 1, 1},
    };
    for (const auto& c : cases)
        ExpectCrop(c);
}
