// SPDX-License-Identifier: MIT
// Decoding a photo into the bitmap GetBitmap answers, and the unedited render after it.
// FOTOCULL_BENCH_JPEGS names the photos (colon-separated) to set beside djpeg of the same
// files; without it a grainy 6000 x 4000 JPEG is made once and kept.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QImage>

#include "imageprocessor/fitsize.h"
#include "imageprocessor/picture.h"
#include "imageprocessor/resize.h"
#include "imageprocessor/targetsize.h"

namespace {

// Smooth light with grain, like a camera's photo at base ISO; Qt's writer at 92 is baseline 4:2:0.
std::string Photo24MP()
{
    const std::string path = "/tmp/fotocull-bench-grain-24mp.jpg";
    if (std::filesystem::exists(path))
        return path;
    QImage image(6000, 4000, QImage::Format_RGB32);
    uint32_t seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>((seed >> 24) % 25) - 12;
            auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
            const int r = 60 + (x * 150 / 6000) + (y % 400 < 200 ? 20 : 0);
            const int g = 90 + (y * 110 / 4000);
            const int b = 200 - ((x + y) * 120 / 10000);
            line[x] = qRgb(clamp(r + grain), clamp(g + grain), clamp(b + grain));
        }
    }
    const std::string partial = path + ".part";
    if (!image.save(QString::fromStdString(partial), "JPEG", 92))
        return {};
    std::filesystem::rename(partial, path);
    return path;
}

std::vector<std::string> Photos()
{
    std::vector<std::string> paths;
    if (const char* list = std::getenv("FOTOCULL_BENCH_JPEGS")) {
        std::stringstream in(list);
        for (std::string p; std::getline(in, p, ':');)
            if (!p.empty())
                paths.push_back(p);
    }
    if (paths.empty())
        paths.push_back(Photo24MP());
    return paths;
}

// The bitmap as GetBitmap answers it: decoded, then handed out; both released at the end.
void DecodeToBitmap(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        const Picture picture(path);
        BitmapPtr b = picture.ToBitmap();
        benchmark::DoNotOptimize(b->width());
    }
}

// The same through Qt's reader alone, as every file was decoded before.
void DecodeThroughQt(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        const Picture picture(path, Picture::ThroughQt{});
        BitmapPtr b = picture.ToBitmap();
        benchmark::DoNotOptimize(b->width());
    }
}

// What Browse costs for a photo nobody edited: its bitmap, then the downscale into 1200 x 900.
void UneditedRender(benchmark::State& state, const std::string& path)
{
    StoreTargetSize(1200, 900);
    for (auto _ : state) {
        const Picture picture(path);
        BitmapPtr b = Resize(picture.ToBitmap());
        benchmark::DoNotOptimize(b->width());
    }
}

// The same with the downscale reading the shared pixels through a const reference, so they
// are not copied first.
void UneditedRenderReadingShared(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        const Picture picture(path);
        const BitmapPtr b = picture.ToBitmap();
        const Size n = FitSize(b->width(), b->height(), 1200, 900);
        Bitmap out(n.width, n.height, Bitmap::Uninitialised{});
        AreaAverage(std::as_const(*b).bytes(), b->width(), b->height(), out);
        benchmark::DoNotOptimize(out.width());
    }
}

const int registered = [] {
    for (const std::string& path : Photos()) {
        const std::string name = std::filesystem::path(path).filename().string();
        for (auto [what, fn] :
             {std::pair{"BM_DecodeToBitmap/", &DecodeToBitmap},
              std::pair{"BM_DecodeThroughQt/", &DecodeThroughQt},
              std::pair{"BM_UneditedRender/", &UneditedRender},
              std::pair{"BM_UneditedRenderReadingShared/", &UneditedRenderReadingShared}})
            benchmark::RegisterBenchmark((what + name).c_str(), fn, path)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
    return 0;
}();

} // namespace
