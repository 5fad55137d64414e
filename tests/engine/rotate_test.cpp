// SPDX-License-Identifier: MIT
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imageprocessor/crop.h"
#include "imageprocessor/imageprocessor.h"
#include "imageprocessor/levels.h"
#include "imageprocessor/parallel.h"
#include "imageprocessor/picturecache.h"
#include "imageprocessor/resize.h"
#include "imageprocessor/rotate.h"
#include "imageprocessor/targetsize.h"
#include "imageprocessor/turn.h"
#include "platform/console.h"
#include "testsupport.h"

namespace {

// Checks cropped rotation by small angles from the geometry up to the pixels. Vector and quad
// tests come first, since the crop search is about rectangles that fit inside a turned picture.
// The crop tests then pin the chosen rectangle and compare it with the size of the bitmap that
// RotateBitmap returns. The remaining tests build sources whose bytes encode position, so an
// output pixel, split with the byte helper here, tells where it was sampled and with what weight.
// Source bitmaps are moved into RotateBitmap, so expectations are made from constants and the
// result.
uint32_t Byte(uint32_t pixel, int index)
{
    // Index 0 is the lowest byte: 0xAB123456 gives 0x56 for 0 and 0xAB for 3. The index must stay
    // within 0 to 3, because a shift by 32 or more is undefined for a 32-bit value.
    return (pixel >> (8 * index)) & 255;
}

// Grain in all four bytes, the fourth included, so a blend or a copy that takes the wrong
// pixel, fraction or byte shows.
BitmapPtr Grain(int32_t w, int32_t h)
{
    uint32_t state = static_cast<uint32_t>(w) * 2654435761u ^ static_cast<uint32_t>(h);
    return MakeBitmap(w, h, [&state](int32_t, int32_t) {
        state = state * 1664525u + 1013904223u;
        return state ^ (state >> 13);
    });
}

// Sizes for the fast walk: too small for any crop (1 x N, N x 1, up to 3 x 3), just large enough
// for one, odd widths, widths around the 64-pixel chunks, heights around the 32-row bands, and
// enough rows to be split over threads. 20 x 69 and 20 x 132 turned by a quarter and 1e-6 copy
// the bottom-right pixel into the last sample of whole chunks.
struct Size2 {
    int32_t w, h;
};
const Size2 walkSizes[] = {{1, 1},    {1, 9},    {9, 1},     {2, 2},     {3, 3},     {1, 300},
                           {300, 1},  {4, 4},    {5, 4},     {4, 14},    {6, 5},     {7, 9},
                           {63, 17},  {64, 64},  {65, 33},   {67, 41},   {130, 3},   {3, 130},
                           {129, 97}, {97, 129}, {301, 203}, {203, 301}, {400, 300}, {20, 69},
                           {20, 132}, {69, 20}};

// Small, negative and larger angles, almost none, almost a half turn, and each with quarter
// turns folded in as the edit history folds them (the one that turns rows into columns among
// them).
std::vector<double> WalkAngles()
{
    std::vector<double> angles;
    for (const double a : {0.05, -0.05, 0.1, -0.7, 0.7, 1e-6, -1e-6, 3.0})
        for (const int q : {0, 1, 2, 3})
            angles.push_back(static_cast<double>(static_cast<long double>(a) +
                                                 q * std::numbers::pi_v<long double> / 2));
    return angles;
}

std::string What(int32_t w, int32_t h, double angle, int32_t threads)
{
    return std::to_string(w) + "x" + std::to_string(h) + " by " + std::to_string(angle) + " on " +
           std::to_string(threads) + " threads";
}

// Restores the default thread cap at the end of a test, also when an assertion left it early.
struct ThreadCap {
    ~ThreadCap() { SetMaxThreads(0); }
};

} // namespace

TEST(Vec, SubtractAndCross)
{
    EXPECT_EQ(Vec{}, (Vec{0, 0}));
    EXPECT_EQ((Vec{5, -3} - Vec{2, 4}), (Vec{3, -7}));
    EXPECT_EQ(Cross(Vec{2, 3}, Vec{4, 5}), 2 * 5 - 3 * 4);
    // Swapping the operands flips the sign, 4 * 3 - 5 * 2 = 2 against -2 above. Orientation tests
    // depend on that sign.
    EXPECT_EQ(Cross(Vec{4, 5}, Vec{2, 3}), 2);
    // Wraps instead of overflowing.
    EXPECT_EQ(Cross(Vec{65536, 0}, Vec{0, 65536}), 0);
}

