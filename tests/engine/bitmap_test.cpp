// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "imageprocessor/bitmap.h"
#include "imageprocessor/fitsize.h"
#include "imageprocessor/targetsize.h"
#include "testsupport.h"

// Checks bitmaps and the sizes pictures are fitted into. The helpers build bitmaps with known
// pixels, and the tests compare whole pictures, single bytes or pixel addresses. An address tells
// whether two bitmaps still share storage, so tests that must not trigger a copy read through
// const access, and writes go through non-const access. The target size is shared by the whole
// process, so its test puts the starting value back.
TEST(Bitmap, SolidIsPureRedWithFourthByteZero)
{
    auto b = SolidBitmap(160, 120);
    ASSERT_EQ(b->width(), 160);
    ASSERT_EQ(b->height(), 120);
    EXPECT_TRUE(SameBitmap(*b, *FilledBitmap(160, 120, 0x00FF0000u)));
    EXPECT_EQ(b->bytes()[0], 0);
    EXPECT_EQ(b->bytes()[1], 0);
    EXPECT_EQ(b->bytes()[2], 255);
    EXPECT_EQ(b->bytes()[3], 0);
}

TEST(Bitmap, CopyKeepsAllFourBytes)
{
    // The row is 7 wide and y counts in tens, so every pixel differs (0 to 46 in the low bits),
    // and a swapped or shifted pixel shows. The 0xAB on top shows whether the fourth byte
    // survives.
    auto src = MakeBitmap(7, 5, [](int32_t x, int32_t y) { return 0xAB000000u | (x + 10 * y); });
    auto copy = CopyBitmap(*src);
    EXPECT_NE(copy.get(), src.get());
    EXPECT_TRUE(SameBitmap(*copy, *src));
}

TEST(Bitmap, ReplaceWithCopyReleasesTheOldOne)
{
    BitmapPtr slot = SolidBitmap(3, 3);
    auto b = CoordinateBitmap(4, 2);
    ReplaceWithCopy(slot, *b);
    ASSERT_TRUE(slot);
    EXPECT_TRUE(SameBitmap(*slot, *b));
    BitmapPtr empty;
    ReplaceWithCopy(empty, *b);
    EXPECT_TRUE(SameBitmap(*empty, *b));
}

// Zero, negative and oversized dimensions are refused alike. In the last case each side fits an
// int32_t, but the product is 4e18 pixels, or 1.6e19 bytes, beyond a signed 64-bit count.
TEST(Bitmap, SizesItCannotHoldRaiseAClearError)
{
    EXPECT_THROW(Bitmap(0, 10), BitmapError);
    EXPECT_THROW(Bitmap(10, -1), BitmapError);
    EXPECT_THROW(Bitmap(2000000000, 2000000000), BitmapError);
}

TEST(FitSize, Table)
{
    struct Case {
        int32_t w0, h0, maxW, maxH, w, h;
    } cases[] = {
        {4000, 3000, 1200, 900, 1200, 900}, {3000, 4000, 1200, 900, 675, 900},
        {1000, 500, 1200, 900, 1000, 500},  {4000, 3000, 160, 120, 160, 120},
        {1280, 1024, 160, 120, 150, 120},   {3000, 4000, 160, 120, 90, 120},
        {1000, 400, 160, 120, 160, 64},     {100, 50, 160, 120, 100, 50},
        {1, 2000, 1200, 900, 0, 900},       {3000, 2000, 1101, 821, 1101, 734},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitSize(c.w0, c.h0, c.maxW, c.maxH), (Size{c.w, c.h}))
            << c.w0 << "x" << c.h0 << " into " << c.maxW << "x" << c.maxH;
}

TEST(TargetSize, StartsAt1200By900AndChangesAsAPair)
{
    EXPECT_EQ(LoadTargetSize(), (Size{1200, 900}));
    StoreTargetSize(800, 600);
    EXPECT_EQ(LoadTargetSize(), (Size{800, 600}));
    StoreTargetSize(1200, 900);
}

namespace {

// Small bitmaps live on the heap, large ones in mappings of their own: both kinds.
struct SizeCase {
    int32_t w, h;
};
// At four bytes a pixel, 724x724 is 2096704 bytes, just under 2 MiB, 1024x512 is exactly 2 MiB and
// 725x724 just over.
constexpr SizeCase kSizes[] = {{1, 1},     {7, 5},     {1, 5000},   {5000, 1},
                               {724, 724}, {725, 724}, {1024, 512}, {2001, 1001}};

} // namespace

