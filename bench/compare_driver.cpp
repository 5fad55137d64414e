// SPDX-License-Identifier: MIT
// One measurement of the engine per call, for bench/compare.sh, which runs the other tools
// between our calls. Prints "<milliseconds> <peak resident kB>" on one line; the time covers
// only the work named, measured with steady_clock, never the process start-up or the setup.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include "benchengine.h"
#include "config.h"
#include "imageprocessor/bitmap.h"
#include "imageprocessor/imageprocessor.h"
#include "imageprocessor/parallel.h"
#include "imageprocessor/picturecache.h"
#include "imageprocessor/resize.h"
#include "imageprocessor/rotate.h"
#include "imageprocessor/targetsize.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long PeakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The engine's diagnostic lines go to /dev/null; the result goes to the real standard output.
int resultFd = -1;

void QuietEngine()
{
    std::fflush(stdout);
    resultFd = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
}

void Report(double ms)
{
    const std::string line = std::to_string(ms) + " " + std::to_string(PeakKb()) + "\n";
    if (write(resultFd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        std::exit(1);
}

[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "compare_driver: %s\n", why.c_str());
    std::exit(1);
}

// Loads Qt's JPEG plug-in, which the window has loaded long before any measured decode.
void WarmUpReader()
{
    QImage tiny(16, 16, QImage::Format_RGB32);
    tiny.fill(0x808080);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    tiny.save(&buffer, "JPEG", 90);
    if (QImage::fromData(data, "JPEG").isNull())
        Fail("Qt cannot read JPEG");
}

// Lets the engine's timer tick until done holds.
void PumpOrFail(const std::function<bool()>& done)
{
    if (!PumpUntil(done))
        Fail("the engine did not answer within 5 minutes");
}

std::vector<std::string> JpegsIn(const std::string& folder)
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".jpg")
            paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    if (paths.empty())
        Fail("no .jpg in " + folder);
    return paths;
}

BitmapPtr Decoded(const std::string& path)
{
    pictureCache = std::make_unique<PictureCache>();
    BitmapPtr b = GetBitmap(path);
    pictureCache.reset(); // the step measured gets the memory a window would have free
    return b;
}

// GetBitmap of each file in turn, the cache fresh; the sum of the decodes.
void Decode(const std::vector<std::string>& paths)
{
    double total = 0;
    for (const auto& path : paths) {
        pictureCache = std::make_unique<PictureCache>();
        const auto start = Clock::now();
        BitmapPtr b = GetBitmap(path);
        total += MsSince(start);
        if (b->width() == 100 && b->height() == 100)
            Fail("cannot decode " + path);
    }
    Report(total);
}

// What the window does when it shows an unprepared picture with no neighbours.
void Render(const std::string& path, int32_t width, int32_t height)
{
    StoreTargetSize(width, height);
    pictureCache = std::make_unique<PictureCache>();
    ImageProcessor engine(nullptr);
    const auto start = Clock::now();
    const Bitmap* shown = engine.Prepare("", path, "");
    Report(MsSince(start));
    if (shown == nullptr)
        Fail("no render");
}

// An edit of the current picture, whose decode is cached: the line-up alone, or the crop to
// the middle 80 % after that line-up; from the command until the engine answers.
void Edit(const std::string& path, const std::string& which)
{
    StoreTargetSize(1200, 900);
    pictureCache = std::make_unique<PictureCache>();
    ImageProcessor engine(nullptr);
    engine.Prepare("", path, "");
    double ms = 0;
    if (which == "lineup") {
        const auto start = Clock::now();
        engine.RotateBy(0.05);
        const Bitmap* answer = engine.CurrentBitmap();
        ms = MsSince(start);
        if (answer == nullptr)
            Fail("no answer");
    } else if (which == "crop") {
        engine.RotateBy(0.05);
        const auto start = Clock::now();
        const Bitmap* answer = engine.Crop(0.1, 0.1, 0.9, 0.9);
        ms = MsSince(start);
        if (answer == nullptr)
            Fail("no answer");
    } else {
        Fail("edit takes lineup or crop");
    }
    Report(ms);
}

