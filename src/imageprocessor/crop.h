// SPDX-License-Identifier: MIT
#pragma once
// Crop by four fractions x0, y0, x1, y1 of the width and the height.
#include <array>
#include <cstdint>

#include "imageprocessor/bitmap.h"

using CropFractions = std::array<double, 4>;

// The rectangle CropBitmap keeps of a width x height bitmap: inside it, at least 1 x 1.
struct CropRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};
CropRect CropBounds(int32_t width, int32_t height, const CropFractions& crop);

// A new bitmap holding the rectangle (at least 1 x 1, only b's pixels); b is released.
BitmapPtr CropBitmap(BitmapPtr b, const CropFractions& crop);