TEST(Bitmap, NewBitmapsOfEverySizeAreZeroAndWritable)
{
    for (const auto& c : kSizes) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        Bitmap b(c.w, c.h);
        const Bitmap& view = b;
        for (std::size_t i = 0; i < view.pixelCount(); ++i)
            ASSERT_EQ(view.pixels()[i], 0u) << i;
        Bitmap u(c.w, c.h, Bitmap::Uninitialised{});
        // The multiplier is odd, so the products cut to 32 bits differ for every index here, and a
        // write landing on the wrong pixel is found.
        for (std::size_t i = 0; i < u.pixelCount(); ++i)
            u.pixels()[i] = static_cast<uint32_t>(i * 2654435761u);
        for (std::size_t i = 0; i < u.pixelCount(); ++i)
            ASSERT_EQ(std::as_const(u).pixels()[i], static_cast<uint32_t>(i * 2654435761u));
    }
}

TEST(Bitmap, SharedPixelsAreCopiedBeforeAWriteAndOnlyThen)
{
    for (const auto& c : kSizes) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        BitmapPtr b = CoordinateBitmap(c.w, c.h);
        const BitmapPtr want = CoordinateBitmap(c.w, c.h);
        EXPECT_FALSE(b->SharesPixels());
        BitmapPtr s = std::as_const(*b).Share();
        ASSERT_EQ(s->width(), c.w);
        ASSERT_EQ(s->height(), c.h);
        EXPECT_TRUE(b->SharesPixels());
        EXPECT_TRUE(s->SharesPixels());
        // Both sides are read as const because non-const pixels() on a shared bitmap would first
        // give it a copy of its own, and the addresses would then differ.
        EXPECT_EQ(std::as_const(*s).pixels(), std::as_const(*b).pixels()) << "copied on sharing";
        EXPECT_TRUE(SameBitmap(*s, *want));

        // Writing the share leaves the original as it was, and neither shares any more.
        s->at(c.w - 1, c.h - 1) = 0xDEADBEEFu;
        EXPECT_NE(std::as_const(*s).pixels(), std::as_const(*b).pixels());
        EXPECT_FALSE(s->SharesPixels());
        EXPECT_FALSE(b->SharesPixels());
        EXPECT_TRUE(SameBitmap(*b, *want));
        EXPECT_EQ(std::as_const(*s).at(c.w - 1, c.h - 1), 0xDEADBEEFu);

        // Once the other holder is gone, a write needs no copy.
        BitmapPtr t = b->Share();
        const uint32_t* shared = std::as_const(*t).pixels();
        b.reset();
        EXPECT_FALSE(t->SharesPixels());
        // This is the non-const pixels(), the call that copies when pixels are shared; the
        // unchanged address shows that a sole holder writes in place.
        EXPECT_EQ(t->pixels(), shared);
        EXPECT_TRUE(SameBitmap(*t, *want));
    }
}

// One bitmap shared by many threads, each of which writes its own share while the others read
// theirs (the sanitizer run checks that nothing is written while shared).
TEST(Bitmap, SharesWrittenOnManyThreadsAtOnceStayApart)
{
    const BitmapPtr original = CoordinateBitmap(1500, 700);
    const BitmapPtr want = CoordinateBitmap(1500, 700);
    constexpr int threads = 8;
    std::vector<BitmapPtr> shares;
    for (int i = 0; i < threads; ++i)
        shares.push_back(std::as_const(*original).Share());
    std::vector<std::thread> pool;
    // Ints rather than bools: vector<bool> packs its flags into shared words, so threads setting
    // neighbouring flags would race.
    std::vector<int> ok(threads, 0);
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&, i] {
            Bitmap& mine = *shares[static_cast<std::size_t>(i)];
            bool same = SameBitmap(mine, *want);
            // Even threads write, which takes a private copy, while odd threads only compare, so
            // copying and reading overlap on the same pixels.
            if (i % 2 == 0) {
                std::fill_n(mine.pixels(), mine.pixelCount(), static_cast<uint32_t>(i));
                same = same && std::as_const(mine).at(1499, 699) == static_cast<uint32_t>(i);
            }
            ok[static_cast<std::size_t>(i)] = same;
            // Dropped inside the thread so that releases overlap too; after the joins the original
            // must be the only holder left.
            shares[static_cast<std::size_t>(i)].reset();
        });
    for (auto& t : pool)
        t.join();
    for (int i = 0; i < threads; ++i)
        EXPECT_TRUE(ok[static_cast<std::size_t>(i)]) << "thread " << i;
    EXPECT_FALSE(original->SharesPixels());
    EXPECT_TRUE(SameBitmap(*original, *want));
}
