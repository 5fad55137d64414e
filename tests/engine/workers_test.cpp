// SPDX-License-Identifier: MIT
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>

#include "imageprocessor/crop.h"
#include "imageprocessor/imageprocessor.h"
#include "imageprocessor/resize.h"
#include "imageprocessor/rotate.h"
#include "imageprocessor/targetsize.h"
#include "platform/console.h"
#include "platform/guard.h"
#include "testsupport.h"

namespace {

// A lossless picture file whose pixels differ everywhere, so a turn or a rotation shows.
std::string SavePicture(const TempDir& dir, const std::string& name, int w, int h)
{
    // Scaling by 255 / w and 255 / h keeps red and green in one byte: for w = 320 the last column
    // gives 319 * 255 / 320 = 254. Blue is masked because its sum can pass 255.
    const QImage image = MakeImage(w, h, [w, h](int x, int y) {
        return qRgb(x * 255 / w, y * 255 / h, (x * 7 + y * 13) & 255);
    });
    const std::string path = dir.file(name);
    // The format is named outright, so the file is a BMP whatever extension the name carries. A
    // failed save is recorded here, but the path is still returned.
    EXPECT_TRUE(image.save(QString::fromStdString(path), "BMP"));
    return path;
}

// Whatever an earlier test left in this thread's mailbox.
void DrainMailbox()
{
    // Each handler throws its message away. The loop ends when no message of these four kinds is
    // waiting, so nothing here blocks.
    while (mbox::ReceiveNow([](ThumbCreated&) {}, [](Prepared&) {},
                            [](const mbox::LinkTerminated&) {}, [](const std::vector<int>&) {})) {
    }
}

// A history whose state cannot be read: the job that reads it fails with an exception.
class BrokenTransformations : public Transformations {
public:
    // Throwing here rather than in the constructor lets the job be built and posted normally, so
    // the failure happens on the worker that runs it.
    StatePtr Current() const override { throw std::runtime_error("broken history"); }
};

// Gives each test a fresh engine, although the job department, the picture cache and the exiting
// flag are globals that outlive it. Tests either call Start for real worker threads, or create the
// globals themselves and run jobs on the test thread.
class Engine : public testing::Test {
protected:
    void SetUp() override
    {
        // Tests that post without Start depend on this being null, and the others create their own
        // or let Start do it.
        labourDept.reset();
        pictureCache.reset();
        // Stop leaves this flag true, so without the reset the next test would begin as if
        // shutting down.
        exiting = false;
        StoreTargetSize(1200, 900);
        DrainMailbox();
    }
    void TearDown() override
    {
        engine.Stop(); // never leave workers behind for the next test
        // Must follow Stop: workers may send results until they end, and Stop itself leaves
        // Prepared messages in the mailbox.
        DrainMailbox();
    }

    // Runs one job on this thread as a worker would, and answers what it sent.
    template <class Message>
    Message RunOneJob()
    {
        // The worker is given this thread's id as the address for its results. OnHaveWork runs
        // synchronously, so the message is already waiting when ReceiveNow looks. If the job sent
        // some other kind, the expectation fails and a default Message is returned.
        Worker worker(mbox::ThisTid());
        worker.OnHaveWork(HaveWork{});
        Message got;
        EXPECT_TRUE(mbox::ReceiveNow([&](Message& m) { got = std::move(m); }));
        return got;
    }

