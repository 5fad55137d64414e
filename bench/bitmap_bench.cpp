// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include "imageprocessor/bitmap.h"

// Times CopyBitmap on one 6000 x 4000 bitmap that is built once, before the timed loop.
static void BM_CopyBitmap24MP(benchmark::State& state)
{
    auto b = SolidBitmap(6000, 4000);
    for (auto _ : state)
        benchmark::DoNotOptimize(CopyBitmap(*b));
}
BENCHMARK(BM_CopyBitmap24MP)->Unit(benchmark::kMillisecond);
