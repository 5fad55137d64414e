// SPDX-License-Identifier: MIT
#include "testsupport.h"

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <QCoreApplication>

// Builds test bitmaps and images from a function of the coordinates, compares bitmaps, reads and
// writes whole files, and gives tests a temporary folder and a bounded wait. CoordinateBitmap and
// FilledBitmap both go through MakeBitmap, which calls the function row by row from the top left.
// WaitUntil also drives the Qt event loop, so timers can fire while a test waits.
BitmapPtr MakeBitmap(int32_t width, int32_t height,
                     const std::function<uint32_t(int32_t x, int32_t y)>& pixel)
{
    auto b = std::make_unique<Bitmap>(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            b->at(x, y) = pixel(x, y);
    return b;
}

BitmapPtr CoordinateBitmap(int32_t width, int32_t height)
{
    // Pixel (3, 2) holds 23. From width 11 on values repeat: (10, 0) and (0, 1) both hold 10.
    return MakeBitmap(width, height,
                      [](int32_t x, int32_t y) { return static_cast<uint32_t>(x + 10 * y); });
}

BitmapPtr FilledBitmap(int32_t width, int32_t height, uint32_t value)
{
    return MakeBitmap(width, height, [value](int32_t, int32_t) { return value; });
}

QImage MakeImage(int width, int height, const std::function<QRgb(int x, int y)>& pixel)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // scanLine finds the start of each row, so padding between rows does not matter.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = pixel(x, y);
    }
    return image;
}

std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& text)
{
    // A bare file name has an empty parent path, which is no folder to create.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

testing::AssertionResult SameBitmap(const Bitmap& a, const Bitmap& b)
{
    // Sizes are settled first, so the loops below stay inside both bitmaps.
    if (a.width() != b.width() || a.height() != b.height())
        return testing::AssertionFailure() << "sizes differ: " << a.width() << "x" << a.height()
                                           << " vs " << b.width() << "x" << b.height();
    for (int32_t y = 0; y < a.height(); ++y)
        for (int32_t x = 0; x < a.width(); ++x)
            if (a.at(x, y) != b.at(x, y)) {
                std::ostringstream s;
                // std::hex comes after the coordinates, so they print in decimal and only the
                // pixels in hexadecimal.
                s << "first difference at (" << x << ", " << y << "): 0x" << std::hex << a.at(x, y)
                  << " vs 0x" << b.at(x, y);
                return testing::AssertionFailure() << s.str();
            }
    return testing::AssertionSuccess();
}

TempDir::TempDir()
{
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("fotocull-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir()
{
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // bound of 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (QCoreApplication::instance() != nullptr)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
