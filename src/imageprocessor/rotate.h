// SPDX-License-Identifier: MIT
#pragma once
// Free rotation about the centre with its automatic crop to an upright rectangle.
// Pure functions: safe on any thread, each call on a bitmap of its own.
#include <array>
#include <cstdint>
#include <optional>

#include "imageprocessor/bitmap.h"
#include "imageprocessor/crop.h"
#include "imageprocessor/vec.h"

using Quad = std::array<Vec, 4>;

// Whether p lies inside q: the four edge cross products all have one sign (0 counts as a sign).
bool QuadContains(Vec p, const Quad& q);

// The crop that RotateBitmap takes for a width x height picture turned by angle: the turned
// corners c1 and c2, how many of the 100 candidates lie inside the outline, the one taken
// (winner -1 and size 0 x 0 when none is) and the output size 2|corner.x| x 2|corner.y|.
struct RotationCrop {
    Vec c1;
    Vec c2;
    int32_t passing = 0;
    int32_t winner = -1;
    Vec corner;
    int32_t width = 0;
    int32_t height = 0;
};
RotationCrop FindRotationCrop(int32_t width, int32_t height, double angle);

// b turned by angle radians (positive: counter-clockwise on screen) and cropped; b is released.
// Never smaller than 1 x 1: when no crop is found, 1 x 1 black. Prints one "rotated in" line.
// Rows are split over threads (ParallelRows); the bytes do not depend on how.
BitmapPtr RotateBitmap(BitmapPtr b, double angle);
// The same bytes and line by one plain walk over the output, pixel by pixel: the reference the
// fast walk is tested against.
BitmapPtr RotateBitmapPlain(BitmapPtr b, double angle);
// CropBitmap(RotateBitmap(b, angle), crop) with the same bytes and the same one line, sampling
// only the pixels the crop keeps.
BitmapPtr RotateAndCropBitmap(BitmapPtr b, double angle, const CropFractions& crop);
// A render's rotation and crop: b turned by angle (none when it is 0), then cropped (none when
// crop is empty); with both, through RotateAndCropBitmap.
BitmapPtr RotateThenCrop(BitmapPtr b, double angle, const std::optional<CropFractions>& crop);

// One byte of the fast walk's blend of c00, c10 (the row of the sample) and c01, c11 (the row
// below) with fractions fx, fy of 256; in the header so a test can try it on every fraction.
// The four-weight sum (256 - fy)(256 - fx) c00 + (256 - fy) fx c10 + fy (256 - fx) c01 +
// fy fx c11 regrouped as (256 - fy) top + fy bottom, top = (256 - fx) c00 + fx c10 and bottom
// likewise, is the same integer by distribution. top is written 256 c00 + fx (c10 - c00): the
// wrap of the unsigned difference cancels modulo 2^32 and the value lies in 0 ... 65280, so it
// is exact, as is 256 top + fy (bottom - top) in 0 ... 16711680. No step drops a bit, so bits 16
// to 23 are those of the four-weight sum.
inline uint32_t RegroupedBlend(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint32_t fx,
                               uint32_t fy)
{
    const uint32_t top = 256 * c00 + fx * (c10 - c00);
    const uint32_t bottom = 256 * c01 + fx * (c11 - c01);
    return (256 * top + fy * (bottom - top)) >> 16;
}
