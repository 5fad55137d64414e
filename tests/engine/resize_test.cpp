// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <regex>
#include <vector>

#include "imageprocessor/resize.h"
#include "imageprocessor/targetsize.h"
#include "platform/console.h"
#include "testsupport.h"

namespace {

uint8_t Byte(const Bitmap& b, int32_t x, int32_t y, int channel)
{
    return b.bytes()[4 * (static_cast<std::size_t>(y) * b.width() + x) + channel];
}

// Every test leaves the process-wide target as it found it.
class ResizeTest : public testing::Test {
protected:
    void SetUp() override { saved_ = LoadTargetSize(); }
    void TearDown() override { StoreTargetSize(saved_.width, saved_.height); }

private:
    Size saved_{};
};

// White, with one channel black along one source column (or row): output byte =
// floor(255 * (256 - w) / 256), which is 255 - w for a weight w below 256 and 0 for 256, so the
// weight that each output column gave that source column can be read off the result.
BitmapPtr WhiteWithBlackLines(int32_t width, int32_t height, const int32_t (&lines)[3], bool rows)
{
    auto b = FilledBitmap(width, height, 0x00FFFFFFu);
    for (int c = 0; c < 3; ++c) {
        if (rows) {
            for (int32_t x = 0; x < width; ++x)
                b->bytes()[4 * (static_cast<std::size_t>(lines[c]) * width + x) + c] = 0;
        } else {
            for (int32_t y = 0; y < height; ++y)
                b->bytes()[4 * (static_cast<std::size_t>(y) * width + lines[c]) + c] = 0;
        }
    }
    return b;
}

uint8_t Revealed(int32_t weight)
{
    return weight == 256 ? 0 : static_cast<uint8_t>(255 - weight);
}

} // namespace

TEST_F(ResizeTest, OneColourStaysThatColourAndTheFourthByteIsZero)
{
    struct Case {
        int32_t w, h, maxW, maxH;
        uint32_t colour;
    } cases[] = {
        {3000, 2000, 1200, 900, 0xAB123456u},
        {1601, 1203, 1200, 900, 0xFF00FF80u},
        {1196, 1196, 199, 199, 0x01FFFFFFu},
        {10000, 100, 100, 900, 0xFF7F0001u},
        {7, 5, 3, 3, 0x00FEDCBAu},
        {2, 2, 1, 1, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " into " << c.maxW << "x" << c.maxH);
        StoreTargetSize(c.maxW, c.maxH);
        auto out = Resize(FilledBitmap(c.w, c.h, c.colour));
        const Size n = FitSize(c.w, c.h, c.maxW, c.maxH);
        EXPECT_EQ(out->width(), n.width);
        EXPECT_EQ(out->height(), n.height);
        EXPECT_TRUE(SameBitmap(*out, *FilledBitmap(n.width, n.height, c.colour & 0x00FFFFFFu)));
    }
}

// 3000 x 2000 into 1200 x 900 gives 1200 x 800 at a ratio of 2.5, middle weight 102: output
// column 0 takes source columns 0, 1, 2 with 102, 102, 52; column 1 takes 2, 3, 4, 5 with
// 51, 102, 102, 1; the last column, 1199, is source column 2997 alone. Rows likewise.
TEST_F(ResizeTest, WeightsOfTheWorkedExample)
{
    struct Expect {
        int32_t at; // output column (or row)
        int channel;
        int32_t weight;
    };
    struct Case {
        int32_t lines[3]; // the black source column (or row) of blue, green, red
        std::vector<Expect> expect;
    } cases[] = {
        {{0, 1, 2}, {{0, 0, 102}, {0, 1, 102}, {0, 2, 52}, {1, 2, 51}, {1, 0, 0}}},
        {{3, 4, 5}, {{1, 0, 102}, {1, 1, 102}, {1, 2, 1}, {2, 2, 102}, {0, 0, 0}}},
        {{2996, 2997, 2998},
         {{1198, 0, 102}, {1198, 1, 52}, {1198, 2, 0}, {1199, 0, 0}, {1199, 1, 256}, {1199, 2, 0}}},
    };
    StoreTargetSize(1200, 900);
    for (bool rows : {false, true}) {
        for (const auto& c : cases) {
            int32_t lines[3];
            for (int i = 0; i < 3; ++i)
                // The last rows sit at 1997 where the last columns sit at 2997.
                lines[i] = rows && c.lines[i] > 2000 ? c.lines[i] - 1000 : c.lines[i];
            SCOPED_TRACE(testing::Message() << (rows ? "rows " : "columns ") << lines[0] << ", "
                                            << lines[1] << ", " << lines[2]);
            auto out = Resize(WhiteWithBlackLines(3000, 2000, lines, rows));
            ASSERT_EQ(out->width(), 1200);
            ASSERT_EQ(out->height(), 800);
            for (const auto& e : c.expect) {
                const int32_t at = rows && e.at > 1000 ? e.at - 400 : e.at;
                // The weight along the other axis must not matter: check the whole line.
                const int32_t length = rows ? out->width() : out->height();
                for (int32_t i = 0; i < length; ++i) {
                    const uint8_t got =
                        rows ? Byte(*out, i, at, e.channel) : Byte(*out, at, i, e.channel);
                    if (got != Revealed(e.weight)) {
                        ADD_FAILURE() << "output " << at << " channel " << e.channel << " at " << i
                                      << ": " << int(got) << ", want weight " << e.weight;
                        break;
                    }
                }
            }
        }
    }
}

