// SPDX-License-Identifier: MIT
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "imageprocessor/bitmap.h"
#include "imageprocessor/imageprocessor.h"
#include "imageprocessor/parallel.h"
#include "imageprocessor/picturecache.h"
#include "imageprocessor/targetsize.h"
#include "jpg/jpegwriter.h"

namespace {

// A 24-megapixel camera-sized JPEG, written once per run and removed at the end.
class SourcePicture {
public:
    SourcePicture(const char* name, int32_t w, int32_t h)
        : path_((std::filesystem::temp_directory_path() /
                 ("fotocull-render-bench-" + std::string(name) + "-" + std::to_string(::getpid()) +
                  ".jpg"))
                    .string())
    {
        Bitmap b(w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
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

// 4:3.
const std::string& Source()
{
    static SourcePicture picture("4x3", 5664, 4248);
    return picture.path();
}

// 3:2, 6000 x 4000.
const std::string& Source3x2()
{
    static SourcePicture picture("3x2", 6000, 4000);
    return picture.path();
}

// An edit of the current picture, its decode cached: from the command until the engine answers
// the new bitmap. prepare puts the history where the command starts from (outside the timing);
// the argument caps the threads (1 for the one-thread figure, 0 for the machine's default).
template <typename Prepare, typename Command>
void Edit(benchmark::State& state, Prepare prepare, Command command)
{
    SetMaxThreads(static_cast<int32_t>(state.range(0)));
    const std::string& path = Source3x2();
    StoreTargetSize(1200, 900);
    pictureCache = std::make_unique<PictureCache>();
    ImageProcessor engine(nullptr);
    auto t = engine.TransformationsFor(path);
    engine.pics[1] = std::make_unique<Pic>(path, engine.Render(path, *t), 0); // decodes once
    for (auto _ : state) {
        state.PauseTiming();
        t->UndoAll();
        prepare(*t);
        state.ResumeTiming();
        command(engine);
        benchmark::DoNotOptimize(engine.CurrentBitmap());
    }
    SetMaxThreads(0);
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

// The horizon lined up by 0.05.
static void BM_EditLineUp6000x4000(benchmark::State& state)
{
    Edit(
        state, [](Transformations&) {}, [](ImageProcessor& e) { e.RotateBy(0.05); });
}
BENCHMARK(BM_EditLineUp6000x4000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Then a crop to its middle 80 %.
static void BM_EditCropAfterLineUp6000x4000(benchmark::State& state)
{
    Edit(
        state, [](Transformations& t) { t.RotateBy(0.05); },
        [](ImageProcessor& e) { e.Crop(0.1, 0.1, 0.9, 0.9); });
}
BENCHMARK(BM_EditCropAfterLineUp6000x4000)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
