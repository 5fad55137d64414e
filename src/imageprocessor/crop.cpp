#include "imageprocessor/crop.h"
#include <stdexcept>
BitmapPtr CropBitmap(BitmapPtr, const CropFractions&) { throw std::logic_error("not built yet"); }
