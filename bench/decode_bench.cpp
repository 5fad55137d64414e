// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <QImage>

#include "imageprocessor/picture.h"

namespace {

// A 6000 x 4000 JPEG with photo-like detail, written once and kept for later runs.
std::string Photo24MP()
{
    // Both decode benchmarks share this file; an existing one is taken as it stands, so a change
    // to the pattern below shows only after the file is deleted.
    const std::string path = "/tmp/fotocull-bench-24mp.jpg";
    if (std::filesystem::exists(path))
        return path;
    QImage image(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The sine swings by 120 around 127, so the value stays within 7..247 and fits a
            // colour byte.
            const int r = static_cast<int>(127 + 120 * std::sin(x * 0.013 + y * 0.002));
            const int g = (x ^ y) & 255;
            const int b = static_cast<int>(127 + 120 * std::cos(y * 0.021));
            line[x] = qRgb(r, g, b);
        }
    }
    // Saving under another name and renaming afterwards keeps a half-written JPEG from passing the
    // exists check in a later run. The format is named in the save call because ".part" tells Qt
    // nothing.
    const std::string partial = path + ".part";
    if (!image.save(QString::fromStdString(partial), "JPEG", 90))
        return {};
    std::filesystem::rename(partial, path);
    return path;
}

} // namespace

static void BM_DecodeJpeg24MP(benchmark::State& state)
{
    const std::string path = Photo24MP();
    if (path.empty()) {
        state.SkipWithError("cannot write the test photo");
        return;
    }
    for (auto _ : state) {
        // The picture is also destroyed inside the loop, so its release is part of the measured
        // time.
        Picture picture(path);
        benchmark::DoNotOptimize(picture.width());
    }
}
BENCHMARK(BM_DecodeJpeg24MP)->Unit(benchmark::kMillisecond);

static void BM_ToBitmap24MP(benchmark::State& state)
{
    const std::string path = Photo24MP();
    if (path.empty()) {
        state.SkipWithError("cannot write the test photo");
        return;
    }
    // Decoded once, outside the loop, so that only the conversion is timed.
    const Picture picture(path);
    for (auto _ : state) {
        BitmapPtr b = picture.ToBitmap();
        benchmark::DoNotOptimize(b->pixels());
    }
}
BENCHMARK(BM_ToBitmap24MP)->Unit(benchmark::kMillisecond);
