// SPDX-License-Identifier: MIT
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include "imageprocessor/imageprocessor.h"
#include "imageprocessor/targetsize.h"
#include "platform/console.h"
#include "testsupport.h"

namespace {

// The engine without workers: posted jobs wait in the queue, results are handed in by the test.
class PreparedPictures : public testing::Test {
protected:
    // Prepare, GetThumb and their jobs work through these process-wide objects, so each test needs
    // new ones. The fixture's members, engine among them, are already constructed when this runs.
    void SetUp() override
    {
        labourDept = std::make_unique<LabourDept>();
        pictureCache = std::make_unique<PictureCache>();
        exiting = false;
        // The target is larger than every file made below, and IsRenderOf counts on renders
        // keeping the file's own size.
        StoreTargetSize(1200, 900);
        // Each file has its own size, so a render shows which file it came from.
        int w = 20;
        // The widths count up in list order: A is 20, B 21, C 22, and so on up to Z with 27. A
        // name missing from this list has no file.
        for (const char* name : {"A", "B", "C", "E", "W", "X", "Y", "Z"}) {
            QImage image(w, 10, QImage::Format_RGB32);
            image.fill(qRgb(w, 0, 0));
            files[name] = dir.file(std::string(name) + ".bmp");
            EXPECT_TRUE(image.save(QString::fromStdString(files[name]), "BMP"));
            widths[name] = w++;
        }
    }

    // Picks the posted jobs out of the console in the order they were posted. It sees only lines
    // since the last Clear, so a test can leave its setup out of the count.
    std::vector<std::string> Posts() const
    {
        std::vector<std::string> posts;
        for (const auto& line : console.Lines())
            if (line.rfind("PostJob: ", 0) == 0)
                posts.push_back(line);
        return posts;
    }
    std::string PostOf(const char* name) { return "PostJob: Prepare " + files[name]; }

    // A worker's result for name: a bitmap of a size no render has (height 7).
    const Bitmap* Deliver(const char* name)
    {
        BitmapPtr b = FilledBitmap(5, 7, 0x00ff00);
        // The address is taken before ownership moves away. Tests use it only to compare
        // identities, because the engine may free the bitmap at any later step.
        const Bitmap* raw = b.get();
        Prepared m{files.at(name), std::move(b)};
        engine.GotPrepared(m);
        return raw;
    }

    // Prepare(A, B, C) with both neighbours delivered; answers the three bitmaps by name.
    std::map<std::string, const Bitmap*> Settled()
    {
        // B is rendered at once by Prepare, while A and C get their bitmaps from the two
        // deliveries. The slots then hold A, B and C in this order.
        std::map<std::string, const Bitmap*> bmps;
        bmps["B"] = engine.Prepare(files["A"], files["B"], files["C"]);
        bmps["A"] = Deliver("A");
        bmps["C"] = Deliver("C");
        // Drops the posts for C and A, so that Posts() afterwards shows only what the test itself
        // caused.
        console.Clear();
        return bmps;
    }

    // Height 10 rules out a delivered bitmap, which is 7 high, and the width names the file. Null
    // is simply a mismatch, so a failing test does not crash here.
    bool IsRenderOf(const Bitmap* b, const char* name)
    {
        return b != nullptr && b->height() == 10 && b->width() == widths[name];
    }
    // Null stands both for a slot without a Pic and for a Pic whose bitmap has not arrived.
    const Bitmap* Slot(int i) const { return engine.pics[i] ? engine.pics[i]->bmp.get() : nullptr; }

