// SPDX-License-Identifier: MIT
#pragma once
// Area-averaging downscale into the target size in force (read once per call).
#include "imageprocessor/bitmap.h"

// b itself when it already fits; otherwise a new bitmap, and b is released. Never null.
BitmapPtr Resize(BitmapPtr b);