// The last output column and row copy the first source column and row of their span; with a
// fitted width of 1 that is source column 0 alone.
TEST_F(ResizeTest, LastColumnAndRowCopyTheFirstOfTheirSpan)
{
    StoreTargetSize(1200, 900);
    // 3 x 2000 fits to 1 x 900.
    auto tall = Resize(MakeBitmap(3, 2000, [](int32_t x, int32_t) { return x == 0 ? 10u : 200u; }));
    ASSERT_EQ(tall->width(), 1);
    ASSERT_EQ(tall->height(), 900);
    EXPECT_TRUE(SameBitmap(*tall, *FilledBitmap(1, 900, 10u)));

    // A coordinate-coded bitmap: the last output row is source row ys0 exactly, per column.
    StoreTargetSize(4, 4);
    auto out = Resize(MakeBitmap(10, 10, [](int32_t x, int32_t y) {
        return static_cast<uint32_t>(x * 20 + ((y * 20) << 8));
    }));
    ASSERT_EQ(out->width(), 4);
    ASSERT_EQ(out->height(), 4);
    // Ratio 2.5: the last column starts at source column 7, the last row at source row 7.
    for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(Byte(*out, 3, y, 0), 7 * 20) << "row " << y;
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(Byte(*out, x, 3, 1), 7 * 20) << "column " << x;
}

TEST_F(ResizeTest, ABitmapThatFitsComesBackItselfWithoutALine)
{
    struct Case {
        int32_t w, h;
    } cases[] = {{1200, 900}, {100, 100}, {1000, 500}, {1, 1}, {1200, 1}, {1, 900}};
    StoreTargetSize(1200, 900);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        ConsoleRecorder console;
        auto b = CoordinateBitmap(c.w, c.h);
        Bitmap* before = b.get();
        auto out = Resize(std::move(b));
        EXPECT_EQ(out.get(), before);
        EXPECT_TRUE(SameBitmap(*out, *CoordinateBitmap(c.w, c.h)));
        EXPECT_TRUE(console.Lines().empty());
    }
}

TEST_F(ResizeTest, ADownscaleWritesOneTimingLine)
{
    StoreTargetSize(1200, 900);
    ConsoleRecorder console;
    auto out = Resize(CoordinateBitmap(1201, 900));
    EXPECT_EQ(out->width(), 1200);
    const auto lines = console.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("resized in [0-9]+ ms"))) << lines[0];
}

// A side that fits to 0 (far thinner than the target's proportions) becomes 1.
TEST_F(ResizeTest, AFittedSideOfZeroBecomesOne)
{
    StoreTargetSize(1200, 900);
    auto thin =
        Resize(MakeBitmap(1, 2000, [](int32_t, int32_t y) { return y < 1000 ? 40u : 80u; }));
    ASSERT_EQ(thin->width(), 1);
    ASSERT_EQ(thin->height(), 900);
    EXPECT_EQ(thin->at(0, 0), 40u);
    EXPECT_EQ(thin->at(0, 899), 80u);

    // 3000 x 2 fits to 1200 x 0: one row, the last row rule makes it source row 0 alone.
    auto flat = Resize(
        MakeBitmap(3000, 2, [](int32_t, int32_t y) { return y == 0 ? 0x00102030u : 0x00F0F0F0u; }));
    ASSERT_EQ(flat->width(), 1200);
    ASSERT_EQ(flat->height(), 1);
    EXPECT_TRUE(SameBitmap(*flat, *FilledBitmap(1200, 1, 0x00102030u)));
}

