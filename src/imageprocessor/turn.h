// SPDX-License-Identifier: MIT
#pragma once
// Quarter turns, counted to the left (counter-clockwise on screen).
#include <cstdint>

#include "imageprocessor/bitmap.h"

// b itself when turns & 3 is 0; otherwise the turned bitmap, and b is released.
BitmapPtr TurnBitmap(BitmapPtr b, int32_t turns);
// New bitmaps; b stays the caller's.
BitmapPtr RotateLeft(const Bitmap& b);
BitmapPtr RotateRight(const Bitmap& b);
BitmapPtr Rotate180(const Bitmap& b);
