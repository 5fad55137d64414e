// SPDX-License-Identifier: MIT
#pragma once
// A bitmap: width x height pixels of 32 bits in one contiguous buffer, rows from the top, no
// padding; bytes blue, green, red, fourth (a uint32_t reads 0x00RRGGBB on little-endian).
// One owner at a time: steps that release their input take and return BitmapPtr.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

class BitmapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Bitmap {
public:
    // Zero-filled. A size below 1 x 1 or one the machine cannot hold raises BitmapError.
    Bitmap(int32_t width, int32_t height);
    struct Uninitialised {};
    // For steps that write every pixel themselves.
    Bitmap(int32_t width, int32_t height, Uninitialised);

    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    std::size_t pixelCount() const { return static_cast<std::size_t>(width_) * height_; }
    std::size_t byteCount() const { return pixelCount() * 4; }

    uint32_t* pixels() { return pixels_.get(); }
    const uint32_t* pixels() const { return pixels_.get(); }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(pixels_.get()); }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(pixels_.get()); }

    uint32_t& at(int32_t x, int32_t y) { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
    uint32_t at(int32_t x, int32_t y) const
    {
        return pixels_[static_cast<std::size_t>(y) * width_ + x];
    }

private:
    int32_t width_;
    int32_t height_;
    std::unique_ptr<uint32_t[]> pixels_;
};

using BitmapPtr = std::unique_ptr<Bitmap>;

// A new bitmap whose every pixel is pure red (blue 0, green 0, red 255, fourth 0).
BitmapPtr SolidBitmap(int32_t width, int32_t height);
// A new bitmap holding a copy of all four bytes of every pixel of b.
BitmapPtr CopyBitmap(const Bitmap& b);
// Releases what slot holds, then makes it hold a copy of b.
void ReplaceWithCopy(BitmapPtr& slot, const Bitmap& b);