    // Declared before the engine, because the engine's callback writes to it: members are
    // destroyed in reverse order, so the list outlives the engine.
    std::vector<std::string> ready;
    ImageProcessor engine{[this](const std::string& path) { ready.push_back(path); }};
    TempDir dir;
};

TEST_F(Engine, SecondStartSpawnsNothing)
{
    engine.Start();
    ASSERT_EQ(engine.workers.size(), 4u);
    const auto workers = engine.workers;
    LabourDept* dept = labourDept.get();
    PictureCache* cache = pictureCache.get();
    // The idle job serves as a marker. No HaveWork is sent for it, and it must still be there
    // after the second Start, which shows that the department was left alone.
    labourDept->SetIdleJob(std::make_unique<JGetThumb>("/nowhere/kept.jpg", 1));
    engine.Start();
    EXPECT_EQ(engine.workers, workers);
    EXPECT_EQ(labourDept.get(), dept);
    EXPECT_EQ(pictureCache.get(), cache);
    // Four worker threads share the department by now, so its fields are read under its lock.
    std::scoped_lock guard(labourDept->lock);
    EXPECT_NE(labourDept->idleJob, nullptr);
}

// Stand-in workers count their wake-ups and report them at Exit.
void SpawnCountingWorkers(ImageProcessor& engine)
{
    const mbox::Tid self = mbox::ThisTid();
    for (int i = 0; i < 4; ++i)
        engine.workers.push_back(mbox::SpawnLinked(
            [](mbox::Tid owner) {
                // Messages are handled until Exit arrives, so a wake-up queued ahead of Exit is
                // still counted. The count is sent just before the thread ends.
                int woken = 0;
                bool leave = false;
                while (!leave)
                    mbox::Receive([&](const HaveWork&) { ++woken; },
                                  [&](const Exit&) { leave = true; });
                mbox::Send(owner, std::vector<int>{woken});
            },
            self));
}

std::vector<int> WakeUpCounts()
{
    std::vector<int> counts;
    while (mbox::ReceiveNow([&](const std::vector<int>& v) { counts.push_back(v.at(0)); })) {
    }
    return counts;
}

TEST_F(Engine, OnePostWakesEveryWorker)
{
    // Start is not called, as its real workers would take the job. Posting still needs a
    // department, so the test makes one.
    labourDept = std::make_unique<LabourDept>();
    SpawnCountingWorkers(engine);
    engine.PostJob(std::make_unique<JGetThumb>("/nowhere/a.jpg", 1));
    engine.Stop();
    EXPECT_EQ(WakeUpCounts(), (std::vector<int>{1, 1, 1, 1}));
}

TEST_F(Engine, DuplicatePostAndPrefetchWakeEveryWorkerToo)
{
    labourDept = std::make_unique<LabourDept>();
    SpawnCountingWorkers(engine);
    engine.PostJob(std::make_unique<JGetThumb>("/nowhere/a.jpg", 1));
    engine.PostJob(std::make_unique<JGetThumb>("/nowhere/a.jpg", 2)); // merged, not queued
    engine.PrefetchThumb("/nowhere/b.jpg");
    engine.Stop();
    EXPECT_EQ(WakeUpCounts(), (std::vector<int>{3, 3, 3, 3}));
}

TEST_F(Engine, OneJobRunsOnceThoughFourWorkersWake)
{
    const std::string path = SavePicture(dir, "a.bmp", 320, 200);
    ConsoleRecorder console;
    engine.Start();
    // The first request finds nothing cached, so it answers null and queues the job. The result
    // can only arrive later through the event loop.
    EXPECT_EQ(engine.GetThumb(path), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !ready.empty(); })) << "the tick delivers the thumbnail";
    engine.Stop();
    EXPECT_EQ(ready, std::vector<std::string>{path});
    EXPECT_EQ(console.Count("run job GetThumb " + path), 1u);
    ASSERT_EQ(engine.thumbs.count(path), 1u);
    const Pic& pic = *engine.thumbs.at(path);
    EXPECT_EQ(pic.stamp, 1);
    ASSERT_NE(pic.bmp, nullptr);
    // 320 x 200 is halved to 160 x 100, so the proportions are kept.
    EXPECT_EQ(pic.bmp->width(), 160);
    EXPECT_EQ(pic.bmp->height(), 100);
    // A repeated request answers with the cached bitmap itself; the pointer still belongs to the
    // engine's entry.
    EXPECT_EQ(engine.GetThumb(path), pic.bmp.get());
}

TEST_F(Engine, PrepareJobRunsBeforeThumbnailJob)
{
    const std::string path = SavePicture(dir, "a.bmp", 40, 30);
    labourDept = std::make_unique<LabourDept>();
    pictureCache = std::make_unique<PictureCache>();
    // The thumbnail job is posted first on purpose: the prepare job must overtake it by priority,
    // not by order of arrival.
    labourDept->PostJob(std::make_unique<JGetThumb>(path, 1));
    labourDept->PostJob(std::make_unique<JPrepare>(path, std::make_shared<Transformations>()));
    Prepared first = RunOneJob<Prepared>();
    EXPECT_EQ(first.name, path);
    {
        // One wake-up, one job: the thumbnail job still waits.
        std::scoped_lock guard(labourDept->lock);
        EXPECT_EQ(labourDept->queues[Priority::thumbnail].size(), 1u);
    }
    EXPECT_FALSE(mbox::ReceiveNow([](ThumbCreated&) {}));
    ThumbCreated second = RunOneJob<ThumbCreated>();
    EXPECT_EQ(second.name, path);
    EXPECT_EQ(second.stamp, 1);
}

