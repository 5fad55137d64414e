// SPDX-License-Identifier: MIT
#pragma once
// A decoded source picture: the file decoded once into our bitmap layout (JPEGs through
// libjpeg-turbo directly, the rest and CMYK JPEGs through QImageReader). Only read after
// decoding, so any number of threads may draw it or take its bitmap at once.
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
    struct ThroughQt {};
    // Every file through QImageReader, as before JPEGs went to libjpeg directly: the reference
    // the direct decoder is held to.
    Picture(const std::string& path, ThroughQt);
    // A picture made from an image in memory (tests and benchmarks).
    explicit Picture(QImage image);

    int32_t width() const;
    int32_t height() const;
    // Draws the whole picture smoothly scaled into the whole of target.
    void DrawStretched(Bitmap& target) const;
    // A new bitmap of the picture at its own size, owned by the caller; it shares the
    // picture's pixels until it is written.
    BitmapPtr ToBitmap() const;

private:
    std::unique_ptr<const Bitmap> pixels_; // fourth bytes 0; never written, only shared
};

using PicturePtr = std::shared_ptr<const Picture>;
