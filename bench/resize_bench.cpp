// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <cstdint>

#include "imageprocessor/bitmap.h"
#include "imageprocessor/parallel.h"
#include "imageprocessor/resize.h"
#include "imageprocessor/simd.h"
#include "imageprocessor/targetsize.h"

namespace {

// Photographic sizes carry noise, not flat colour: every byte differs from its neighbours.
const Bitmap& Source6000x4000()
{
    static const BitmapPtr source = [] {
        auto b = std::make_unique<Bitmap>(6000, 4000, Bitmap::Uninitialised{});
        uint32_t seed = 1;
        for (std::size_t i = 0; i < b->pixelCount(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            b->pixels()[i] = seed >> 8;
        }
        return b;
    }();
    return *source;
}

FOTOCULL_CLONES
uint64_t SumWords(const uint64_t* p, std::size_t n)
{
    uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += p[i];
    return sum;
}

} // namespace

// What the downscale is held against: one plain read of every byte of the same source.
static void BM_ReadPass6000x4000(benchmark::State& state)
{
    const Bitmap& source = Source6000x4000();
    for (auto _ : state) {
        const uint64_t sum =
            SumWords(reinterpret_cast<const uint64_t*>(source.bytes()), source.byteCount() / 8);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.byteCount()));
}
BENCHMARK(BM_ReadPass6000x4000)->Unit(benchmark::kMillisecond);

// A 24-megapixel photo brought down to the default target of 1200 x 900 (fits to 1200 x 800),
// with the release of its input.
static void BM_Resize6000x4000Into1200x900(benchmark::State& state)
{
    SetMaxThreads(1);
    StoreTargetSize(1200, 900);
    const Bitmap& source = Source6000x4000();
    for (auto _ : state) {
        state.PauseTiming();
        BitmapPtr b = CopyBitmap(source);
        state.ResumeTiming();
        BitmapPtr out = Resize(std::move(b));
        benchmark::DoNotOptimize(out->pixels());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.pixelCount()));
}
BENCHMARK(BM_Resize6000x4000Into1200x900)->Unit(benchmark::kMillisecond);

// The pixel work alone, on a source that stays alive.
static void BM_AreaAverage6000x4000Into(benchmark::State& state)
{
    SetMaxThreads(1);
    const Bitmap& source = Source6000x4000();
    Bitmap out(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    for (auto _ : state) {
        AreaAverage(source.bytes(), source.width(), source.height(), out);
        benchmark::DoNotOptimize(out.pixels());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.pixelCount()));
}
// The render's fit, a fit of ratio just above 6 and a thumbnail.
BENCHMARK(BM_AreaAverage6000x4000Into)
    ->Args({1200, 800})
    ->Args({997, 664})
    ->Args({160, 106})
    ->Unit(benchmark::kMillisecond);

static void BM_TmpRelease(benchmark::State& state)
{
    const Bitmap& source = Source6000x4000();
    for (auto _ : state) {
        state.PauseTiming();
        BitmapPtr b = CopyBitmap(source);
        state.ResumeTiming();
        b.reset();
    }
}
BENCHMARK(BM_TmpRelease)->Unit(benchmark::kMillisecond);
