// SPDX-License-Identifier: MIT
#pragma once
// JPEG decoding straight into our bitmap layout through libjpeg-turbo, the library Qt's JPEG
// reader uses, with the reader's settings, so the pixels are the ones Qt gives, only without
// its conversion passes and its second full-size image.
#include <cstdint>

#include "imageprocessor/bitmap.h"

// The JPEG read from fd (from its current position, which must be the file's start), its
// fourth bytes 0. Null for what this decoder leaves to Qt's reader, which gives its own
// verdict: not a JPEG, CMYK or YCCK (Qt's colours for them are its own), larger than Qt's
// allocation limit of limitMb would allow, or anything libjpeg or the memory refuses.
// Prints nothing; libjpeg's warnings about damaged data stay silent.
BitmapPtr DecodeJpeg(int fd, int limitMb);

// Whether Qt's image readers may make an image of width x height at bitsPerPixel under an
// allocation limit of limitMb (0: none), as QImageIOHandler::allocateImage decides.
bool WithinQtAllocationLimit(int64_t width, int64_t height, int bitsPerPixel, int limitMb);
