// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include "imageprocessor/levels.h"

// A rendered picture at the default target size, with colour bytes inside 20..230 so that the
// stretch really applies.
static BitmapPtr RenderedPicture()
{
    auto b = std::make_unique<Bitmap>(1200, 900);
    uint32_t* p = b->pixels();
    for (int32_t y = 0; y < b->height(); ++y)
        for (int32_t x = 0; x < b->width(); ++x) {
            // The remainder is 0..210, which gives 20..230: x = 30, y = 1 makes 211, remainder 0,
            // blue 20.
            const uint32_t blue = 20 + (x * 7 + y) % 211;
            const uint32_t green = 20 + (x + y * 3) % 211;
            // The product peaks at 1199 * 899 = 1077901, far from overflowing 32 bits.
            const uint32_t red = 20 + (x * y) % 211;
            *p++ = blue | green << 8 | red << 16;
        }
    return b;
}

static void BM_ChangeLevelsAutoAndGamma1200x900(benchmark::State& state)
{
    const auto source = RenderedPicture();
    auto b = CopyBitmap(*source);
    for (auto _ : state) {
        state.PauseTiming();
        // Puts the original pixels back, untimed, so that no round starts from an already
        // stretched picture. The buffers match in size because b began as a copy of source.
        std::copy_n(source->pixels(), source->pixelCount(), b->pixels());
        state.ResumeTiming();
        benchmark::DoNotOptimize(ChangeLevels(*b, true, 1.0625));
    }
}
BENCHMARK(BM_ChangeLevelsAutoAndGamma1200x900)->Unit(benchmark::kMillisecond);