TEST(QuadContains, CornersAndEdgesAreOutsideInBothOrientations)
{
    const Quad square{Vec{10, 10}, Vec{-10, 10}, Vec{-10, -10}, Vec{10, -10}};
    // The same corners walked the other way round, which negates the edge cross products. A
    // containment test that accepted one sign alone would fail here.
    const Quad reversed{square[3], square[2], square[1], square[0]};
    // These are the corners that TurnedCorners expects for 400 x 300 by 0.1, followed by their
    // negatives, so the quad is centred on the origin.
    const Quad tilted{Vec{184, 169}, Vec{-213, 129}, Vec{-184, -169}, Vec{213, -129}};
    const Quad tiltedReversed{tilted[3], tilted[2], tilted[1], tilted[0]};
    const struct {
        Vec p;
        bool inside;
    } squareCases[] = {
        {{0, 0}, true},    {{9, 9}, true},     {{-9, 9}, true},     {{9, -9}, true},
        {{10, 10}, false}, {{-10, 10}, false}, {{-10, -10}, false}, {{10, -10}, false},
        {{10, 0}, false},  {{0, 10}, false},   {{-10, 5}, false},   {{3, -10}, false},
        {{11, 0}, false},  {{0, -11}, false},  {{30, 30}, false},
    };
    for (const auto& c : squareCases) {
        EXPECT_EQ(QuadContains(c.p, square), c.inside) << c.p.x << ", " << c.p.y;
        EXPECT_EQ(QuadContains(c.p, reversed), c.inside) << c.p.x << ", " << c.p.y;
    }
    for (const Vec corner : tilted) {
        EXPECT_FALSE(QuadContains(corner, tilted));
        EXPECT_FALSE(QuadContains(corner, tiltedReversed));
    }
    // (-186, -130) is a corner of the 372 x 260 crop expected for this quad, so it has to count as
    // inside.
    for (const Vec p : {Vec{0, 0}, Vec{-186, -130}, Vec{100, 50}}) {
        EXPECT_TRUE(QuadContains(p, tilted)) << p.x << ", " << p.y;
        EXPECT_TRUE(QuadContains(p, tiltedReversed)) << p.x << ", " << p.y;
    }
    EXPECT_FALSE(QuadContains(Vec{250, 0}, tilted));
    EXPECT_FALSE(QuadContains(Vec{250, 0}, tiltedReversed));
}

// With no area there is no inner side. For (0, 1) the two long edges give cross products of -10
// and 10, which disagree; for points on the axis all four are 0, which agree, even at x = 17
// beyond the ends.
TEST(QuadContains, CollapsedQuadContainsOnlyPointsOnItsLine)
{
    const Quad onAxis{Vec{5, 0}, Vec{-5, 0}, Vec{-5, 0}, Vec{5, 0}};
    EXPECT_TRUE(QuadContains(Vec{0, 0}, onAxis));
    EXPECT_TRUE(QuadContains(Vec{17, 0}, onAxis));
    EXPECT_FALSE(QuadContains(Vec{0, 1}, onAxis));
    // All four edges are zero vectors here, so the cross products are 0 whatever the point, and
    // (3, 4) counts as contained.
    const Quad point{};
    EXPECT_TRUE(QuadContains(Vec{3, 4}, point));
}

TEST(RotationCrop, WinnersAndSizes)
{
    // Width and height are twice the absolute corner coordinates, as the corner is measured from
    // the centre: (-186, 130) gives 372 x 260. The corner's sign may differ between cases without
    // changing the size.
    const struct {
        int32_t w, h;
        double angle;
        int32_t winner;
        Vec corner;
        int32_t width, height;
    } cases[] = {
        {400, 300, 0.1, 7, {-186, 130}, 372, 260},
        {300, 400, 0.1, 93, {130, 186}, 260, 372},
        {400, 300, -0.1, 93, {186, 130}, 372, 260},
        {1200, 900, 0.05, 4, {-573, 421}, 1146, 842},
        {400, 300, 0.000001, 1, {-197, 148}, 394, 296},
        // Candidate 66, (1, 2), has the same product as 50: the earlier one stays.
        {4, 14, 0.7, 50, {2, 1}, 4, 2},
    };
    for (const auto& c : cases) {
        const RotationCrop r = FindRotationCrop(c.w, c.h, c.angle);
        const auto what =
            std::to_string(c.w) + "x" + std::to_string(c.h) + " by " + std::to_string(c.angle);
        EXPECT_EQ(r.winner, c.winner) << what;
        EXPECT_EQ(r.corner, c.corner) << what;
        EXPECT_EQ(r.width, c.width) << what;
        EXPECT_EQ(r.height, c.height) << what;

        // Ties the search to its user: the bitmap must come out in the size that the search
        // reported for the same input.
        auto b = CoordinateBitmap(c.w, c.h);
        const auto out = RotateBitmap(std::move(b), c.angle);
        EXPECT_EQ(out->width(), c.width) << what;
        EXPECT_EQ(out->height(), c.height) << what;
    }
}

