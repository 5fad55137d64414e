// SPDX-License-Identifier: MIT
#pragma once
// Free rotation about the centre with its automatic crop to an upright rectangle.
#include <array>

#include "imageprocessor/bitmap.h"
#include "imageprocessor/vec.h"

using Quad = std::array<Vec, 4>;

// Whether p lies inside q: the four edge cross products all have one sign (0 counts as a sign).
bool QuadContains(Vec p, const Quad& q);

// b turned by angle radians (positive: counter-clockwise on screen) and cropped; b is released.
// Never smaller than 1 x 1.
BitmapPtr RotateBitmap(BitmapPtr b, double angle);
