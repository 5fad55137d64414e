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

private:
    struct Codec;
    std::unique_ptr<Codec> codec_;
};