TEST_F(Engine, PrepareJobReadsStateWhenItRuns)
{
    const std::string path = SavePicture(dir, "wide.bmp", 40, 20);
    labourDept = std::make_unique<LabourDept>();
    pictureCache = std::make_unique<PictureCache>();
    auto history = std::make_shared<Transformations>();
    labourDept->PostJob(std::make_unique<JPrepare>(path, history));
    // The job shares the history object instead of holding a snapshot, so the late quarter turn
    // counts and 40 x 20 comes out as 20 x 40.
    history->Rotate90(1); // recorded while the job waits
    Prepared turned = RunOneJob<Prepared>();
    ASSERT_NE(turned.bmp, nullptr);
    EXPECT_EQ(turned.bmp->width(), 20);
    EXPECT_EQ(turned.bmp->height(), 40);
}

TEST_F(Engine, PrepareJobRotatesOnlyBeyondTheThreshold)
{
    const std::string path = SavePicture(dir, "rot.bmp", 300, 200);
    labourDept = std::make_unique<LabourDept>();
    pictureCache = std::make_unique<PictureCache>();
    const BitmapPtr plain = Resize(GetBitmap(path));
    struct Case {
        double angle;
        bool rotated;
    };
    // The limit itself does not rotate: 0.0001 leaves the picture as it was, while 0.0002 turns
    // it. The negative cases show that the size of the angle decides, not its sign.
    for (const Case& c : {Case{0.00005, false}, Case{-0.00005, false}, Case{0.0001, false},
                          Case{0.0002, true}, Case{-0.0002, true}}) {
        SCOPED_TRACE(c.angle);
        auto history = std::make_shared<Transformations>();
        history->RotateBy(c.angle);
        labourDept->PostJob(std::make_unique<JPrepare>(path, history));
        Prepared got = RunOneJob<Prepared>();
        ASSERT_NE(got.bmp, nullptr);
        if (c.rotated) {
            const BitmapPtr expected = Resize(RotateBitmap(GetBitmap(path), c.angle));
            // If the rotated and plain bitmaps were equal, the check below would pass even when
            // the job skipped the rotation.
            ASSERT_FALSE(SameBitmap(*expected, *plain)) << "the angle must make a difference";
            EXPECT_TRUE(SameBitmap(*got.bmp, *expected));
        } else {
            EXPECT_TRUE(SameBitmap(*got.bmp, *plain));
        }
    }
}

TEST_F(Engine, PrepareJobWithAnAngleAndACropGivesTheSeparateStepsBytes)
{
    const std::string path = SavePicture(dir, "rotcrop.bmp", 301, 203);
    labourDept = std::make_unique<LabourDept>();
    pictureCache = std::make_unique<PictureCache>();
    for (const double angle : {0.05, -0.2}) {
        SCOPED_TRACE(angle);
        auto history = std::make_shared<Transformations>();
        history->RotateBy(angle);
        history->Crop(0.1, 0.15, 0.85, 0.9);
        labourDept->PostJob(std::make_unique<JPrepare>(path, history));
        Prepared got = RunOneJob<Prepared>();
        ASSERT_NE(got.bmp, nullptr);
        // The crop is read back from the history rather than repeated from the literals, so the
        // expected bitmap uses exactly the fractions the job sees.
        const CropFractions crop = *history->Current()->crop;
        // The order is part of the expectation: rotate the full picture, crop the result, then
        // resize.
        const BitmapPtr expected =
            Resize(CropBitmap(RotateBitmapPlain(GetBitmap(path), angle), crop));
        EXPECT_TRUE(SameBitmap(*got.bmp, *expected));
    }
}

TEST_F(Engine, UndecodableFileGivesRedPlaceholders)
{
    const std::string path = dir.file("broken.jpg");
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a picture", f);
        std::fclose(f);
    }
    labourDept = std::make_unique<LabourDept>();
    pictureCache = std::make_unique<PictureCache>();
    labourDept->PostJob(std::make_unique<JGetThumb>(path, 3));
    ThumbCreated thumb = RunOneJob<ThumbCreated>();
    ASSERT_NE(thumb.bmp, nullptr);
    // A file that cannot be decoded does not fail the job: a bitmap still arrives, 160 x 120 for a
    // thumbnail and 100 x 100 for a prepared picture.
    EXPECT_TRUE(SameBitmap(*thumb.bmp, *SolidBitmap(160, 120)));
    labourDept->PostJob(std::make_unique<JPrepare>(path, std::make_shared<Transformations>()));
    Prepared prepared = RunOneJob<Prepared>();
    ASSERT_NE(prepared.bmp, nullptr);
    EXPECT_TRUE(SameBitmap(*prepared.bmp, *SolidBitmap(100, 100)));
}

