// SPDX-License-Identifier: MIT
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "imageprocessor/bitmap.h"
#include "imageprocessor/imageprocessor.h"
#include "imageprocessor/picturecache.h"
#include "imageprocessor/targetsize.h"
#include "jpg/jpegwriter.h"

namespace {

// A 24-megapixel 4:3 camera-sized JPEG, written once per run and removed at the end.
class SourcePicture {
public:
    // The process id in the name keeps two simultaneous runs from writing or removing each other's
    // file.
    SourcePicture()
        : path_((std::filesystem::temp_directory_path() /
                 ("fotocull-render-bench-" + std::to_string(::getpid()) + ".jpg"))
                    .string())
    {
        // 5664 * 4248 is 24060672 pixels, and 5664 / 4248 is exactly 4:3.
        constexpr int32_t w = 5664, h = 4248;
        Bitmap b(w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // The gradient adds 0..149 and the pattern 0..15, so red stays within 40..204.
                // Green reaches at most 186 and blue 176, so no channel spills into its neighbour
                // when they are packed.
                const uint32_t r = 40 + (x * 150 / w) + ((x ^ y) & 15);
                const uint32_t g = 60 + (y * 120 / h) + ((x * y) & 7);
                const uint32_t bl = 80 + ((x + y) % 97);
                b.at(x, y) = r << 16 | g << 8 | bl;
            }
        JpegWriter().Write(b, path_, 90);
    }
    ~SourcePicture() { std::filesystem::remove(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const std::string& Source()
{
    // Built on the first call and shared by the benchmarks here; its destructor removes the file
    // at normal program exit.
    static SourcePicture picture;
    return picture.path();
}

} // namespace

// Decode, half turn, rotation by 0.05, crop, downscale into 1200 x 900, automatic levels.
static void BM_RenderWhole24MP(benchmark::State& state)
{
    const std::string& path = Source();
    StoreTargetSize(1200, 900);
    ImageProcessor engine(nullptr);
    auto t = engine.TransformationsFor(path);
    t->Rotate90(2);
    t->RotateBy(0.05);
    t->Crop(0.05, 0.05, 0.95, 0.95);
    t->AutoLevels();
    for (auto _ : state) {
        state.PauseTiming();
        // Replacing the process-wide cache drops the picture decoded in the previous round, and
        // doing it while paused keeps that release out of the result.
        pictureCache = std::make_unique<PictureCache>(); // decode again every time
        engine.levelsState.reset();                      // and take no shortcut
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine.Render(path, *t));
    }
}
// Wall-clock time is reported, because CPU time of the calling thread would miss work done on
// other threads.
BENCHMARK(BM_RenderWhole24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_Save1200x900(benchmark::State& state)
{
    const std::string& path = Source();
    StoreTargetSize(1200, 900);
    // Starts with an empty cache, whatever an earlier benchmark left in it.
    pictureCache = std::make_unique<PictureCache>();
    ImageProcessor engine(nullptr);
    auto t = engine.TransformationsFor(path);
    t->AutoLevels();
    // Slot 1 is the current picture, between the neighbours in 0 and 2. It is filled by hand so
    // that no neighbour is being prepared while saving is timed.
    engine.pics[1] = std::make_unique<Pic>(path, engine.Render(path, *t), 0);
    // The 4:3 source should fill the target exactly, as 5664 / 1200 and 4248 / 900 are both 4.72.
    // Any other size would make the benchmark's name untrue.
    if (engine.CurrentBitmap()->width() != 1200 || engine.CurrentBitmap()->height() != 900) {
        state.SkipWithError("the render is not 1200 x 900");
        return;
    }
    // A name of its own keeps the shared source intact; each round writes to the same output,
    // which is removed once at the end.
    const std::string out = path + ".out.jpg";
    std::string src;
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.Save(out, src));
    std::filesystem::remove(out);
}
BENCHMARK(BM_Save1200x900)->Unit(benchmark::kMillisecond);
