// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "imageprocessor/bitmap.h"
#include "imageprocessor/parallel.h"
#include "imageprocessor/resize.h"
#include "imageprocessor/simd.h"
#include "imageprocessor/targetsize.h"

#pragma GCC diagnostic ignored "-Wpsabi"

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

using U64x4 = uint64_t __attribute__((vector_size(32)));

// Whole vectors, four at a time, so the loop waits on memory and on nothing else.
FOTOCULL_CLONES
uint64_t SumBytes(const uint8_t* p, std::size_t n)
{
    U64x4 s0{}, s1{}, s2{}, s3{};
    std::size_t i = 0;
    for (; i + 4 * sizeof s0 <= n; i += 4 * sizeof s0) {
        U64x4 v0, v1, v2, v3;
        std::memcpy(&v0, p + i, sizeof v0);
        std::memcpy(&v1, p + i + sizeof v0, sizeof v1);
        std::memcpy(&v2, p + i + 2 * sizeof v0, sizeof v2);
        std::memcpy(&v3, p + i + 3 * sizeof v0, sizeof v3);
        s0 += v0;
        s1 += v1;
        s2 += v2;
        s3 += v3;
    }
    const U64x4 s = s0 + s1 + s2 + s3;
    uint64_t total = s[0] + s[1] + s[2] + s[3];
    for (; i < n; ++i)
        total += p[i];
    return total;
}

} // namespace

// What the downscale is held against: one plain read of every byte of the same source.
static void BM_ReadPass6000x4000(benchmark::State& state)
{
    const Bitmap& source = Source6000x4000();
    for (auto _ : state) {
        const uint64_t sum = SumBytes(source.bytes(), source.byteCount());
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

// What Resize's own figure holds beside its pixel work: releasing its fresh 96 MB input.
static void BM_Release6000x4000(benchmark::State& state)
{
    const Bitmap& source = Source6000x4000();
    for (auto _ : state) {
        state.PauseTiming();
        BitmapPtr b = CopyBitmap(source);
        state.ResumeTiming();
        b.reset();
    }
}
BENCHMARK(BM_Release6000x4000)->Unit(benchmark::kMillisecond);
