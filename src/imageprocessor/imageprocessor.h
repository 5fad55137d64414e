// SPDX-License-Identifier: MIT
#pragma once
// The image engine's face. The window owns exactly one and calls it on the GUI thread only;
// every call is synchronous. The engine calls back only through thumbReady, on the GUI thread.
// Bitmaps it answers stay the engine's: valid until the slot or cache entry holding them changes.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "imageprocessor/bitmap.h"
#include "imageprocessor/jobs.h"
#include "imageprocessor/messages.h"
#include "imageprocessor/picturecache.h"
#include "imageprocessor/state.h"
#include "imageprocessor/transformations.h"
#include "jpg/jpegwriter.h"
#include "platform/mailbox.h"

class QTimer;

class ImageProcessor {
public:
    using ThumbReady = std::function<void(const std::string& path)>;

    // Stores the callback (may be empty) and creates the JPEG writer; starts nothing.
    explicit ImageProcessor(ThumbReady thumbReady);
    virtual ~ImageProcessor();
    ImageProcessor(const ImageProcessor&) = delete;
    ImageProcessor& operator=(const ImageProcessor&) = delete;

    // Fields, in order. Touched by the GUI thread only.
    std::string levelsName;             // path of the cached render before levels
    std::unique_ptr<State> levelsState; // the State it was made from, with its crop
    BitmapPtr levelsBmp;                // the render before levels and gamma
    std::map<std::string, std::unique_ptr<Pic>> thumbs;
    int32_t thumbClock = 0;
    std::vector<mbox::Tid> workers;
    std::unique_ptr<QTimer> timer;
    ThumbReady thumbReady;
    std::set<mbox::Tid> deadWorkers;
    std::array<std::unique_ptr<Pic>, 3> pics; // previous, current, next
    std::array<std::string, 3> names;         // as last given to Prepare; "" for none
    std::unique_ptr<JpegWriter> writer;
    std::map<std::string, std::shared_ptr<Transformations>> transforms;
    std::map<std::string, std::string> dates;

    // Operations, in slot order. An empty path stands for an absent neighbour.
    virtual bool SetTargetSize(int32_t width, int32_t height);
    virtual const Bitmap* GetThumb(const std::string& path);
    virtual void Start();
    virtual void PostJob(JobPtr job);
    virtual void Stop();
    virtual const Bitmap* Prepare(const std::string& prev, const std::string& cur,
                                  const std::string& next);
    virtual void PrefetchThumb(const std::string& path);
    virtual bool Save(const std::string& outPath, std::string& srcPath);
    virtual const Bitmap* CurrentBitmap() const;
    virtual std::string CurrentName() const;
    virtual bool TurnLeft();
    virtual bool TurnRight();
    virtual bool Undo();
    virtual bool UndoAll();
    virtual bool RotateBy(double angle);
    virtual const Bitmap* Crop(double x0, double y0, double x1, double y1);
    virtual std::string DateOf(const std::string& path);
    virtual bool AutoLevels();
    virtual bool ChangeGamma(double step);

    std::shared_ptr<Transformations> TransformationsFor(const std::string& path);
    // A new bitmap of path rendered through the top State of t at the target size.
    BitmapPtr Render(const std::string& path, Transformations& t);
    BitmapPtr ApplyTurns(BitmapPtr b, const Transformations& t);
    bool ModifyCurrent(const std::function<void(Transformations&)>& edit);

    void OnTimer();
    void OnLinkTerminated(const mbox::LinkTerminated& notice);
    void GotThumb(ThumbCreated& m);
    void GotPrepared(Prepared& m);

private:
    Pic* Current() const; // the current slot when it holds a bitmap, else null
};

// The function each worker thread runs.
void WorkerMain(mbox::Tid owner);

class Worker {
public:
    explicit Worker(mbox::Tid owner);
    virtual ~Worker();
    virtual void Run();
    void OnHaveWork(const HaveWork&);

    mbox::Tid owner;
};