namespace {

// The exact area average of output (x, y) for one channel, by fractional coverage.
std::vector<double> ExactMeans(const Bitmap& src, int32_t nw, int32_t nh, int channel)
{
    const int32_t w0 = src.width(), h0 = src.height();
    const double rx = double(w0) / nw, ry = double(h0) / nh;
    auto cover = [](double a, double e, int32_t k) {
        return std::max(0.0, std::min(e, double(k + 1)) - std::max(a, double(k)));
    };
    std::vector<double> across(static_cast<std::size_t>(nw) * h0);
    for (int32_t y = 0; y < h0; ++y)
        for (int32_t x = 0; x < nw; ++x) {
            const double a = x * rx, e = (x + 1) * rx;
            double s = 0;
            for (int32_t k = int32_t(a); k < w0 && k < e; ++k)
                s += cover(a, e, k) * Byte(src, k, y, channel);
            across[static_cast<std::size_t>(y) * nw + x] = s / rx;
        }
    std::vector<double> means(static_cast<std::size_t>(nw) * nh);
    for (int32_t y = 0; y < nh; ++y) {
        const double a = y * ry, e = (y + 1) * ry;
        for (int32_t x = 0; x < nw; ++x) {
            double s = 0;
            for (int32_t k = int32_t(a); k < h0 && k < e; ++k)
                s += cover(a, e, k) * across[static_cast<std::size_t>(k) * nw + x];
            means[static_cast<std::size_t>(y) * nw + x] = s / ry;
        }
    }
    return means;
}

// Black on the source columns (or rows) that start an output span with almost no coverage of
// their own, white elsewhere: where the rounded middle weights of a span add up past 256 (ratio
// 1196 / 199 = 6.01, middle weight 43 six times), a naive first weight turns negative there and
// the white mean wraps to nearly black.
bool StartsASpanBarely(int32_t k, int32_t from, int32_t to)
{
    const double r = double(from) / to;
    for (int32_t i = 1; i < to; ++i) {
        const double a = i * r;
        if (int32_t(a) == k && a - k > 0.9)
            return true;
    }
    return false;
}

} // namespace

TEST_F(ResizeTest, LargeRatiosStayATrueMean)
{
    struct Case {
        int32_t w, h, maxW, maxH;
        double tolerance; // the rounded weights of 1/256 drift from exact coverage
    } cases[] = {{1196, 1196, 199, 199, 3.0}, {10037, 1004, 100, 900, 4.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " into " << c.maxW << "x" << c.maxH);
        StoreTargetSize(c.maxW, c.maxH);
        const Size n = FitSize(c.w, c.h, c.maxW, c.maxH);
        std::vector<bool> blackColumn(c.w), blackRow(c.h);
        for (int32_t k = 0; k < c.w; ++k)
            blackColumn[k] = StartsASpanBarely(k, c.w, n.width);
        for (int32_t k = 0; k < c.h; ++k)
            blackRow[k] = StartsASpanBarely(k, c.h, n.height);
        uint32_t seed = 12345;
        auto src = MakeBitmap(c.w, c.h, [&](int32_t x, int32_t y) {
            seed = seed * 1103515245u + 12345u;
            const uint32_t blue = blackColumn[x] ? 0 : 255;
            const uint32_t green = blackRow[y] ? 0 : 255;
            const uint32_t red = (seed >> 16) & 255;
            return blue | green << 8 | red << 16;
        });
        auto copy = CopyBitmap(*src);
        auto out = Resize(std::move(src));
        ASSERT_EQ(out->width(), n.width);
        ASSERT_EQ(out->height(), n.height);
        for (int channel = 0; channel < 3; ++channel) {
            const auto means = ExactMeans(*copy, n.width, n.height, channel);
            double worst = 0;
            // The last column and row copy one source line; they are not means of their span.
            for (int32_t y = 0; y + 1 < n.height; ++y)
                for (int32_t x = 0; x + 1 < n.width; ++x)
                    worst =
                        std::max(worst, std::abs(Byte(*out, x, y, channel) -
                                                 means[static_cast<std::size_t>(y) * n.width + x]));
            EXPECT_LE(worst, c.tolerance) << "channel " << channel;
        }
    }
}

