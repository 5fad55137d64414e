// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>

#include "benchengine.h"
#include "config.h"
#include "imageprocessor/imageprocessor.h"
#include "imageprocessor/targetsize.h"

namespace {

constexpr int kFolderSize = 100;
const std::filesystem::path kFolder = "/tmp/fotocull-bench-folder-100";

// Photo-like content that JPEG cannot squeeze to nothing, so decoding costs what a photo costs.
QImage MakePhoto(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const unsigned noise = (static_cast<unsigned>(x) * 73856093u) ^
                                   (static_cast<unsigned>(y) * 19349663u) ^ (seed * 83492791u);
            line[x] =
                qRgb((x / 7 + seed * 11) & 255, (y / 5) & 255, ((x ^ y) + (noise >> 27)) & 255);
        }
    }
    return image;
}

// 100 JPEGs of 12 to 24 megapixels at 3:2, written once (four at a time) and kept for later runs;
// a marker file says the folder is complete.
std::vector<std::string> Folder()
{
    std::vector<std::string> paths;
    for (int i = 0; i < kFolderSize; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "img%03d.jpg", i);
        paths.push_back((kFolder / name).string());
    }
    const auto marker = kFolder / "complete";
    if (std::filesystem::exists(marker))
        return paths;
    std::filesystem::create_directories(kFolder);
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            for (int i = next++; i < kFolderSize; i = next++) {
                const int w = 4243 + (6000 - 4243) * i / (kFolderSize - 1);
                const int h = w * 2 / 3;
                const std::string part = paths[static_cast<std::size_t>(i)] + ".part";
                if (!MakePhoto(w, h, i).save(QString::fromStdString(part), "JPEG", 90))
                    failed = true;
                else
                    std::filesystem::rename(part, paths[static_cast<std::size_t>(i)]);
            }
        });
    for (auto& w : writers)
        w.join();
    if (failed)
        return {};
    std::FILE* f = std::fopen(marker.c_str(), "w");
    if (f != nullptr)
        std::fclose(f);
    return paths;
}

// The engine's diagnostic lines would bury the results: standard output goes to /dev/null
// while a benchmark runs.
class QuietStdout {
public:
    QuietStdout()
    {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

} // namespace

// Start, then a GetThumb per file until every thumbnail has arrived. Like the list, it keeps no
// more requests outstanding than the thumbnail queue holds, so none is cut from it.
static void BM_FolderThumbnails(benchmark::State& state)
{
    const auto paths = Folder();
    if (paths.empty()) {
        state.SkipWithError("cannot write the benchmark folder");
        return;
    }
    QuietStdout quiet;
    const std::size_t window = config::queuedThumbJobs;
    for (auto _ : state) {
        Engine engine;
        std::size_t asked = 0;
        bool ok = true;
        while (engine.ip.thumbs.size() < paths.size() && ok) {
            for (; asked < paths.size() && asked - engine.ip.thumbs.size() < window; ++asked)
                engine.ip.GetThumb(paths[asked]);
            const int before = engine.arrived;
            ok = PumpUntil([&] { return engine.arrived > before; });
        }
        if (!ok) {
            state.SkipWithError("thumbnails did not arrive");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFolderSize);
}
BENCHMARK(BM_FolderThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The selection moves by one row with both neighbours prepared: nothing is rendered, one
// picture is released, one job posted. Between moves (not timed) the new neighbour is prepared.
static void BM_MoveSelectionOneRow(benchmark::State& state)
{
    auto paths = Folder();
    if (paths.empty()) {
        state.SkipWithError("cannot write the benchmark folder");
        return;
    }
    paths.resize(12);
    QuietStdout quiet;
    Engine engine;
    auto prepared = [&] { return engine.ip.pics[0] && engine.ip.pics[2]; };
    int cur = 1;
    int step = 1;
    const int last = static_cast<int>(paths.size()) - 1;
    auto at = [&](int i) { return paths[static_cast<std::size_t>(i)]; };
    engine.ip.Prepare(paths[0], paths[1], paths[2]);
    if (!PumpUntil(prepared)) {
        state.SkipWithError("neighbours were not prepared");
        return;
    }
    for (auto _ : state) {
        if (cur + step == 0 || cur + step == last)
            step = -step; // walk back at either end of the folder
        cur += step;
        benchmark::DoNotOptimize(engine.ip.Prepare(at(cur - 1), at(cur), at(cur + 1)));
        state.PauseTiming();
        const bool ok = PumpUntil(prepared);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("neighbour was not prepared");
            break;
        }
    }
}
BENCHMARK(BM_MoveSelectionOneRow)->Unit(benchmark::kMicrosecond)->Iterations(40);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
