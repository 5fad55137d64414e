// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "imageprocessor/bitmap.h"

// Times CopyBitmap on one 6000 x 4000 bitmap that is built once, before the timed loop.
static void BM_CopyBitmap24MP(benchmark::State& state)
{
    auto b = SolidBitmap(6000, 4000);
    for (auto _ : state)
        benchmark::DoNotOptimize(CopyBitmap(*b));
}
BENCHMARK(BM_CopyBitmap24MP)->Unit(benchmark::kMillisecond);

// A fresh 96 MB bitmap written once and released, as a decode fills one.
static void BM_NewBitmapWrittenOnce24MP(benchmark::State& state)
{
    for (auto _ : state) {
        Bitmap b(6000, 4000, Bitmap::Uninitialised{});
        std::fill_n(b.pixels(), b.pixelCount(), 0x00808080u);
        benchmark::DoNotOptimize(b.pixels());
    }
}
BENCHMARK(BM_NewBitmapWrittenOnce24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// What GetBitmap adds to a cached picture: a bitmap sharing its pixels.
static void BM_Share24MP(benchmark::State& state)
{
    const BitmapPtr b = SolidBitmap(6000, 4000);
    for (auto _ : state) {
        BitmapPtr s = std::as_const(*b).Share();
        benchmark::DoNotOptimize(s.get());
    }
}
BENCHMARK(BM_Share24MP);

// The size of a rendered picture, made and released over and over as renders and prepares do.
static void BM_NewBitmapWrittenOnce1200x900(benchmark::State& state)
{
    for (auto _ : state) {
        Bitmap b(1200, 900, Bitmap::Uninitialised{});
        std::fill_n(b.pixels(), b.pixelCount(), 0x00808080u);
        benchmark::DoNotOptimize(b.pixels());
    }
}
BENCHMARK(BM_NewBitmapWrittenOnce1200x900)->Unit(benchmark::kMicrosecond)->UseRealTime();
