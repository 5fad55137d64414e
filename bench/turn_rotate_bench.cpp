// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include "imageprocessor/bitmap.h"
#include "imageprocessor/rotate.h"
#include "imageprocessor/turn.h"

namespace {

// A 24-megapixel picture with varied pixels, so the blend does real work.
BitmapPtr Picture()
{
    auto b = std::make_unique<Bitmap>(6000, 4000, Bitmap::Uninitialised{});
    uint32_t* p = b->pixels();
    for (int32_t y = 0; y < b->height(); ++y)
        for (int32_t x = 0; x < b->width(); ++x)
            *p++ = static_cast<uint32_t>(x * 7 + y * 13) * 0x010305u;
    return b;
}

// Both steps release their input, so each round gets a fresh copy outside the timing.
void BM_RotateBitmap24MP(benchmark::State& state)
{
    const auto source = Picture();
    for (auto _ : state) {
        state.PauseTiming();
        auto b = CopyBitmap(*source);
        state.ResumeTiming();
        benchmark::DoNotOptimize(RotateBitmap(std::move(b), 0.05));
    }
}
BENCHMARK(BM_RotateBitmap24MP)->Unit(benchmark::kMillisecond);

void BM_TurnBitmap24MP(benchmark::State& state)
{
    const auto source = Picture();
    for (auto _ : state) {
        state.PauseTiming();
        auto b = CopyBitmap(*source);
        state.ResumeTiming();
        benchmark::DoNotOptimize(TurnBitmap(std::move(b), 1));
    }
}
BENCHMARK(BM_TurnBitmap24MP)->Unit(benchmark::kMillisecond);

} // namespace
