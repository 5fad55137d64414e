// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "imageprocessor/bitmap.h"
#include "jpg/jpegwriter.h"

namespace {

// A fitted render as Save gets it: smooth shading with grain on top, the fourth byte 0.
BitmapPtr PhotoLike(int32_t width, int32_t height)
{
    // Left unfilled because the loops below write every pixel.
    auto b = std::make_unique<Bitmap>(width, height, Bitmap::Uninitialised{});
    // A fixed start value gives the same pixels, and so the same work for the encoder, in each
    // run.
    uint32_t seed = 7;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so grain runs from -8 to 7; all three channels of a
            // pixel share it.
            const int grain = static_cast<int>(seed >> 28) - 8;
            const auto channel = [&](double v) {
                const int c = static_cast<int>(v) + grain;
                // A negative value cast to unsigned would set the high bits and spill into the
                // other channels once shifted.
                return static_cast<uint32_t>(c < 0 ? 0 : c > 255 ? 255 : c);
            };
            const uint32_t r = channel(128 + 100 * std::sin(x * 0.011 + y * 0.004));
            const uint32_t g = channel(120 + 90 * std::cos(x * 0.007 - y * 0.013));
            const uint32_t bl = channel(110 + 80 * std::sin((x + y) * 0.009));
            b->at(x, y) = r << 16 | g << 8 | bl;
        }
    }
    return b;
}

// The process id keeps two runs at the same time from writing the same file.
std::string OutputPath()
{
    return (std::filesystem::temp_directory_path() /
            ("fotocull-bench-save-" + std::to_string(::getpid()) + ".jpg"))
        .string();
}

// Path and writer are set up before the loop and the file is removed after it, so only Write is
// timed.
void Save(benchmark::State& state, const Bitmap& b)
{
    const std::string path = OutputPath();
    JpegWriter writer;
    for (auto _ : state)
        writer.Write(b, path, 84);
    std::filesystem::remove(path);
    // Counts pixels, 1,080,000 per save at 1200 x 900.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(b.pixelCount()));
}

} // namespace

// What a save of the default target size costs, temporary file and rename included.
static void BM_Save1200x900Q84(benchmark::State& state)
{
    // The temporary bitmap lives until Save returns, and is built before timing starts.
    Save(state, *PhotoLike(1200, 900));
}
BENCHMARK(BM_Save1200x900Q84)->Unit(benchmark::kMillisecond);

static void BM_SaveFlat1200x900Q84(benchmark::State& state)
{
    Save(state, *SolidBitmap(1200, 900));
}
BENCHMARK(BM_SaveFlat1200x900Q84)->Unit(benchmark::kMillisecond);