TEST(RotationCrop, TurnedCorners)
{
    const RotationCrop wide = FindRotationCrop(400, 300, 0.1);
    EXPECT_EQ(wide.c1, (Vec{184, 169}));
    // Coordinates are truncated toward zero: turning (-200, 150) by 0.1 gives about (-213.98,
    // 129.28), which becomes (-213, 129) and not (-214, 129).
    EXPECT_EQ(wide.c2, (Vec{-213, 129}));
    EXPECT_EQ(wide.passing, 48);
    // Upright pictures turn the other long side.
    EXPECT_EQ(FindRotationCrop(300, 400, 0.1).c2, (Vec{169, -184}));
    const RotationCrop tiny = FindRotationCrop(400, 300, 0.000001);
    // Even a minute turn can cost a whole unit: 200 - 0.00015 truncates to 199, while 150 + 0.0002
    // stays 150.
    EXPECT_EQ(tiny.c1, (Vec{199, 150}));
    EXPECT_EQ(tiny.c2, (Vec{-200, 149}));
}

TEST(RotateBitmap, PrintsOneTimingLinePerCall)
{
    ConsoleRecorder console;
    RotateBitmap(CoordinateBitmap(40, 30), 0.1);
    // A 3 x 3 picture has no crop, yet the call still has to print its line.
    RotateBitmap(CoordinateBitmap(3, 3), 0.1);
    const auto lines = console.Lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        ASSERT_TRUE(line.starts_with("rotated in ") && line.ends_with(" ms")) << line;
        // The prefix has 11 characters and the suffix 3, hence 14 in all; what remains must be
        // whole milliseconds in digits.
        const std::string ms = line.substr(11, line.size() - 14);
        EXPECT_FALSE(ms.empty());
        EXPECT_EQ(ms.find_first_not_of("0123456789"), std::string::npos) << line;
    }
}

// Blue holds the column, green the row: blended bytes show where a pixel was sampled.
TEST(RotateBitmap, SamplesTheSourceTurnedCounterClockwise)
{
    // Columns reach 199 and rows 149, so both fit a byte without spilling into the neighbouring
    // one.
    auto src = MakeBitmap(200, 150, [](int32_t x, int32_t y) {
        return static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 8 | 0x7Fu << 16;
    });
    const auto out = RotateBitmap(std::move(src), 0.1);
    ASSERT_EQ(out->width(), 184);
    ASSERT_EQ(out->height(), 128);
    // Output (x, y) shows source R(x - 92, y - 64) + (100, 75): the centre stays, the corners lie
    // along the source's edges (within a pixel: the row steps are truncated fixed point).
    const struct {
        int32_t x, y;
        uint32_t sx, sy;
    } points[] = {{92, 64, 100, 75},
                  {0, 0, 14, 2},
                  {183, 0, 196, 20},
                  {0, 127, 2, 128},
                  {183, 127, 184, 146}};
    for (const auto& c : points) {
        const uint32_t p = out->at(c.x, c.y);
        // The bytes are unsigned, so they are cast to int first; otherwise a difference of -1
        // would wrap to a huge value.
        EXPECT_LE(std::abs(static_cast<int>(Byte(p, 0)) - static_cast<int>(c.sx)), 1)
            << c.x << ", " << c.y;
        EXPECT_LE(std::abs(static_cast<int>(Byte(p, 1)) - static_cast<int>(c.sy)), 1)
            << c.x << ", " << c.y;
        EXPECT_EQ(Byte(p, 2), 0x7Fu);
        EXPECT_EQ(Byte(p, 3), 0u);
    }
}

