// SPDX-License-Identifier: MIT
#include <cmath>
#include <stdexcept>

#include <QTimer>

#include "config.h"
#include "imageprocessor/imageprocessor.h"
#include "imageprocessor/levels.h"
#include "imageprocessor/parallel.h"
#include "imageprocessor/resize.h"
#include "imageprocessor/rotate.h"
#include "imageprocessor/turn.h"
#include "platform/guard.h"

namespace {
// A worker leaves angles this close to zero alone: they are rounding left over from a line-up.
constexpr double kMinWorkerAngle = 0.0001;
} // namespace

// Runs on the thread whose mailbox collects the workers' messages: self is handed to each worker
// as its owner. A second call returns at once while workers is filled, so no second set of threads
// is spawned.
void ImageProcessor::Start()
{
    if (!workers.empty())
        return;
    // Made before the spawn, because a worker takes its jobs from labourDept on its own thread.
    labourDept = std::make_unique<LabourDept>();
    pictureCache = std::make_unique<PictureCache>();
    const mbox::Tid self = mbox::ThisTid();
    // The link makes a worker's end arrive here as LinkTerminated, which Stop counts.
    for (int i = 0; i < config::workerCount; ++i)
        workers.push_back(mbox::SpawnLinked(WorkerMain, self));
    timer = std::make_unique<QTimer>();
    timer->setInterval(100);
    QObject::connect(timer.get(), &QTimer::timeout, [this] { Guarded([this] { OnTimer(); }); });
    timer->start();
}

void ImageProcessor::PostJob(JobPtr job)
{
    if (!labourDept)
        throw std::logic_error("PostJob before Start");
    labourDept->PostJob(std::move(job));
    // Each job wakes every worker, and one wake-up takes at most one job. With 4 workers, 3 jobs
    // send 12 messages; a worker that gets no job simply goes back to waiting.
    for (const mbox::Tid& worker : workers)
        mbox::Send(worker, HaveWork{});
}

// Blocks until each worker has ended. A worker reads its mailbox only between jobs, so one in
// mid-job finishes it before it sees Exit.
void ImageProcessor::Stop()
{
    exiting = true;
    for (const mbox::Tid& worker : workers)
        mbox::Send(worker, Exit{});
    // Prepared results are left waiting: nobody shows them any more.
    while (deadWorkers.size() < workers.size())
        mbox::Receive([this](ThumbCreated& m) { GotThumb(m); },
                      [this](const mbox::LinkTerminated& n) { OnLinkTerminated(n); });
}

void ImageProcessor::OnTimer()
{
    // Empties the mailbox without waiting, so a tick with no messages returns at once.
    while (mbox::ReceiveNow([this](ThumbCreated& m) { GotThumb(m); },
                            [this](const mbox::LinkTerminated& n) { OnLinkTerminated(n); },
                            [this](Prepared& m) { GotPrepared(m); })) {
    }
}

void ImageProcessor::OnLinkTerminated(const mbox::LinkTerminated& notice)
{
    // Also reached from OnTimer, so a worker that ended before Stop is already counted and not
    // waited for.
    deadWorkers.insert(notice.tid);
}

void WorkerMain(mbox::Tid owner)
{
    // Four workers already fill cores of their own; the window's thread keeps the rest.
    KeepStepsOnThisThread();
    Worker worker(std::move(owner));
    worker.Run();
}

Worker::Worker(mbox::Tid o) : owner(std::move(o)) {}
Worker::~Worker() = default;

void Worker::Run()
{
    bool leave = false;
    while (!leave)
        mbox::Receive([this](const HaveWork& w) { OnHaveWork(w); },
                      [&](const Exit&) { leave = true; },
                      [&](const mbox::OwnerTerminated&) { leave = true; });
}

void Worker::OnHaveWork(const HaveWork&)
{
    JobPtr job = labourDept->TakeJob();
    if (!job)
        return;
    if (auto* thumb = dynamic_cast<JGetThumb*>(job.get())) {
        PicturePtr picture = LoadPicture(thumb->name);
        BitmapPtr bmp = picture ? MakeThumbnail(*picture) : SolidBitmap(160, 120);
        // Without a bitmap no message is sent, so the owner hears nothing of this job.
        if (!bmp)
            return;
        mbox::Send(owner, ThumbCreated{thumb->name, std::move(bmp), thumb->stamp});
    } else if (auto* prepare = dynamic_cast<JPrepare*>(job.get())) {
        BitmapPtr b = GetBitmap(prepare->name);
        // Read once, now: edits recorded after this moment do not reach this picture.
        const StatePtr s = prepare->transformations->Current();
        b = TurnBitmap(std::move(b), s->turns);
        // Passing exactly 0 makes RotateThenCrop skip the rotation: 0.00005 becomes 0, while -0.5
        // stays.
        const double angle = std::fabs(s->angle) > kMinWorkerAngle ? s->angle : 0.0;
        b = RotateThenCrop(std::move(b), angle, s->crop);
        b = Resize(std::move(b));
        if (!b)
            return;
        // Levels come last, so they work on the pixels left after crop and resize.
        if (s->NeedsLevels())
            ChangeLevels(*b, s->autoLevels, s->gamma);
        mbox::Send(owner, Prepared{prepare->name, std::move(b)});
    }
}
