// SPDX-License-Identifier: MIT
#pragma once
// Writes a bitmap as a baseline JFIF file through libjpeg's compression interface. The one
// compression object is made once and reused; used on the window's thread only.
#include <memory>
#include <stdexcept>
#include <string>

#include "imageprocessor/bitmap.h"

class JpegError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class JpegWriter {
public:
    JpegWriter();
    virtual ~JpegWriter();
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    // Raises JpegError when the file cannot be written; an existing file is then left as it was.
    virtual void Write(const Bitmap& b, const std::string& path, int quality);

    // How the rows reach the library: Bgrx hands it the bitmap's own rows, reordered while it
    // converts them to YCbCr; Rgb reorders each row into a buffer first, the plain way, kept to
    // hold the other to the same file.
    enum class Rows { Bgrx, Rgb };
    void Write(const Bitmap& b, const std::string& path, int quality, Rows rows);

private:
    struct Codec;
    std::unique_ptr<Codec> codec_;
};
