// SPDX-License-Identifier: MIT
#pragma once
// Shared test helpers: bitmaps whose pixels encode their coordinates, one comparison that
// reports the first differing pixel, and a temporary folder per test.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <QImage>
#include <gtest/gtest.h>

#include "imageprocessor/bitmap.h"

// Pixel (x, y) holds x + 10 * y (fourth byte included where it fits), so a misplaced pixel
// shows where it came from.
BitmapPtr CoordinateBitmap(int32_t width, int32_t height);
// Every pixel the given value.
BitmapPtr FilledBitmap(int32_t width, int32_t height, uint32_t value);
BitmapPtr MakeBitmap(int32_t width, int32_t height,
                     const std::function<uint32_t(int32_t x, int32_t y)>& pixel);

// A QImage of Format_RGB32 whose pixels the function gives, for writing picture files.
QImage MakeImage(int width, int height, const std::function<QRgb(int x, int y)>& pixel);

// The whole content of a file (empty when it cannot be read), and a file written with text,
// its folders made.
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& text);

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