void Rotate(const std::string& path, double angle)
{
    BitmapPtr b = Decoded(path);
    const auto start = Clock::now();
    b = RotateBitmap(std::move(b), angle);
    Report(MsSince(start));
}

void ResizeInto(const std::string& path, int32_t width, int32_t height)
{
    StoreTargetSize(width, height);
    BitmapPtr b = Decoded(path);
    const auto start = Clock::now();
    b = Resize(std::move(b));
    Report(MsSince(start));
    if (b->width() != width && b->height() != height)
        Fail("Resize answered another size");
}

// One pass reading every byte of the decoded bitmap, as the floor for a step that must read it.
void ReadPass(const std::string& path)
{
    const BitmapPtr b = Decoded(path);
    const auto* words = reinterpret_cast<const uint64_t*>(b->bytes());
    const std::size_t n = b->byteCount() / 8;
    const auto start = Clock::now();
    uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += words[i];
        s1 += words[i + 1];
        s2 += words[i + 2];
        s3 += words[i + 3];
    }
    for (; i < n; ++i)
        s0 += words[i];
    const double ms = MsSince(start);
    volatile uint64_t sink = s0 + s1 + s2 + s3;
    (void)sink;
    Report(ms);
}

// Turn right, line-up -0.05, crop to the middle 80 %, fit 1200 x 900, auto levels, one gamma
// step up, save at the program's quality: the render from a fresh cache, then the save.
void RenderSave(const std::string& path, const std::string& out)
{
    StoreTargetSize(1200, 900);
    pictureCache = std::make_unique<PictureCache>();
    ImageProcessor engine(nullptr);
    auto t = engine.TransformationsFor(path);
    t->Rotate90(3);
    t->RotateBy(-0.05);
    t->Crop(0.1, 0.1, 0.9, 0.9);
    t->AutoLevels();
    t->ChangeGamma(0.0625);
    std::string src;
    const auto start = Clock::now();
    engine.Prepare("", path, "");
    const bool saved = engine.Save(out, src);
    Report(MsSince(start));
    if (!saved)
        Fail("cannot save " + out);
}

// Writes the bitmap as a binary PPM, so cjpeg compresses the very pixels the engine saves.
void WritePpm(const Bitmap& b, const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        Fail("cannot write " + path);
    std::fprintf(f, "P6\n%d %d\n255\n", b.width(), b.height());
    std::vector<uint8_t> row(static_cast<std::size_t>(b.width()) * 3);
    for (int32_t y = 0; y < b.height(); ++y) {
        for (int32_t x = 0; x < b.width(); ++x) {
            const uint32_t p = b.at(x, y);
            row[x * 3] = static_cast<uint8_t>(p >> 16);
            row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(p);
        }
        if (std::fwrite(row.data(), 1, row.size(), f) != row.size())
            Fail("cannot write " + path);
    }
    if (std::fclose(f) != 0)
        Fail("cannot write " + path);
}

// The save of a 1200 x 900 render (a 4:3 crop of path); the median of 9 saves in a row.
void Save(const std::string& path, const std::string& out, const std::string& ppm)
{
    StoreTargetSize(1200, 900);
    pictureCache = std::make_unique<PictureCache>();
    ImageProcessor engine(nullptr);
    engine.Prepare("", path, "");
    const Bitmap* cur = engine.CurrentBitmap();
    if (cur == nullptr)
        Fail("no render");
    const double side = (1.0 - 4.0 / 3.0 * cur->height() / cur->width()) / 2;
    if (side > 0)
        cur = engine.Crop(side, 0, 1 - side, 1);
    if (cur->width() != 1200 || cur->height() != 900)
        Fail("the render is " + std::to_string(cur->width()) + " x " +
             std::to_string(cur->height()) + ", not 1200 x 900");
    if (!ppm.empty())
        WritePpm(*cur, ppm);
    std::vector<double> times;
    std::string src;
    for (int i = 0; i < 9; ++i) {
        const auto start = Clock::now();
        const bool saved = engine.Save(out, src);
        times.push_back(MsSince(start));
        if (!saved)
            Fail("cannot save " + out);
    }
    std::sort(times.begin(), times.end());
    Report(times[times.size() / 2]);
}

