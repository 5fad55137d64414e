// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "imageprocessor/bitmap.h"
#include "imageprocessor/fitsize.h"
#include "imageprocessor/targetsize.h"
#include "testsupport.h"

// Checks the bitmap's byte layout, copying and size limits, then the arithmetic that fits a
// picture into a box, and last the stored target size.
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
    // The width is below 10, so x + 10 * y differs for every pixel and a misplaced one would show.
    // The nonzero top byte catches a copy that drops the fourth byte.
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

TEST(Bitmap, SizesItCannotHoldRaiseAClearError)
{
    EXPECT_THROW(Bitmap(0, 10), BitmapError);
    EXPECT_THROW(Bitmap(10, -1), BitmapError);
    // Each side fits int32_t, but 4e18 pixels of four bytes make 1.6e19 bytes, beyond a signed
    // 64-bit number.
    EXPECT_THROW(Bitmap(2000000000, 2000000000), BitmapError);
}

TEST(FitSize, Table)
{
    // The tighter side decides: 3000x4000 into 1200x900 gives 3000 * 900 / 4000 = 675 wide.
    // Smaller pictures are not enlarged, and 1x2000 shrinks to a width of 0.45, cut to 0.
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
    // The stored size outlives this test, so the starting value is put back for whatever runs next
    // in the process.
    StoreTargetSize(1200, 900);
}
