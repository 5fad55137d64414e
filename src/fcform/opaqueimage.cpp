// SPDX-License-Identifier: MIT
#include "fcform/opaqueimage.h"

#include <cstdint>

QImage OpaqueImage(const Bitmap& b)
{
    QImage image(b.width(), b.height(), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    // Source rows follow one another without padding, so src simply runs on, while each
    // destination row is looked up through scanLine.
    const uint32_t* src = b.pixels();
    for (int32_t y = 0; y < b.height(); ++y) {
        auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int32_t x = 0; x < b.width(); ++x)
            dst[x] = *src++ | 0xFF000000u;
    }
    return image;
}