// Start, then a GetThumb per file, never more outstanding than the thumbnail queue holds (as
// the list asks), until every thumbnail has arrived.
void Thumbs(const std::string& folder)
{
    const auto paths = JpegsIn(folder);
    const std::size_t window = config::queuedThumbJobs;
    const auto start = Clock::now();
    double ms;
    {
        Engine engine;
        std::size_t asked = 0;
        while (engine.ip.thumbs.size() < paths.size()) {
            for (; asked < paths.size() && asked - engine.ip.thumbs.size() < window; ++asked)
                engine.ip.GetThumb(paths[asked]);
            const int before = engine.arrived;
            PumpOrFail([&] { return engine.arrived > before; });
        }
        ms = MsSince(start);
    }
    Report(ms);
}

// The selection moves one row with both neighbours prepared; between moves (not timed) the
// new neighbour is prepared. The median of the moves.
void Move(const std::string& folder)
{
    auto paths = JpegsIn(folder);
    if (paths.size() < 4)
        Fail("move needs 4 pictures");
    paths.resize(std::min<std::size_t>(paths.size(), 8));
    Engine engine;
    auto prepared = [&] { return engine.ip.pics[0] && engine.ip.pics[2]; };
    const int last = static_cast<int>(paths.size()) - 1;
    auto at = [&](int i) { return paths[static_cast<std::size_t>(i)]; };
    engine.ip.Prepare(at(0), at(1), at(2));
    PumpOrFail(prepared);
    std::vector<double> times;
    int cur = 1;
    int step = 1;
    for (int i = 0; i < 15; ++i) {
        if (cur + step == 0 || cur + step == last)
            step = -step;
        cur += step;
        const auto start = Clock::now();
        engine.ip.Prepare(at(cur - 1), at(cur), at(cur + 1));
        times.push_back(MsSince(start));
        PumpOrFail(prepared);
    }
    std::sort(times.begin(), times.end());
    Report(times[times.size() / 2]);
}

int32_t Int(const char* text)
{
    return static_cast<int32_t>(std::stol(text));
}

[[noreturn]] void Usage()
{
    std::fputs("usage: compare_driver [--threads N] WHAT ARGS\n"
               "  decode FILE...            GetBitmap of each file (the sum)\n"
               "  render FILE W H           Prepare of an unedited picture\n"
               "  edit FILE lineup|crop     RotateBy(0.05), or Crop to 80 % after it\n"
               "  rotate FILE ANGLE [Q]     RotateBitmap by ANGLE + Q quarter turns\n"
               "  resize FILE W H           Resize into W x H\n"
               "  readpass FILE             one read pass over the decoded bitmap\n"
               "  rendersave FILE OUT       render with edits, then Save\n"
               "  save FILE OUT [PPM]       Save of a 1200 x 900 render\n"
               "  thumbs FOLDER             thumbnails of every .jpg by the workers\n"
               "  move FOLDER               a selection move with neighbours prepared\n",
               stderr);
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--threads") {
        SetMaxThreads(Int(args[1].c_str()));
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() < 2)
        Usage();
    QuietEngine();
    WarmUpReader();
    const std::string& what = args[0];
    const auto n = args.size();
    try {
        if (what == "decode")
            Decode({args.begin() + 1, args.end()});
        else if (what == "render" && n == 4)
            Render(args[1], Int(args[2].c_str()), Int(args[3].c_str()));
        else if (what == "edit" && n == 3)
            Edit(args[1], args[2]);
        else if (what == "rotate" && (n == 3 || n == 4))
            Rotate(args[1],
                   std::stod(args[2]) + (n == 4 ? Int(args[3].c_str()) : 0) * std::numbers::pi / 2);
        else if (what == "resize" && n == 4)
            ResizeInto(args[1], Int(args[2].c_str()), Int(args[3].c_str()));
        else if (what == "readpass" && n == 2)
            ReadPass(args[1]);
        else if (what == "rendersave" && n == 3)
            RenderSave(args[1], args[2]);
        else if (what == "save" && (n == 3 || n == 4))
            Save(args[1], args[2], n == 4 ? args[3] : "");
        else if (what == "thumbs" && n == 2)
            Thumbs(args[1]);
        else if (what == "move" && n == 2)
            Move(args[1]);
        else
            Usage();
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    return 0;
}
