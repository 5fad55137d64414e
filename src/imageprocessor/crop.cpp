// SPDX-License-Identifier: MIT
#include "imageprocessor/crop.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// trunc(fraction x size) held within 0 ... size. Clamping before the conversion keeps it
// defined for NaN (taken as 0), infinities and huge fractions; within range it is the plain
// truncation toward zero.
int32_t Bound(double fraction, int32_t size)
{
    const long double v = static_cast<long double>(fraction) * size;
    if (!(v > 0))
        return 0;
    if (v >= size)
        return size;
    return static_cast<int32_t>(v);
}

// The edit model stores fractions as given, so a side may lie outside the bitmap, be empty or
// be reversed: it then keeps one pixel of the bitmap, at its first bound.
void Span(double from, double to, int32_t size, int32_t& first, int32_t& end)
{
    first = Bound(from, size);
    end = Bound(to, size);
    if (end > first)
        return;
    first = std::min(first, size - 1);
    end = first + 1;
}

} // namespace

CropRect CropBounds(int32_t width, int32_t height, const CropFractions& crop)
{
    int32_t x0, x1, y0, y1;
    Span(crop[0], crop[2], width, x0, x1);
    Span(crop[1], crop[3], height, y0, y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

BitmapPtr CropBitmap(BitmapPtr b, const CropFractions& crop)
{
    const CropRect r = CropBounds(b->width(), b->height(), crop);
    const int32_t x0 = r.x;
    const int32_t y0 = r.y;
    const int32_t cw = r.width;
    const int32_t ch = r.height;

    auto out = std::make_unique<Bitmap>(cw, ch, Bitmap::Uninitialised{});
    const std::size_t rowBytes = static_cast<std::size_t>(cw) * sizeof(uint32_t);
    // Read through const: b may share a decoded picture's pixels, which a write access would copy.
    const uint32_t* src = std::as_const(*b).pixels();
    const auto stride = static_cast<std::size_t>(b->width());
    for (int32_t i = 0; i < ch; ++i)
        std::memcpy(&out->at(0, i), src + (static_cast<std::size_t>(y0) + i) * stride + x0,
                    rowBytes);
    b.reset();
    return out;
}
