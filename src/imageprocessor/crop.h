// SPDX-License-Identifier: MIT
#pragma once
// Crop by four fractions x0, y0, x1, y1 of the width and the height.
#include <array>

#include "imageprocessor/bitmap.h"

using CropFractions = std::array<double, 4>;

// A new bitmap holding the rectangle (at least 1 x 1, only b's pixels); b is released.
BitmapPtr CropBitmap(BitmapPtr b, const CropFractions& crop);