TEST_F(Engine, TickHandlesEveryWaitingResultOldestFirst)
{
    const mbox::Tid self = mbox::ThisTid();
    // The position in names decides the slot: a Prepared for the third path belongs in pics[2].
    engine.names = {"/p/prev.jpg", "/p/cur.jpg", "/p/next.jpg"};
    engine.OnTimer(); // nothing waits: returns at once
    EXPECT_TRUE(ready.empty());

    Bitmap* prepared = nullptr;
    {
        BitmapPtr b = FilledBitmap(4, 4, 1);
        // The address is noted before the bitmap is moved into the message, so the later
        // comparison shows that the same object reached the slot without a copy.
        prepared = b.get();
        mbox::Send(self, ThumbCreated{"/p/a.jpg", FilledBitmap(2, 2, 1), 5});
        // Placed between two thumbnails, so a tick that took only one message, or stopped at a
        // change of kind, would fail the checks.
        mbox::Send(self, Prepared{"/p/next.jpg", std::move(b)});
        mbox::Send(self, ThumbCreated{"/p/b.jpg", FilledBitmap(2, 2, 2), 6});
    }
    engine.OnTimer();
    EXPECT_EQ(ready, (std::vector<std::string>{"/p/a.jpg", "/p/b.jpg"}));
    ASSERT_NE(engine.pics[2], nullptr);
    EXPECT_EQ(engine.pics[2]->bmp.get(), prepared);
    EXPECT_FALSE(mbox::ReceiveNow([](ThumbCreated&) {}, [](Prepared&) {}));
}

TEST_F(Engine, StopStoresThumbnailsInFlightAndLeavesPrepared)
{
    std::vector<std::string> paths;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        paths.push_back(SavePicture(dir, name, 64, 48));
    const std::string prep = SavePicture(dir, "p.bmp", 64, 48);
    engine.Start();
    // The prepared path gets a slot, so an empty pics[2] after Stop means the message was not
    // taken, not that it had nowhere to go.
    engine.names = {"", "", prep};
    for (const auto& p : paths)
        engine.GetThumb(p);
    engine.PostJob(std::make_unique<JPrepare>(prep, std::make_shared<Transformations>()));
    // No event is pumped: every result is still in flight when Stop begins. Each job got four
    // wake-ups queued before the workers' Exit, so every job runs.
    engine.Stop();
    // Workers finish in no fixed order, so the callbacks are compared sorted; paths is already in
    // that order.
    auto sorted = ready;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, paths);
    EXPECT_EQ(engine.thumbs.size(), 3u);
    EXPECT_EQ(engine.pics[2], nullptr) << "Stop does not take Prepared";
    EXPECT_EQ(engine.deadWorkers.size(), 4u);
    std::string waiting;
    EXPECT_TRUE(mbox::ReceiveNow([&](Prepared& m) { waiting = m.name; }));
    EXPECT_EQ(waiting, prep);
}

TEST_F(Engine, PostingBeforeStartIsAnErrorNotACrash)
{
    // SetUp cleared the department and Start has not made a new one, so there is nowhere to put a
    // job.
    EXPECT_THROW(engine.GetThumb("/p/a.jpg"), std::logic_error);
    EXPECT_THROW(engine.PrefetchThumb("/p/a.jpg"), std::logic_error);
}

TEST_F(Engine, StopBeforeStartAndStopTwiceReturn)
{
    engine.Stop();
    EXPECT_TRUE(exiting.load());
    EXPECT_TRUE(engine.workers.empty());
    engine.Start();
    engine.Stop();
    engine.Stop();
    // Still 4 and not 8: the second Stop finds no worker left to end.
    EXPECT_EQ(engine.deadWorkers.size(), 4u);
}

TEST_F(Engine, FailedJobEndsOnlyItsWorker)
{
    const std::string path = SavePicture(dir, "a.bmp", 64, 48);
    engine.Start();
    engine.PostJob(std::make_unique<JPrepare>(path, std::make_shared<BrokenTransformations>()));
    ASSERT_TRUE(WaitUntil([&] { return engine.deadWorkers.size() == 1; }))
        << "the tick records the ended worker";
    // The three others still serve.
    engine.GetThumb(path);
    ASSERT_TRUE(WaitUntil([&] { return !ready.empty(); }));
    engine.Stop();
    // One worker recorded by the tick plus three ended by Stop. Stop must not wait again for the
    // one already gone.
    EXPECT_EQ(engine.deadWorkers.size(), 4u);
}

