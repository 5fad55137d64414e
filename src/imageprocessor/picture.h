// SPDX-License-Identifier: MIT
#pragma once
// A decoded source picture: the file decoded once through QImageReader into a 32-bit image.
// Only read after decoding, so any number of threads may draw or convert it at once.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <QImage>

#include "imageprocessor/bitmap.h"

// A file that cannot be opened or decoded (also one too large to hold, or not a regular file).
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Picture {
public:
    explicit Picture(const std::string& path);
    // A picture made from an image in memory (tests and benchmarks).
    explicit Picture(QImage image);

    int32_t width() const;
    int32_t height() const;
    // Draws the whole picture smoothly scaled into the whole of target.
    void DrawStretched(Bitmap& target) const;
    // A new bitmap of the picture at its own size, owned by the caller.
    BitmapPtr ToBitmap() const;

private:
    QImage image_; // Format_RGB32
};

using PicturePtr = std::shared_ptr<const Picture>;
