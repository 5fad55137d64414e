// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <cstdint>

#include "imageprocessor/bitmap.h"
#include "imageprocessor/resize.h"
#include "imageprocessor/targetsize.h"

// A 24-megapixel photo brought down to the default target of 1200 x 900 (fits to 1200 x 800).
static void BM_Resize6000x4000Into1200x900(benchmark::State& state)
{
    StoreTargetSize(1200, 900);
    // The pixels may start uninitialised because the loop below writes every one of them.
    auto source = std::make_unique<Bitmap>(6000, 4000, Bitmap::Uninitialised{});
    uint32_t seed = 1;
    for (std::size_t i = 0; i < source->pixelCount(); ++i) {
        // Unsigned arithmetic wraps at 32 bits, and the fixed seed gives the same noise in each
        // run. The shift drops the weak low bits and leaves the top byte zero.
        seed = seed * 1664525u + 1013904223u;
        source->pixels()[i] = seed >> 8;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Resize takes ownership of its input, so each round needs a new copy, made untimed.
        BitmapPtr b = CopyBitmap(*source);
        state.ResumeTiming();
        BitmapPtr out = Resize(std::move(b));
        benchmark::DoNotOptimize(out->pixels());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source->pixelCount()));
}
BENCHMARK(BM_Resize6000x4000Into1200x900)->Unit(benchmark::kMillisecond);
