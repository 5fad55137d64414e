#include "imageprocessor/turn.h"
#include <stdexcept>
BitmapPtr TurnBitmap(BitmapPtr, int32_t) { throw std::logic_error("not built yet"); }
BitmapPtr RotateLeft(const Bitmap&) { throw std::logic_error("not built yet"); }
BitmapPtr RotateRight(const Bitmap&) { throw std::logic_error("not built yet"); }
BitmapPtr Rotate180(const Bitmap&) { throw std::logic_error("not built yet"); }
