// SPDX-License-Identifier: MIT
#include "imageprocessor/turn.h"

#include <cstddef>

#include "platform/console.h"

// Each primitive moves whole 32-bit words, so the fourth byte travels with its pixel.
// The quarter turns walk the source column by column so the output fills in order:
//
//   source 4 x 3        left 3 x 4       right 3 x 4
//   a b c d             d h l            i e a
//   e f g h             c g k            j f b
//   i j k l             b f j            k g c
//                       a e i            l h d

BitmapPtr RotateLeft(const Bitmap& b)
{
    const std::size_t w = static_cast<std::size_t>(b.width());
    const std::size_t h = static_cast<std::size_t>(b.height());
    auto out = std::make_unique<Bitmap>(b.height(), b.width(), Bitmap::Uninitialised{});
    const uint32_t* src = b.pixels();
    uint32_t* dst = out->pixels();
    for (std::size_t column = w; column-- > 0;)
        for (std::size_t row = 0; row < h; ++row)
            *dst++ = src[row * w + column];
    return out;
}

BitmapPtr RotateRight(const Bitmap& b)
{
    const std::size_t w = static_cast<std::size_t>(b.width());
    const std::size_t h = static_cast<std::size_t>(b.height());
    auto out = std::make_unique<Bitmap>(b.height(), b.width(), Bitmap::Uninitialised{});
    const uint32_t* src = b.pixels();
    uint32_t* dst = out->pixels();
    for (std::size_t column = 0; column < w; ++column)
        for (std::size_t row = h; row-- > 0;)
            *dst++ = src[row * w + column];
    return out;
}

BitmapPtr Rotate180(const Bitmap& b)
{
    auto out = std::make_unique<Bitmap>(b.width(), b.height(), Bitmap::Uninitialised{});
    const std::size_t n = b.pixelCount();
    const uint32_t* src = b.pixels();
    uint32_t* dst = out->pixels();
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = src[n - 1 - i];
    return out;
}

BitmapPtr TurnBitmap(BitmapPtr b, int32_t turns)
{
    // The two low bits of the two's-complement count: -1 is three turns left, 4 is none.
    const int32_t t = turns & 3;
    if (t == 0)
        return b;
    BitmapPtr r = t == 1 ? RotateLeft(*b) : t == 2 ? Rotate180(*b) : RotateRight(*b);
    b.reset();
    ConsoleLine("Rotated90");
    return r;
}
