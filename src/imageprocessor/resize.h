// SPDX-License-Identifier: MIT
#pragma once
// Area-averaging downscale into the target size in force (read once per call).
#include "imageprocessor/bitmap.h"

// b itself when it already fits; otherwise a new bitmap, and b is released. Never null.
BitmapPtr Resize(BitmapPtr b);

// The same area average of a w0 x h0 buffer in the bitmap layout into the whole of out, which is
// at most as large as the source along each axis. Writes no line.
void AreaAverage(const uint8_t* src, int32_t w0, int32_t h0, Bitmap& out);