    TempDir dir;
    std::map<std::string, std::string> files;
    std::map<std::string, int> widths;
    // Declared before engine because the engine's callback appends to it, so it is built earlier
    // and destroyed later.
    std::vector<std::string> ready;
    ImageProcessor engine{[this](const std::string& path) { ready.push_back(path); }};
    ConsoleRecorder console;
};

TEST_F(PreparedPictures, FirstPreparePostsNextThenPreviousAndRendersCurrent)
{
    // Slot 0 is the previous picture, slot 1 the current one and slot 2 the next. The current one
    // is rendered inside the call, and the neighbours are only posted.
    const Bitmap* cur = engine.Prepare(files["A"], files["B"], files["C"]);
    EXPECT_TRUE(IsRenderOf(cur, "B"));
    // The comparison includes the order: the next picture is asked for before the previous one.
    EXPECT_EQ(Posts(), (std::vector<std::string>{PostOf("C"), PostOf("A")}));
    EXPECT_EQ(engine.names, (std::array<std::string, 3>{files["A"], files["B"], files["C"]}));
    EXPECT_EQ(Slot(0), nullptr);
    EXPECT_EQ(Slot(2), nullptr);
    ASSERT_NE(engine.pics[1], nullptr);
    EXPECT_EQ(engine.pics[1]->name, files["B"]);
    EXPECT_EQ(engine.pics[1]->stamp, 0);
}

// One move of the selection, starting from Settled(), where the slots hold A, B and C.
struct MoveCase {
    const char* label;
    const char* prev; // "" for none
    const char* cur;
    const char* next;
    // Which old picture each slot holds afterwards: a name, "" for empty, "new" for a render.
    const char* holds[3];
    // The jobs expected from the move, in posting order.
    std::vector<const char*> posted;
};

// In DownOneRow the names go from A, B, C to B, C, E: B's bitmap moves from slot 1 to 0, C's from
// 2 to 1, and only E is posted. In FirstRow slot 0 is empty but has no path, so nothing is posted
// for it. In Unrelated no old picture fits, so Y is rendered, then W and X are posted.
const MoveCase kMoves[] = {
    {"DownOneRow", "B", "C", "E", {"B", "C", ""}, {"E"}},
    {"UpOneRow", "Z", "A", "B", {"", "A", "B"}, {"Z"}},
    {"FirstRow", "", "A", "B", {"", "A", "B"}, {}},
    {"Unrelated", "X", "Y", "W", {"", "new", ""}, {"W", "X"}},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MoveCase& c, std::ostream* os)
{
    *os << c.label;
}

class PrepareMoves : public PreparedPictures, public testing::WithParamInterface<MoveCase> {};

TEST_P(PrepareMoves, MovesByPathAndPostsOnlyEmptyNeighbours)
{
    const MoveCase& c = GetParam();
    auto old = Settled();
    // The empty name is handled apart, because files[""] would add an entry to the map.
    auto path = [&](const char* n) { return *n ? files[n] : std::string(); };
    const Bitmap* answer = engine.Prepare(path(c.prev), path(c.cur), path(c.next));
    EXPECT_EQ(engine.names, (std::array<std::string, 3>{path(c.prev), path(c.cur), path(c.next)}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string want = c.holds[i];
        // Moved pictures are compared by address with those from Settled(), so a copy or a second
        // render with the same content would fail.
        if (want.empty())
            EXPECT_EQ(Slot(i), nullptr);
        else if (want == "new")
            EXPECT_TRUE(IsRenderOf(Slot(i), c.cur));
        else
            EXPECT_EQ(Slot(i), old[want]) << "the picture of " << want << " moved here";
    }
    // The caller is given the very bitmap that slot 1 holds.
    EXPECT_EQ(answer, Slot(1));
    std::vector<std::string> posts;
    for (const char* n : c.posted)
        posts.push_back(PostOf(n));
    EXPECT_EQ(Posts(), posts);
}

// The label becomes part of the test's name, so labels must be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PrepareMoves, testing::ValuesIn(kMoves),
                         [](const testing::TestParamInfo<MoveCase>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(PreparedPictures, UnchangedCurrentPathChangesNothing)
{
    auto old = Settled();
    // The current path alone decides whether anything happens. X and Y differ from the stored
    // neighbours, yet they are neither stored nor posted, and the same bitmap comes back.
    EXPECT_EQ(engine.Prepare(files["X"], files["B"], files["Y"]), old["B"]);
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(engine.names, (std::array<std::string, 3>{files["A"], files["B"], files["C"]}));
    EXPECT_EQ(Slot(0), old["A"]);
    EXPECT_EQ(Slot(2), old["C"]);
}

TEST_F(PreparedPictures, PreparedForPathThatBecameCurrentIsDropped)
{
    engine.Prepare(files["A"], files["B"], files["C"]);
    Deliver("A");
    // C's result has not come yet when the selection moves onto it, so C is rendered here.
    const Bitmap* cur = engine.Prepare(files["B"], files["C"], files["E"]);
    EXPECT_TRUE(IsRenderOf(cur, "C"));
    EXPECT_TRUE(IsRenderOf(Slot(0), "B"));
    // The message is a named variable so that its bitmap can be looked at after GotPrepared has
    // had it.
    Prepared late{files["C"], FilledBitmap(5, 7, 0)};
    engine.GotPrepared(late);
    EXPECT_EQ(late.bmp, nullptr) << "its bitmap is released";
    EXPECT_EQ(Slot(1), cur);
    // Slot 2 now waits for E. C's late picture must not land there, although slot 2 was C's place
    // when the job was posted.
    EXPECT_EQ(Slot(2), nullptr);
}

TEST_F(PreparedPictures, PreparedReplacesWhatTheSlotHolds)
{
    auto old = Settled();
    // Slot 0 now holds B's earlier render, so the delivery below meets a neighbour that is already
    // filled.
    engine.Prepare(files["B"], files["C"], files["E"]); // B's picture moves to slot 0
    const Bitmap* b = Deliver("B");
    EXPECT_EQ(Slot(0), b);
    const Bitmap* e = Deliver("E");
    EXPECT_EQ(Slot(2), e);
    // A delivery is matched by path and not by whether the slot is empty, so the second one for E
    // takes the place of the first.
    const Bitmap* e2 = Deliver("E");
    EXPECT_EQ(Slot(2), e2);
    EXPECT_EQ(engine.pics[2]->name, files["E"]);
    EXPECT_EQ(Slot(1), old["C"]);
}

TEST_F(PreparedPictures, NoMessageFillsAnAbsentNeighbour)
{
    engine.Prepare("", files["A"], files["B"]);
    EXPECT_EQ(Posts(), std::vector<std::string>{PostOf("B")});
    // A is the current picture, and C and Z belong to no slot. All three must be dropped, not put
    // into the free slot 0.
    for (const char* name : {"A", "C", "Z"}) {
        Prepared m{files[name], FilledBitmap(5, 7, 0)};
        engine.GotPrepared(m);
        EXPECT_EQ(m.bmp, nullptr);
    }
    // The absent neighbour's stored name is also empty, so comparing paths alone would match this
    // message to slot 0.
    Prepared nameless{"", FilledBitmap(5, 7, 0)};
    engine.GotPrepared(nameless);
    EXPECT_EQ(Slot(0), nullptr);
    EXPECT_TRUE(IsRenderOf(Slot(1), "A"));
}

class Thumbnails : public PreparedPictures {
protected:
    // Hands in a finished thumbnail with a stamp of the test's choosing, which sets its age. The
    // returned address is for comparison only: a thumbnail can be evicted during this very call.
    const Bitmap* Arrive(const std::string& path, int32_t stamp)
    {
        BitmapPtr b = FilledBitmap(4, 3, static_cast<uint32_t>(stamp));
        const Bitmap* raw = b.get();
        ThumbCreated m{path, std::move(b), stamp};
        engine.GotThumb(m);
        return raw;
    }
    // Fills the cache to its limit with stamps 1 to 100, so /t/1 is the oldest and the next
    // request gets stamp 101. The reports made while filling are cleared.
    void FillHundred()
    {
        for (int i = 1; i <= 100; ++i)
            Arrive("/t/" + std::to_string(i), i);
        engine.thumbClock = 100; // as if the clock had handed out those stamps
        ready.clear();
    }
};

TEST_F(Thumbnails, MissPostsJobWithNewStampHitRestampsSilently)
{
    EXPECT_EQ(engine.GetThumb("/t/a.jpg"), nullptr);
    EXPECT_EQ(engine.thumbClock, 1);
    EXPECT_EQ(Posts(), std::vector<std::string>{"PostJob: GetThumb /t/a.jpg"});
    {
        // No worker takes jobs here, so the posted one is still in the queue. It is the only job
        // posted, which makes the cast to JGetThumb valid.
        std::scoped_lock guard(labourDept->lock);
        ASSERT_EQ(labourDept->queues[Priority::thumbnail].size(), 1u);
        EXPECT_EQ(static_cast<JGetThumb&>(*labourDept->queues[Priority::thumbnail].front()).stamp,
                  1);
    }
    const Bitmap* b = Arrive("/t/a.jpg", 1);
    EXPECT_EQ(ready, std::vector<std::string>{"/t/a.jpg"});
    console.Clear();
    // The hit returns the stored bitmap and moves its stamp from 1 to 2.
    EXPECT_EQ(engine.GetThumb("/t/a.jpg"), b);
    EXPECT_EQ(engine.thumbClock, 2);
    EXPECT_EQ(engine.thumbs.at("/t/a.jpg")->stamp, 2);
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(engine.GetThumb("/t/A.jpg"), nullptr) << "letter case matters";
}

TEST_F(Thumbnails, HundredAndFirstEvictsSmallestStamp)
{
    FillHundred();
    // This gives /t/1 stamp 101, and the miss for /t/new takes 102. When that thumbnail arrives
    // there are 101 entries, the smallest stamp is 2, and so /t/2 goes.
    engine.GetThumb("/t/1"); // now the most recently asked for
    EXPECT_EQ(engine.GetThumb("/t/new"), nullptr);
    Arrive("/t/new", engine.thumbClock);
    EXPECT_EQ(engine.thumbs.size(), 100u);
    EXPECT_EQ(engine.thumbs.count("/t/1"), 1u);
    EXPECT_EQ(engine.thumbs.count("/t/2"), 0u);
    EXPECT_EQ(engine.thumbs.count("/t/new"), 1u);
    EXPECT_EQ(ready, std::vector<std::string>{"/t/new"});
}

TEST_F(Thumbnails, LateThumbnailEvictedAtOnceStillReported)
{
    FillHundred();
    // Both start with values the checks below reject, so a callback that never ran would be
    // noticed.
    bool presentInCallback = true;
    std::size_t sizeInCallback = 0;
    engine.thumbReady = [&](const std::string& path) {
        presentInCallback = engine.thumbs.count(path) == 1;
        sizeInCallback = engine.thumbs.size();
        ready.push_back(path);
    };
    // Stamp 0 is below 1 to 100, so the newcomer itself is the one evicted.
    Arrive("/t/late", 0);
    EXPECT_EQ(ready, std::vector<std::string>{"/t/late"});
    EXPECT_FALSE(presentInCallback) << "the callback comes after the eviction";
    EXPECT_EQ(sizeInCallback, 100u);
    EXPECT_EQ(engine.thumbs.count("/t/1"), 1u);
}

TEST_F(Thumbnails, SecondThumbnailReplacesFirstStampIncluded)
{
    FillHundred();
    // The path is already present, so the count stays at 100 and nothing is evicted. The stamp
    // falls from 50 to 3: the newer message wins even when its stamp is older.
    const Bitmap* again = Arrive("/t/50", 3);
    EXPECT_EQ(engine.thumbs.size(), 100u);
    EXPECT_EQ(engine.thumbs.at("/t/50")->stamp, 3);
    EXPECT_EQ(engine.thumbs.at("/t/50")->bmp.get(), again);
    EXPECT_EQ(ready, std::vector<std::string>{"/t/50"});
}

TEST_F(Thumbnails, WithoutCallbackStillStoresAndEvicts)
{
    // GotThumb must check for an absent callback before reporting. The 101st arrival also takes it
    // through eviction, where /t/1 has the smallest stamp.
    ImageProcessor silent{nullptr};
    for (int i = 1; i <= 101; ++i) {
        ThumbCreated m{"/t/" + std::to_string(i), FilledBitmap(2, 2, 0), i};
        silent.GotThumb(m);
    }
    EXPECT_EQ(silent.thumbs.size(), 100u);
    EXPECT_EQ(silent.thumbs.count("/t/1"), 0u);
}

TEST_F(Thumbnails, PrefetchOfCachedPathSetsIdleJobWithNewStamp)
{
    Arrive("/t/a.jpg", 1);
    engine.thumbClock = 1;
    // An idle job is already set, to show that prefetching replaces it instead of adding a second
    // one.
    labourDept->SetIdleJob(std::make_unique<JGetThumb>("/t/older.jpg", 1));
    // The path is cached, yet a job is still set. The clock goes from 1 to 2 and the job carries
    // the new value.
    engine.PrefetchThumb("/t/a.jpg");
    EXPECT_EQ(engine.thumbClock, 2);
    EXPECT_TRUE(Posts().empty()) << "the idle job is not posted";
    std::scoped_lock guard(labourDept->lock);
    ASSERT_NE(labourDept->idleJob, nullptr);
    const auto& idle = static_cast<const JGetThumb&>(*labourDept->idleJob);
    EXPECT_EQ(idle.name, "/t/a.jpg");
    EXPECT_EQ(idle.stamp, 2);
}

} // namespace