TEST_F(Engine, StopAfterOneWorkerDiedWithoutTick)
{
    const std::string path = SavePicture(dir, "a.bmp", 64, 48);
    engine.Start();
    // No event is pumped between this post and Stop, so no tick can record the failed worker
    // first.
    engine.PostJob(std::make_unique<JPrepare>(path, std::make_shared<BrokenTransformations>()));
    engine.Stop(); // the notice of the failed worker is taken here
    EXPECT_EQ(engine.deadWorkers.size(), 4u);
}

TEST_F(Engine, PrefetchOfCachedPathMakesItAgain)
{
    const std::string path = SavePicture(dir, "a.bmp", 64, 48);
    engine.Start();
    engine.GetThumb(path);
    ASSERT_TRUE(WaitUntil([&] { return ready.size() == 1; }));
    // Kept only to compare addresses. It must not be dereferenced later, since the entry that owns
    // the bitmap is replaced.
    const Bitmap* first = engine.thumbs.at(path)->bmp.get();
    engine.PrefetchThumb(path);
    ASSERT_TRUE(WaitUntil([&] { return ready.size() == 2; }));
    EXPECT_EQ(ready[1], path);
    // GetThumb used stamp 1 and the prefetch took the next one.
    EXPECT_EQ(engine.thumbs.at(path)->stamp, 2);
    EXPECT_NE(engine.thumbs.at(path)->bmp.get(), first) << "the entry was replaced";
}

TEST_F(Engine, NeighboursArriveThroughTheTick)
{
    // The widths 30, 31 and 32 tell the three pictures apart, so a result in the wrong slot shows
    // up.
    const std::string a = SavePicture(dir, "a.bmp", 30, 20);
    const std::string b = SavePicture(dir, "b.bmp", 31, 20);
    const std::string c = SavePicture(dir, "c.bmp", 32, 20);
    engine.Start();
    engine.TransformationsFor(c)->Rotate90(1);
    // The current picture is returned by the call itself, while its two neighbours are made by
    // workers and arrive later.
    const Bitmap* cur = engine.Prepare(a, b, c);
    ASSERT_NE(cur, nullptr);
    EXPECT_EQ(cur->width(), 31);
    ASSERT_TRUE(WaitUntil([&] { return engine.pics[0] && engine.pics[2]; }));
    EXPECT_EQ(engine.pics[0]->bmp->width(), 30);
    EXPECT_EQ(engine.pics[2]->bmp->width(), 20) << "prepared with its edits";
    EXPECT_EQ(engine.pics[2]->bmp->height(), 32);
    EXPECT_EQ(engine.pics[1]->bmp.get(), cur);
}

TEST_F(Engine, TickRunsGuarded)
{
    // An error in a tick reaches the reporter, and the timer keeps ticking.
    std::vector<std::string> errors;
    SetErrorReporter([&](const std::string& text) { errors.push_back(text); });
    // The callback throws for each thumbnail, so two messages must give two reports; an error that
    // stopped the timer would leave the second one unhandled.
    ImageProcessor failing([](const std::string&) { throw std::runtime_error("callback failed"); });
    failing.Start();
    mbox::Send(mbox::ThisTid(), ThumbCreated{"/p/x.jpg", FilledBitmap(2, 2, 0), 1});
    mbox::Send(mbox::ThisTid(), ThumbCreated{"/p/y.jpg", FilledBitmap(2, 2, 0), 2});
    EXPECT_TRUE(WaitUntil([&] { return errors.size() == 2; }));
    failing.Stop();
    // The reporter refers to the local errors list, so it has to be removed before that list goes
    // out of scope.
    SetErrorReporter(nullptr);
    EXPECT_EQ(errors, (std::vector<std::string>{"callback failed", "callback failed"}));
    // Both entries exist although their callbacks threw, so a thumbnail is stored before the
    // callback runs.
    EXPECT_EQ(failing.thumbs.size(), 2u);
}

} // namespace

// The application object has to exist before the tests run, because the engine's tick and
// WaitUntil depend on Qt's event loop. The core variant is enough, as no window is opened.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
