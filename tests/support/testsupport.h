// SPDX-License-Identifier: MIT
#pragma once
// Shared test helpers: bitmaps whose pixels encode their coordinates, one comparison that
// reports the first differing pixel, and a temporary folder per test.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "imageprocessor/bitmap.h"

// Pixel (x, y) holds x + 10 * y (fourth byte included where it fits), so a misplaced pixel
// shows where it came from.
BitmapPtr CoordinateBitmap(int32_t width, int32_t height);
// Every pixel the given value.
BitmapPtr FilledBitmap(int32_t width, int32_t height, uint32_t value);
BitmapPtr MakeBitmap(int32_t width, int32_t height,
                     const std::function<uint32_t(int32_t x, int32_t y)>& pixel);

// Success when a and b have one size and equal pixels; else the first difference.
testing::AssertionResult SameBitmap(const Bitmap& a, const Bitmap& b);

// A fresh folder removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Pumps the Qt event loop (when an application exists) until done() holds or the bound passes.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000);
