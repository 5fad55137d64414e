// SPDX-License-Identifier: MIT
#include <numbers>

#include <benchmark/benchmark.h>

#include "imageprocessor/bitmap.h"
#include "imageprocessor/parallel.h"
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

// A line-up with three quarter turns folded in: each output row walks a source column.
const double foldedAngle = -0.05 + 3 * std::numbers::pi / 2;

// The argument caps the threads: 1 for the one-thread figures, 0 for the machine's default.
// Both steps release their input, so each round gets a fresh copy outside the timing.
template <BitmapPtr (*Step)(BitmapPtr, double)>
void Rotation(benchmark::State& state, double angle)
{
    SetMaxThreads(static_cast<int32_t>(state.range(0)));
    const auto source = Picture();
    for (auto _ : state) {
        state.PauseTiming();
        auto b = CopyBitmap(*source);
        state.ResumeTiming();
        benchmark::DoNotOptimize(Step(std::move(b), angle));
    }
    SetMaxThreads(0);
}

void BM_RotateBitmap24MP(benchmark::State& state)
{
    Rotation<RotateBitmap>(state, 0.05);
}
BENCHMARK(BM_RotateBitmap24MP)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RotateBitmapFolded24MP(benchmark::State& state)
{
    Rotation<RotateBitmap>(state, foldedAngle);
}
BENCHMARK(BM_RotateBitmapFolded24MP)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference walk, for the before figure.
void BM_RotateBitmapPlain24MP(benchmark::State& state)
{
    Rotation<RotateBitmapPlain>(state, 0.05);
}
BENCHMARK(BM_RotateBitmapPlain24MP)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RotateBitmapPlainFolded24MP(benchmark::State& state)
{
    Rotation<RotateBitmapPlain>(state, foldedAngle);
}
BENCHMARK(BM_RotateBitmapPlainFolded24MP)->Arg(1)->Unit(benchmark::kMillisecond);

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
