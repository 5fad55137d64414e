// SPDX-License-Identifier: MIT
#pragma once
// A bitmap: width x height pixels of 32 bits in one contiguous buffer, rows from the top, no
// padding; bytes blue, green, red, fourth (a uint32_t reads 0x00RRGGBB on little-endian).
// One owner at a time: steps that release their input take and return BitmapPtr.
//
// Pixels may be shared between bitmaps (a decoded picture hands them out without copying):
// the non-const accessors copy shared pixels first, so a write never reaches another bitmap,
// while the const ones never copy. A pointer from a non-const accessor stays good for writing
// only until the bitmap is shared again. Shared pixels are never written, so bitmaps sharing
// them may be read on any threads at once.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

class BitmapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Bitmap;
using BitmapPtr = std::unique_ptr<Bitmap>;

class Bitmap {
public:
    // Zero-filled. A size below 1 x 1 or one the machine cannot hold raises BitmapError.
    Bitmap(int32_t width, int32_t height);
    struct Uninitialised {};
    // For steps that write every pixel themselves.
    Bitmap(int32_t width, int32_t height, Uninitialised);
    ~Bitmap();

    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // A new bitmap with these very pixels, not copied until one of the two is written.
    BitmapPtr Share() const;
    bool SharesPixels() const { return storage_->refs.load(std::memory_order_acquire) != 1; }

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    std::size_t pixelCount() const { return static_cast<std::size_t>(width_) * height_; }
    std::size_t byteCount() const { return pixelCount() * 4; }

    uint32_t* pixels() { return Writable(); }
    const uint32_t* pixels() const { return pixels_; }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(Writable()); }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(pixels_); }

    uint32_t& at(int32_t x, int32_t y)
    {
        return Writable()[static_cast<std::size_t>(y) * width_ + x];
    }
    uint32_t at(int32_t x, int32_t y) const
    {
        return pixels_[static_cast<std::size_t>(y) * width_ + x];
    }

    struct Storage {
        std::atomic<int32_t> refs;
        void* base;
        std::size_t size; // what was mapped or allocated at base
        bool mapped;
    };

private:
    Bitmap(int32_t width, int32_t height, Storage* storage);
    uint32_t* Writable()
    {
        if (storage_->refs.load(std::memory_order_acquire) != 1)
            Unshare();
        return pixels_;
    }
    void Unshare();

    int32_t width_;
    int32_t height_;
    Storage* storage_;
    uint32_t* pixels_;
};

// A new bitmap whose every pixel is pure red (blue 0, green 0, red 255, fourth 0).
BitmapPtr SolidBitmap(int32_t width, int32_t height);
// A new bitmap holding a copy of all four bytes of every pixel of b.
BitmapPtr CopyBitmap(const Bitmap& b);
// Releases what slot holds, then makes it hold a copy of b.
void ReplaceWithCopy(BitmapPtr& slot, const Bitmap& b);
