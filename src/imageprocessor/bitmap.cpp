// SPDX-License-Identifier: MIT
#include "imageprocessor/bitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace {

// Allocates and copies pixel buffers, turning bad sizes and lack of memory into BitmapError. Both
// constructors go through Allocate, which has the size checked here before it reserves anything,
// so a constructed Bitmap has positive sides and a buffer to match. SolidBitmap and CopyBitmap
// skip the zero fill because they write every pixel themselves.
std::size_t CheckedPixelCount(int32_t width, int32_t height)
{
    if (width < 1 || height < 1)
        throw BitmapError("invalid bitmap size " + std::to_string(width) + " x " +
                          std::to_string(height));
    const auto count =
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height);
    // Dividing by 4 keeps the byte count within size_t too. With a 32-bit size_t, 40000 x 30000 =
    // 1,200,000,000 pixels exceeds 1,073,741,823 and is refused.
    if (count > std::numeric_limits<std::size_t>::max() / 4)
        throw BitmapError("a bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels is too large");
    return static_cast<std::size_t>(count);
}

std::unique_ptr<uint32_t[]> Allocate(int32_t width, int32_t height, bool zero)
{
    const std::size_t count = CheckedPixelCount(width, height);
    try {
        return zero ? std::make_unique<uint32_t[]>(count)
                    : std::make_unique_for_overwrite<uint32_t[]>(count);
    } catch (const std::bad_alloc&) {
        throw BitmapError("not enough memory for a bitmap of " + std::to_string(width) + " x " +
                          std::to_string(height) + " pixels");
    }
}

} // namespace

Bitmap::Bitmap(int32_t width, int32_t height)
    : width_(width), height_(height), pixels_(Allocate(width, height, true))
{}

Bitmap::Bitmap(int32_t width, int32_t height, Uninitialised)
    : width_(width), height_(height), pixels_(Allocate(width, height, false))
{}

BitmapPtr SolidBitmap(int32_t width, int32_t height)
{
    auto b = std::make_unique<Bitmap>(width, height, Bitmap::Uninitialised{});
    std::fill_n(b->pixels(), b->pixelCount(), 0x00FF0000u);
    return b;
}

BitmapPtr CopyBitmap(const Bitmap& b)
{
    auto copy = std::make_unique<Bitmap>(b.width(), b.height(), Bitmap::Uninitialised{});
    std::memcpy(copy->pixels(), b.pixels(), b.byteCount());
    return copy;
}

void ReplaceWithCopy(BitmapPtr& slot, const Bitmap& b)
{
    // Freeing first avoids holding the old and new buffers together. If the copy throws, slot
    // stays empty; b must not be the bitmap in slot.
    slot.reset();
    slot = CopyBitmap(b);
}