TEST(RotateBitmap, OneColourStaysThatColour)
{
    for (const double angle : {0.1, -0.1, 0.7, 3.0, 0.000001}) {
        const auto out = RotateBitmap(FilledBitmap(60, 45, 0xAB123456u), angle);
        for (int32_t y = 0; y < out->height(); ++y)
            for (int32_t x = 0; x < out->width(); ++x) {
                const uint32_t p = out->at(x, y);
                // Equality is exact, so the blend weights may not lose anything: a total of 65535
                // instead of 65536 would turn 0x12 into 0x11 after the shift by 16.
                ASSERT_EQ(p & 0x00FFFFFFu, 0x123456u) << angle << " at " << x << ", " << y;
                // Blended pixels carry 0; only copies of the corner pixel keep its fourth byte.
                ASSERT_TRUE(Byte(p, 3) == 0 || Byte(p, 3) == 0xAB) << angle;
            }
    }
    const auto blended = RotateBitmap(FilledBitmap(60, 45, 0xAB123456u), 0.1);
    EXPECT_EQ(blended->at(blended->width() / 2, blended->height() / 2), 0x00123456u);
}

// The last column and row hold C, the bottom-right pixel B, the rest A. A sample on or past the
// last column or row copies B whole (fourth byte included), never the edge pixel next to it.
TEST(RotateBitmap, SamplesOnTheLastColumnOrRowCopyTheBottomRightPixel)
{
    // The fourth bytes of B and C are nonzero, so a copied pixel can be told from a blended one,
    // which carries 0 there.
    constexpr uint32_t A = 0x00102030u, B = 0x7F405060u, C = 0x3F708090u;
    const struct {
        int32_t w, h;
        double angle;
    } cases[] = {{10, 10, 3.0}, {10, 10, 3.14159}, {8, 6, -3.0}, {16, 12, 3.0}, {40, 30, -0.7}};
    for (const auto& c : cases) {
        auto src = MakeBitmap(c.w, c.h, [&](int32_t x, int32_t y) {
            // The corner also satisfies the edge condition below, so it must be tested first.
            if (x == c.w - 1 && y == c.h - 1)
                return B;
            return x == c.w - 1 || y == c.h - 1 ? C : A;
        });
        const auto out = RotateBitmap(std::move(src), c.angle);
        int copies = 0;
        for (int32_t y = 0; y < out->height(); ++y)
            for (int32_t x = 0; x < out->width(); ++x) {
                const uint32_t p = out->at(x, y);
                EXPECT_NE(p, C) << c.w << "x" << c.h << " at " << x << ", " << y;
                copies += p == B;
                if (p != B) {
                    EXPECT_EQ(Byte(p, 3), 0u);
                }
            }
        // Without at least one copy the loop above would pass without having exercised the edge
        // rule.
        EXPECT_GT(copies, 0) << c.w << "x" << c.h << " by " << c.angle;
    }

    // Nearly a half turn: output (0, 0) samples (9.00001, 8.99999), on the last column, so it
    // takes (9, 9) and not (9, 8) or a blend of the two.
    auto src = CoordinateBitmap(10, 10);
    const auto out = RotateBitmap(std::move(src), 3.14159);
    // Pixels hold x + 10 y, so (9, 9) reads 99 while (9, 8) would read 89.
    EXPECT_EQ(out->at(0, 0), 99u);
}

// 12 x 9 turned by 0.7 keeps 8 x 4; output (0, 0) samples R(-4, -2) + (6, 4) = (4.229, -0.107),
// just above the source. Its row clamps to 0 but keeps the fraction bits of -0.107 (228/256), so
// row 1 weighs 228/256; columns 4 and 5 blend with 58/256.
TEST(RotateBitmap, SamplesAboveOrLeftOfTheSourceClampWithTheirOwnFraction)
{
    // Blue is 0 just in column 4 and green just in row 0, so output (0, 0) shows the weight of
    // column 5 in blue and that of row 1 in green.
    const auto above = RotateBitmap(MakeBitmap(12, 9,
                                               [](int32_t x, int32_t y) {
                                                   return uint32_t{x == 4 ? 0u : 255u} |
                                                          uint32_t{y == 0 ? 0u : 255u} << 8;
                                               }),
                                    0.7);
    ASSERT_EQ(above->width(), 8);
    ASSERT_EQ(above->height(), 4);
    // 256 x 58 x 255 >> 16 = 57 and 256 x 228 x 255 >> 16 = 227.
    EXPECT_EQ(Byte(above->at(0, 0), 0), 57u);
    // Had the clamp also cleared the fraction, row 0 would take the full weight and green would be
    // 0.
    EXPECT_EQ(Byte(above->at(0, 0), 1), 227u);

    // The mirror case: 9 x 12 by -0.7 samples (-0.107, 4.229) at output (0, 0).
    const auto left = RotateBitmap(MakeBitmap(9, 12,
                                              [](int32_t x, int32_t y) {
                                                  // The roles swap: blue is now 0 in column 0 and
                                                  // green in row 4, so the two expected values trade
                                                  // places.
                                                  return uint32_t{x == 0 ? 0u : 255u} |
                                                         uint32_t{y == 4 ? 0u : 255u} << 8;
                                              }),
                                   -0.7);
    ASSERT_EQ(left->width(), 4);
    ASSERT_EQ(left->height(), 8);
    EXPECT_EQ(Byte(left->at(0, 0), 0), 227u);
    EXPECT_EQ(Byte(left->at(0, 0), 1), 57u);
}

