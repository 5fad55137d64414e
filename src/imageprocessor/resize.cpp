#include "imageprocessor/resize.h"
#include <stdexcept>
BitmapPtr Resize(BitmapPtr) { throw std::logic_error("not built yet"); }
