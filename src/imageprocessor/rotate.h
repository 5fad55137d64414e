// SPDX-License-Identifier: MIT
#pragma once
// Free rotation about the centre with its automatic crop to an upright rectangle.
// Pure functions: safe on any thread, each call on a bitmap of its own.
#include <array>
#include <cstdint>

#include "imageprocessor/bitmap.h"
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
// Never smaller than 1 x 1: when no crop is found, 1 x 1 black.
BitmapPtr RotateBitmap(BitmapPtr b, double angle);