TEST(RotateBitmap, PicturesTooSmallForACropGiveOneBlackPixel)
{
    const struct {
        int32_t w, h;
    } sizes[] = {{1, 1}, {2, 2}, {3, 3}, {3, 2}, {2, 3}, {1, 100}, {100, 1}, {1, 5000}, {3000, 1}};
    for (const auto& s : sizes)
        for (const double angle : {0.1, -0.1, 0.7, 1.5707963, 3.0, -2.5, 1e-6}) {
            // A fresh recorder for each call keeps the count at one line per rotation.
            ConsoleRecorder console;
            const auto out = RotateBitmap(FilledBitmap(s.w, s.h, 0xFFFFFFFFu), angle);
            ASSERT_EQ(out->width(), 1) << s.w << "x" << s.h << " by " << angle;
            ASSERT_EQ(out->height(), 1);
            // The source is all ones, so a 0 proves that the pixel was not taken from it.
            EXPECT_EQ(out->at(0, 0), 0u);
            EXPECT_EQ(console.CountStartingWith("rotated in "), 1u);
        }
}

TEST(RotateBitmap, NonFiniteAnglesGiveOneBlackPixel)
{
    for (const double angle :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        // A winner of -1 means no candidate was chosen; the rotation then ends in the same single
        // zero pixel as for pictures that are too small.
        EXPECT_EQ(FindRotationCrop(400, 300, angle).winner, -1);
        const auto out = RotateBitmap(FilledBitmap(40, 30, 0xFFFFFFFFu), angle);
        EXPECT_EQ(out->width(), 1);
        EXPECT_EQ(out->height(), 1);
        EXPECT_EQ(out->at(0, 0), 0u);
    }
}

// Every fraction pair and every byte from a set of extremes and middles, against the four
// weights summed as the plain walk sums them.
TEST(RotateBitmap, RegroupedBlendIsTheFourWeightSum)
{
    const uint32_t bytes[] = {0, 1, 127, 128, 254, 255};
    std::string first; // the first input that differs, if any
    for (uint32_t fx = 0; fx < 256 && first.empty(); ++fx)
        for (uint32_t fy = 0; fy < 256; ++fy) {
            const uint32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy);
            const uint32_t w01 = (256 - fx) * fy, w11 = fx * fy;
            for (const uint32_t c00 : bytes)
                for (const uint32_t c10 : bytes)
                    for (const uint32_t c01 : bytes)
                        for (const uint32_t c11 : bytes) {
                            const uint32_t plain =
                                (w00 * c00 + w10 * c10 + w01 * c01 + w11 * c11) >> 16;
                            if (RegroupedBlend(c00, c10, c01, c11, fx, fy) != plain &&
                                first.empty())
                                first = std::to_string(fx) + " " + std::to_string(fy) + " " +
                                        std::to_string(c00) + " " + std::to_string(c10) + " " +
                                        std::to_string(c01) + " " + std::to_string(c11);
                        }
        }
    EXPECT_EQ(first, "");
}

TEST(RotateBitmap, FastWalkGivesThePlainBytesOnAnyThreads)
{
    const ThreadCap restore;
    for (const auto& s : walkSizes) {
        const auto source = Grain(s.w, s.h);
        for (const double angle : WalkAngles()) {
            const auto plain = RotateBitmapPlain(CopyBitmap(*source), angle);
            for (const int32_t threads : {1, 4}) {
                SetMaxThreads(threads);
                ConsoleRecorder console;
                const auto fast = RotateBitmap(CopyBitmap(*source), angle);
                ASSERT_TRUE(SameBitmap(*fast, *plain)) << What(s.w, s.h, angle, threads);
                ASSERT_EQ(console.Lines().size(), 1u);
                EXPECT_EQ(console.CountStartingWith("rotated in "), 1u);
            }
        }
    }
}

