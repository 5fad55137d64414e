// SPDX-License-Identifier: MIT
#pragma once
// The process-wide target size: the largest width and height of rendered, prepared and saved
// pictures. Written and read as one pair, so a reader on any thread sees the old or the new one.
#include "imageprocessor/fitsize.h"

Size LoadTargetSize();
// Callers store only positive sizes.
void StoreTargetSize(int32_t width, int32_t height);