namespace {

// A plain reading of the downscale, column weights first and then the row weight, with one row
// of 32-bit sums per output row, to hold the faster row-first code to the same bytes.
struct PlainSpan {
    int32_t s0, s1, wFirst, wLast;
};

PlainSpan PlainSpanOf(int32_t i, long double r, int32_t wMid)
{
    const long double a = i * r;
    const long double e = (i + 1) * r;
    PlainSpan s{static_cast<int32_t>(a), static_cast<int32_t>(e), 0, 0};
    const long double f = a - static_cast<int32_t>(a);
    s.wFirst = static_cast<int32_t>((1 - f) / r * 256 + 0.5L);
    int32_t middle = (s.s1 - s.s0 - 1) * wMid;
    if (middle > 256) {
        // Kept a mean: no first weight, as many whole middle weights as fit, the rest after them.
        const int32_t whole = 256 / wMid;
        s.wFirst = 0;
        s.s1 = s.s0 + whole + 1;
        middle = whole * wMid;
    } else if (s.wFirst + middle > 256) {
        s.wFirst = 256 - middle;
    }
    s.wLast = 256 - s.wFirst - middle;
    return s;
}

BitmapPtr PlainResize(const Bitmap& b, int32_t nw, int32_t nh)
{
    const int32_t w0 = b.width(), h0 = b.height();
    const long double rx = static_cast<long double>(w0) / nw;
    const long double ry = static_cast<long double>(h0) / nh;
    const int32_t wMidX = static_cast<int32_t>(256 / rx + 0.5L);
    const int32_t wMidY = static_cast<int32_t>(256 / ry + 0.5L);
    std::vector<PlainSpan> columns;
    for (int32_t x = 0; x < nw; ++x)
        columns.push_back(PlainSpanOf(x, rx, wMidX));
    columns.back().s1 = columns.back().s0;

    auto out = std::make_unique<Bitmap>(nw, nh);
    std::vector<int32_t> sums(3 * static_cast<std::size_t>(nw));
    const auto addRow = [&](int32_t row, int32_t wy) {
        for (int32_t x = 0; x < nw; ++x) {
            const PlainSpan& c = columns[x];
            for (int ch = 0; ch < 3; ++ch) {
                const auto p = [&](int32_t k) { return int32_t(Byte(b, k, row, ch)); };
                int32_t& sum = sums[3 * static_cast<std::size_t>(x) + ch];
                if (c.s1 > c.s0) {
                    int32_t v = p(c.s0) * c.wFirst;
                    for (int32_t k = c.s0 + 1; k < c.s1; ++k)
                        v += p(k) * wMidX;
                    v += p(c.s1) * c.wLast;
                    sum += v * wy;
                } else {
                    sum += p(c.s0) * wy * 256;
                }
            }
        }
    };
    for (int32_t y = 0; y < nh; ++y) {
        PlainSpan r = PlainSpanOf(y, ry, wMidY);
        if (y == nh - 1)
            r.s1 = r.s0;
        std::fill(sums.begin(), sums.end(), 0);
        if (r.s1 > r.s0) {
            addRow(r.s0, r.wFirst);
            for (int32_t k = r.s0 + 1; k < r.s1; ++k)
                addRow(k, wMidY);
            addRow(r.s1, r.wLast);
        } else {
            addRow(r.s0, 256);
        }
        for (int32_t x = 0; x < nw; ++x)
            for (int ch = 0; ch < 3; ++ch)
                out->bytes()[4 * (static_cast<std::size_t>(y) * nw + x) + ch] =
                    static_cast<uint8_t>((sums[3 * static_cast<std::size_t>(x) + ch] >> 16) & 255);
    }
    return out;
}

// Full-range bytes in every channel, the fourth too, so no sum can hide in a margin.
BitmapPtr NoiseBitmap(int32_t w, int32_t h, uint32_t& seed)
{
    return MakeBitmap(w, h, [&](int32_t, int32_t) {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    });
}

} // namespace