// The crops the edit model can hand on: whole, the middle, odd fractions, reversed, outside the
// picture, empty, NaN, and one-pixel windows at the corners.
TEST(RotateAndCropBitmap, GivesTheBytesOfARotationThenACrop)
{
    const ThreadCap restore;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const CropFractions crops[] = {
        {0, 0, 1, 1},         {0.1, 0.1, 0.9, 0.9},   {0.19, 0.33, 0.51, 0.77},
        {0.9, 0.8, 0.1, 0.2}, {-0.5, -0.2, 1.5, 1.3}, {0.5, 0.5, 0.5, 0.5},
        {nan, 0.2, 0.7, nan}, {0.999, 0, 1, 0.001},   {0, 0.999, 0.001, 1},
        {1, 1, 2, 2}};
    const Size2 sizes[] = {{1, 1}, {3, 3}, {1, 40}, {5, 4}, {65, 33}, {301, 203}, {203, 301}};
    const double angles[] = {
        0.05, -0.05, -0.05 + 3 * std::numbers::pi / 2, 0.05 + std::numbers::pi / 2, 3.0, 1e-6};
    for (const auto& s : sizes) {
        const auto source = Grain(s.w, s.h);
        for (const double angle : angles) {
            const auto rotated = RotateBitmapPlain(CopyBitmap(*source), angle);
            for (const auto& crop : crops) {
                const auto plain = CropBitmap(CopyBitmap(*rotated), crop);
                for (const int32_t threads : {1, 4}) {
                    SetMaxThreads(threads);
                    ConsoleRecorder console;
                    const auto fast = RotateAndCropBitmap(CopyBitmap(*source), angle, crop);
                    ASSERT_TRUE(SameBitmap(*fast, *plain))
                        << What(s.w, s.h, angle, threads) << ", crop " << crop[0] << " " << crop[1]
                        << " " << crop[2] << " " << crop[3];
                    ASSERT_EQ(console.Lines().size(), 1u);
                    EXPECT_EQ(console.CountStartingWith("rotated in "), 1u);
                }
            }
        }
    }
}

// The lines with their timings taken out.
std::vector<std::string> WithoutTimes(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const auto& line : lines)
        out.push_back(std::regex_replace(line, std::regex("[0-9]+ ms"), "# ms"));
    return out;
}

// The render folds the crop into the rotation: the same bytes and the same lines, in the same
// order, as the rotation, the crop and the downscale one after another.
TEST(RotateAndCropBitmap, RenderGivesTheBytesAndLinesOfEachStepInTurn)
{
    const TempDir dir;
    const std::string path = dir.file("a.png");
    ASSERT_TRUE(MakeImage(500, 400, [](int x, int y) {
                    return qRgb((x * 7) % 256, (y * 5) % 256, ((x ^ y) * 3) % 256);
                }).save(QString::fromStdString(path), "PNG"));
    pictureCache = std::make_unique<PictureCache>();
    StoreTargetSize(300, 200);
    const struct {
        int32_t turns;
        double angle;
        bool levels;
    } edits[] = {{0, 0.05, false}, {3, -0.05, false}, {1, 0.1, true}, {2, -0.7, false}};
    for (const auto& e : edits) {
        ImageProcessor engine(nullptr);
        const auto t = engine.TransformationsFor(path);
        t->Rotate90(e.turns);
        t->RotateBy(e.angle);
        t->Crop(0.1, 0.15, 0.9, 0.8);
        if (e.levels)
            t->AutoLevels();
        const StatePtr s = t->Current();
        ASSERT_NE(s->angle, 0.0);
        ASSERT_TRUE(s->crop);

        GetBitmap(path); // decoded once, so neither side prints the decode
        ConsoleRecorder console;
        BitmapPtr expected = Resize(CropBitmap(
            RotateBitmapPlain(TurnBitmap(GetBitmap(path), s->turns), s->angle), *s->crop));
        if (e.levels)
            ChangeLevels(*expected, s->autoLevels, s->gamma);
        const auto stepLines = WithoutTimes(console.Lines());
        console.Clear();
        const BitmapPtr rendered = engine.Render(path, *t);
        EXPECT_TRUE(SameBitmap(*rendered, *expected)) << e.turns << " turns, " << e.angle;
        EXPECT_EQ(WithoutTimes(console.Lines()), stepLines) << e.turns << " turns, " << e.angle;
    }
    StoreTargetSize(1200, 900);
    pictureCache.reset();
}
