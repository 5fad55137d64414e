#include "imageprocessor/rotate.h"
#include <stdexcept>
bool QuadContains(Vec, const Quad&) { throw std::logic_error("not built yet"); }
BitmapPtr RotateBitmap(BitmapPtr, double) { throw std::logic_error("not built yet"); }