TEST_F(ResizeTest, RowsFirstGiveTheSameBytesAsColumnsFirst)
{
    struct Case {
        int32_t w, h, maxW, maxH;
    } cases[] = {
        {3000, 2000, 1200, 900}, // 2.5, the worked example
        {500, 400, 200, 160},    // 2.5
        {201, 151, 200, 150},    // just above 1
        {401, 301, 200, 150},    // just above 2
        {601, 451, 200, 150},    // just above 3
        {801, 601, 200, 150},    // just above 4
        {1001, 751, 200, 150},   // just above 5
        {1401, 1051, 200, 150},  // just above 7
        {1000, 800, 200, 160},   // 5 exactly, as 6000 x 4000 into 1200 x 900
        {1196, 1196, 199, 199},  // 6.01: the middle weights pass 256
        {1793, 1195, 298, 199},  // just above 6 along both axes
        {1500, 1000, 40, 30},    // 37.5 by 37.04, a thumbnail's ratios
        {7, 5, 3, 3},            // 7/3 by 5/2
        {13, 11, 5, 5},          // 13/5 by 11/4
        {997, 13, 41, 900},      // about 24.3 by 13
        {5000, 7, 9, 900},       // above 512: a middle weight of 0
        {7, 5000, 900, 9},       // the same down the rows, fitted to width 1
        {2, 2, 1, 1},
        {5000, 3, 1, 1},      // one output pixel
        {3, 5000, 1, 1},      // one output pixel
        {1, 2000, 1200, 900}, // width 1
        {3, 2000, 1200, 900}, // fitted to width 1
        {2000, 1, 1200, 900}, // height 1
        {3000, 2, 1200, 900}, // fitted to height 1
        {1201, 7, 1200, 900}, // 1201/1200 by 7/7
        // Widths around the vector of four pixels, the pair of pixels and the run of 1024
        // source columns, so every tail and every seam between runs is met.
        {15, 9, 3, 900},
        {17, 9, 3, 900},
        {18, 9, 7, 900},
        {19, 9, 5, 900},
        {1023, 9, 205, 900},
        {1024, 9, 205, 900},
        {1025, 9, 205, 900},
        {1029, 9, 1028, 900},
        {2049, 5, 1000, 900},
        {2047, 5, 409, 900},
        {4099, 11, 1366, 900},
    };
    uint32_t seed = 99;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " into " << c.maxW << "x" << c.maxH);
        StoreTargetSize(c.maxW, c.maxH);
        auto src = NoiseBitmap(c.w, c.h, seed);
        Size n = FitSize(c.w, c.h, c.maxW, c.maxH);
        n.width = std::max(n.width, 1);
        n.height = std::max(n.height, 1);
        auto want = PlainResize(*src, n.width, n.height);
        auto got = Resize(std::move(src));
        EXPECT_TRUE(SameBitmap(*got, *want));
    }
}

// AreaAverage as thumbnails call it: into a size of the caller's choosing, which may keep a side
// as it is (a ratio of exactly 1) and need not keep the proportions.
TEST_F(ResizeTest, AreaAverageGivesTheSameBytesAsColumnsFirst)
{
    struct Case {
        int32_t w, h, nw, nh;
    } cases[] = {
        {1280, 1024, 150, 120}, // 8.53 by 8.53
        {1600, 1200, 160, 120}, // 10 exactly
        {3001, 2001, 160, 106}, // 18.76 by 18.88
        {1200, 1600, 90, 120},  // upright
        {100, 50, 100, 25},     // a ratio of exactly 1 across
        {100, 50, 33, 50},      // and down
        {64, 64, 64, 64},       // nothing to average
        {161, 121, 160, 120},   // just above 1
        {7, 3, 1, 1},           {1, 9, 1, 2}, {9, 1, 2, 1}, {4097, 3, 4, 1},
    };
    uint32_t seed = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " into " << c.nw << "x" << c.nh);
        auto src = NoiseBitmap(c.w, c.h, seed);
        // Every byte is written: none of what the bitmap held before shows through.
        auto got = FilledBitmap(c.nw, c.nh, 0xA5A5A5A5u);
        AreaAverage(src->bytes(), c.w, c.h, *got);
        EXPECT_TRUE(SameBitmap(*got, *PlainResize(*src, c.nw, c.nh)));
    }
}
