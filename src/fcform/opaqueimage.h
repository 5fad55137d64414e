// SPDX-License-Identifier: MIT
#pragma once
// The engine leaves a bitmap's fourth byte 0, which Qt reads as alpha on any surface that has one
// (the picture would be drawn fully transparent there): the window draws opaque copies.
#include <QImage>

#include "imageprocessor/bitmap.h"

// A copy of b with the fourth byte opaque; a null image when Qt cannot hold one that large.
QImage OpaqueImage(const Bitmap& b);
