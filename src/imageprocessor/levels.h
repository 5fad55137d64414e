// SPDX-License-Identifier: MIT
#pragma once
// Automatic levels (one range for blue, green and red) and gamma, in place.
#include "imageprocessor/bitmap.h"

// False when there is nothing to do (b untouched, nothing printed); true when rewritten.
bool ChangeLevels(Bitmap& b, bool autoLevels, double gamma);
