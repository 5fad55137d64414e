// SPDX-License-Identifier: MIT
#include "imageprocessor/turn.h"

#include <cstddef>

#include "platform/console.h"

// Each primitive moves whole 32-bit words, so the fourth byte travels with its pixel.
// A quarter turn turns source columns into output rows:
//
//   source 4 x 3        left 3 x 4       right 3 x 4
//   a b c d             d h l            i e a
//   e f g h             c g k            j f b
//   i j k l             b f j            k g c
//                       a e i            l h d

namespace {

// Source columns walked in tiles of tile x tile pixels: a plain column walk of a large picture
// misses the cache on every read; within a tile the rows it reads stay cached while each output
// row fills in order.
constexpr std::size_t tile = 64;

// out(column-th output row, row-th output column) = src(column, row), where left flips the
// order of the output rows and right flips the order within them.
BitmapPtr QuarterTurn(const Bitmap& b, bool left)
{
    const std::size_t w = static_cast<std::size_t>(b.width());
    const std::size_t h = static_cast<std::size_t>(b.height());
    auto out = std::make_unique<Bitmap>(b.height(), b.width(), Bitmap::Uninitialised{});
    const uint32_t* src = b.pixels();
    uint32_t* dst = out->pixels();
    for (std::size_t c0 = 0; c0 < w; c0 += tile) {
        const std::size_t c1 = c0 + tile < w ? c0 + tile : w;
        for (std::size_t r0 = 0; r0 < h; r0 += tile) {
            const std::size_t r1 = r0 + tile < h ? r0 + tile : h;
            for (std::size_t column = c0; column < c1; ++column) {
                const std::size_t outRow = left ? w - 1 - column : column;
                uint32_t* line = dst + outRow * h;
                for (std::size_t row = r0; row < r1; ++row)
                    line[left ? row : h - 1 - row] = src[row * w + column];
            }
        }
    }
    return out;
}

} // namespace

BitmapPtr RotateLeft(const Bitmap& b)
{
    return QuarterTurn(b, true);
}

BitmapPtr RotateRight(const Bitmap& b)
{
    return QuarterTurn(b, false);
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
