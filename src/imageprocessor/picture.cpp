#include "imageprocessor/picture.h"
Picture::Picture(const std::string&) { throw std::logic_error("not built yet"); }
Picture::Picture(QImage image) : image_(std::move(image)) {}
int32_t Picture::width() const { return image_.width(); }
int32_t Picture::height() const { return image_.height(); }
void Picture::DrawStretched(Bitmap&) const { throw std::logic_error("not built yet"); }
BitmapPtr Picture::ToBitmap() const { throw std::logic_error("not built yet"); }
