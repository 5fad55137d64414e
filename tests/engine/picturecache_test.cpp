// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include "imageprocessor/picturecache.h"
#include "platform/console.h"
#include "testsupport.h"

namespace {

// Each colour byte within a JPEG's rounding of the other.
bool Near(uint32_t a, uint32_t b)
{
    // The top byte is left out, so a caller that needs it to be zero has to check it separately,
    // as the thread test does with >> 24.
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 255) - int((b >> shift) & 255);
        // A difference of 3 passes and 4 does not: 0x10 is near 0x13 but not near 0x14.
        if (d < -3 || d > 3)
            return false;
    }
    return true;
}

// Gives each picture index a colour that can be told from the others even after JPEG rounding. For
// example, 1 gives 0x255B35. Red alone would not do for the ten files of the thread test: indexes
// 0 and 7 have reds 0 and 3, which Near accepts, but their greens are 0 and 125.
uint32_t Rgb(int i)
{
    return static_cast<uint32_t>(((i * 37) % 256) << 16 | ((i * 91) % 256) << 8 | (i * 53) % 256);
}

// Each test gets a fresh process-wide cache and leaves one behind.
class PictureCacheTest : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Replacing the global drops the old cache, so no thread may still be using it. exiting is
    // cleared too, because a value left at true would end later waits at once. Tests also call
    // this midway to start again with nothing cached.
    static void Reset()
    {
        pictureCache = std::make_unique<PictureCache>();
        exiting = false;
    }

    // Writes a picture of one flat colour and returns its path. The format argument picks the
    // encoder, so despite the name it also writes JPEG files. A failed save is reported with
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    std::string WriteBmp(const std::string& name, uint32_t rgb, int w = 12, int h = 9,
                         const char* format = "BMP")
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(0xFF000000u | rgb);
        const std::string path = dir.file(name);
        // Quality 100 keeps the JPEG colour error small enough for Near.
        EXPECT_TRUE(image.save(QString::fromStdString(path), format, 100));
        return path;
    }

    // The lock is needed because loading threads change the set meanwhile. It is released on
    // return, so while such threads run the answer may already be out of date.
    static bool Marked(const std::string& path)
    {
        std::scoped_lock guard(pictureCache->lock);
        return pictureCache->loading.contains(path);
    }
    // Lets a test play the part of a decoding thread. While the mark is set, LoadPicture for that
    // path waits. Clearing it here stores no picture, which to a waiter looks like a decoder that
    // gave up.
    static void SetMark(const std::string& path, bool on)
    {
        std::scoped_lock guard(pictureCache->lock);
        if (on)
            pictureCache->loading.insert(path);
        else
            pictureCache->loading.erase(path);
    }
    static bool Cached(const std::string& path)
    {
        std::scoped_lock guard(pictureCache->lock);
        return pictureCache->pictures.contains(path);
    }
    static std::size_t CachedCount()
    {
        std::scoped_lock guard(pictureCache->lock);
        return pictureCache->pictures.size();
    }

    TempDir dir;
};

// The path is compared literally and only the rest goes to the regex, because a path holds
// characters such as the dot that a regex would interpret. The whole rest must match: "12 ms."
// passes, "12 ms" does not.
bool IsReadLine(const std::string& line, const std::string& path)
{
    const std::string prefix = "picture " + path + " read in ";
    return line.starts_with(prefix) &&
           std::regex_match(line.substr(prefix.size()), std::regex("[0-9]+ ms\\."));
}

// Gives the first position. A line that is absent gives lines.size(), which is greater than any
// real position, so the order checks are paired with checks that the lines exist.
std::ptrdiff_t IndexOf(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
}

// Holds every store until the test opens it, so a second thread can be made to find the
// path being decoded.
class GatedCache : public PictureCache {
public:
    // Runs on the decoding thread. Until the base class is called the path stays marked and
    // uncached, which is the state a second caller has to find.
    void Loaded(const std::string& path, PicturePtr picture) override
    {
        {
            std::unique_lock guard(gate_);
            // The predicate covers both a spurious wakeup and a gate that was opened before this
            // thread arrived. The inner scope then drops gate_, so it is not held while the base
            // class stores the picture.
            opened_.wait(guard, [this] { return open_; });
        }
        PictureCache::Loaded(path, std::move(picture));
    }
    // The gate stays open for good once opened. A test has to call this before joining a decoding
    // thread, or the join never returns.
    void Open()
    {
        {
            // Changing the flag under the mutex keeps a thread that has just checked it, but is
            // not asleep yet, from missing the notification.
            std::scoped_lock guard(gate_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex gate_;
    std::condition_variable opened_;
    bool open_ = false;
};

} // namespace

TEST_F(PictureCacheTest, FirstRequestDecodesLaterOnesHitWithoutALine)
{
    const std::string path = WriteBmp("a.bmp", 0x123456);
    ConsoleRecorder console;
    PicturePtr first = LoadPicture(path);
    ASSERT_TRUE(first);
    auto lines = console.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "reading picture " + path);
    EXPECT_TRUE(IsReadLine(lines[1], path)) << lines[1];
    EXPECT_FALSE(Marked(path));

    console.Clear();
    PicturePtr again;
    // The second request comes from another thread to show that the cached picture is shared
    // across threads. The join comes before again is read.
    std::thread other([&] { again = LoadPicture(path); });
    other.join();
    EXPECT_EQ(again, first);
    EXPECT_TRUE(console.Lines().empty());
    std::scoped_lock guard(pictureCache->lock);
    // A hit stamps the entry with the current clock value, and eviction goes by these stamps.
    EXPECT_EQ(pictureCache->pictures.at(path)->stamp, pictureCache->clock);
}

TEST_F(PictureCacheTest, ASecondThreadWaitsForTheFirstThreadsDecode)
{
    const std::string path = WriteBmp("shared.bmp", 0x00FF00);
    // pictureCache takes ownership; the raw pointer is kept only to reach Open and is valid until
    // the cache is replaced.
    auto* gated = new GatedCache;
    pictureCache.reset(gated);
    ConsoleRecorder console;

    PicturePtr a, b;
    std::thread first([&] { a = LoadPicture(path); });
    // The second thread may start only after the mark is seen, otherwise it could become the
    // decoder itself.
    const bool decoding = WaitUntil([&] { return Marked(path); });
    std::thread second;
    bool waited = false;
    if (decoding) {
        second = std::thread([&] { b = LoadPicture(path); });
        // This line proves that the second thread has gone into its wait before the gate opens. It
        // may be printed at more than one poll, hence at least 1 rather than exactly 1.
        waited = WaitUntil([&] { return console.Count("sleeping waiting " + path) >= 1; });
    }
    gated->Open();
    first.join();
    // If the mark was never seen, second was not started, and joining it would throw.
    if (second.joinable())
        second.join();
    // These checks wait until both threads are joined. An ASSERT returns from the function, and
    // destroying a std::thread that is still joinable ends the whole test program.
    ASSERT_TRUE(decoding);
    ASSERT_TRUE(waited);

    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    const auto lines = console.Lines();
    // Two callers and a single reading line: the second one received the first one's picture
    // without decoding.
    EXPECT_EQ(console.Count("reading picture " + path), 1u);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return IsReadLine(l, path); }),
              1);
    EXPECT_EQ(console.Count("wait for loading " + path), 1u);
    EXPECT_EQ(console.Count("wait ended ok for " + path), 1u);
    EXPECT_LT(IndexOf(lines, "wait for loading " + path),
              IndexOf(lines, "sleeping waiting " + path));
    EXPECT_LT(IndexOf(lines, "sleeping waiting " + path),
              IndexOf(lines, "wait ended ok for " + path));
    EXPECT_FALSE(Marked(path));
}

// The waiting thread stops waiting when the decoding thread gives up, and when the engine stops
// while it waits; either way it decodes the file itself.
TEST_F(PictureCacheTest, AWaitThatEndsWithoutAPictureDecodesItself)
{
    for (bool byExiting : {false, true}) {
        SCOPED_TRACE(byExiting ? "exiting set" : "decoder gave up");
        // The second round must not find the first round's cached pictures or marks.
        Reset();
        const std::string path = WriteBmp(byExiting ? "e.bmp" : "g.bmp", 0x0000FF);
        ConsoleRecorder console;
        SetMark(path, true); // another thread is decoding it
        PicturePtr got;
        std::thread waiter([&] { got = LoadPicture(path); });
        const bool waiting =
            WaitUntil([&] { return console.Count("sleeping waiting " + path) >= 1; });
        // Either change is enough to end the wait. With exiting set the mark is still there when
        // the waiter goes on, and its own decode has to clear it, as checked below.
        if (byExiting)
            exiting = true;
        else
            SetMark(path, false);
        waiter.join();
        ASSERT_TRUE(waiting);
        ASSERT_TRUE(got);
        // An exact comparison works because BMP loses nothing. It also shows that bitmap pixels
        // have a zero top byte, although the image was filled with 0xFF there.
        EXPECT_EQ(got->ToBitmap()->at(0, 0), 0x0000FFu);
        const auto lines = console.Lines();
        EXPECT_EQ(lines.front(), "wait for loading " + path);
        EXPECT_EQ(console.Count("wait ended ok for " + path), 0u);
        EXPECT_EQ(console.Count("reading picture " + path), 1u);
        EXPECT_LT(IndexOf(lines, "sleeping waiting " + path),
                  IndexOf(lines, "reading picture " + path));
        EXPECT_TRUE(IsReadLine(lines.back(), path)) << lines.back();
        EXPECT_FALSE(Marked(path));
        EXPECT_TRUE(Cached(path));
    }
}

TEST_F(PictureCacheTest, WithExitingSetAWaitEndsAtItsFirstPoll)
{
    const std::string path = WriteBmp("x.bmp", 0x010203);
    // Mark and flag are both set before the call, so no helper thread is needed: LoadPicture can
    // return here only by leaving the wait on its own.
    SetMark(path, true);
    exiting = true;
    ConsoleRecorder console;
    ASSERT_TRUE(LoadPicture(path));
    const auto lines = console.Lines();
    // Three lines and no "sleeping waiting" among them: the wait was left before its first sleep.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "wait for loading " + path);
    EXPECT_EQ(lines[1], "reading picture " + path);
    EXPECT_TRUE(IsReadLine(lines[2], path)) << lines[2];
}

TEST_F(PictureCacheTest, AnEighthPictureEvictsTheLeastRecentlyUsed)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i)
        paths.push_back(WriteBmp("p" + std::to_string(i) + ".bmp", Rgb(i)));

    // One after another: the first one goes, and with nobody holding it, it is freed.
    std::weak_ptr<const Picture> firstPicture = LoadPicture(paths[0]);
    // The results are thrown away, so the cache is the only owner of these pictures.
    for (int i = 1; i < 7; ++i)
        LoadPicture(paths[i]);
    EXPECT_EQ(CachedCount(), 7u);
    EXPECT_FALSE(firstPicture.expired());
    LoadPicture(paths[7]);
    EXPECT_EQ(CachedCount(), 7u);
    EXPECT_FALSE(Cached(paths[0]));
    // The weak pointer shows more than a missing map entry: the picture itself has been freed.
    EXPECT_TRUE(firstPicture.expired());
    for (int i = 1; i < 8; ++i)
        EXPECT_TRUE(Cached(paths[i])) << i;

    // Using the first again makes the second the oldest; a picture still in use outlives its
    // eviction.
    Reset();
    PicturePtr second;
    for (int i = 0; i < 7; ++i) {
        PicturePtr p = LoadPicture(paths[i]);
        if (i == 1)
            second = p;
    }
    // After the loop the stamps run from paths[0], the oldest, to paths[6]. This hit makes
    // paths[0] the newest, so the load of paths[7] has to push out paths[1].
    LoadPicture(paths[0]);
    LoadPicture(paths[7]);
    EXPECT_EQ(CachedCount(), 7u);
    EXPECT_FALSE(Cached(paths[1]));
    EXPECT_TRUE(Cached(paths[0]));
    ASSERT_TRUE(second);
    // The pixels are still readable after eviction because second shares ownership of the picture.
    EXPECT_TRUE(SameBitmap(*second->ToBitmap(), *FilledBitmap(12, 9, Rgb(1))));
}

TEST_F(PictureCacheTest, StoringAPathAgainReplacesItsEntry)
{
    // The pixels are left unset, since only the sizes and the object identities are looked at.
    auto one = std::make_shared<const Picture>(QImage(2, 2, QImage::Format_RGB32));
    auto two = std::make_shared<const Picture>(QImage(3, 3, QImage::Format_RGB32));
    // The mark is set by hand to show that Loaded clears it as part of storing.
    SetMark("/p.jpg", true);
    pictureCache->Loaded("/p.jpg", one);
    pictureCache->Loaded("/p.jpg", two);
    EXPECT_EQ(CachedCount(), 1u);
    EXPECT_EQ(pictureCache->pictures.at("/p.jpg")->pic, two);
    EXPECT_EQ(one->width(), 2); // still whole for whoever holds it
    EXPECT_FALSE(Marked("/p.jpg"));
}

TEST_F(PictureCacheTest, PathsThatDifferInCaseAreTwoEntries)
{
    // This needs a file system that tells letter case apart; elsewhere the second write would
    // overwrite the first file.
    const std::string upper = WriteBmp("A.bmp", 0x111111);
    const std::string lower = WriteBmp("a.bmp", 0x222222);
    ConsoleRecorder console;
    PicturePtr a = LoadPicture(upper), b = LoadPicture(lower);
    EXPECT_NE(a, b);
    EXPECT_EQ(LoadPicture(upper), a);
    EXPECT_EQ(CachedCount(), 2u);
    // Upper was requested twice, so a count of 1 also proves that its second request was a hit.
    EXPECT_EQ(console.Count("reading picture " + upper), 1u);
    EXPECT_EQ(console.Count("reading picture " + lower), 1u);
}

TEST_F(PictureCacheTest, AnUndecodableFileIsTriedThreeTimesThenIsARedPlaceholder)
{
    const std::string path = dir.file("broken.jpg");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load.
    std::ofstream(path) << "no picture here";
    ConsoleRecorder console;
    EXPECT_FALSE(LoadPicture(path));
    // The whole list is compared: three attempts and no "read in" line, which belongs to a
    // successful decode.
    EXPECT_EQ(console.Lines(), std::vector<std::string>(3, "reading picture " + path));
    EXPECT_FALSE(Marked(path));
    EXPECT_FALSE(Cached(path));

    auto placeholder = GetBitmap(path);
    EXPECT_TRUE(SameBitmap(*placeholder, *FilledBitmap(100, 100, 0x00FF0000u)));
    // Failures are not remembered. GetBitmap makes three attempts of its own, and 3 + 3 gives 6.
    EXPECT_EQ(console.Count("reading picture " + path), 6u);
    EXPECT_FALSE(Marked(path));
}

TEST_F(PictureCacheTest, GetBitmapGivesTheWholePictureAtItsOwnSize)
{
    const std::string path = WriteBmp("full.bmp", 0xABCDEF, 31, 17);
    auto b = GetBitmap(path);
    EXPECT_TRUE(SameBitmap(*b, *FilledBitmap(31, 17, 0xABCDEF)));
    auto again = GetBitmap(path);
    // Each call gives its caller a separate bitmap. Both are still alive here, so different
    // addresses mean different objects.
    EXPECT_NE(again.get(), b.get());
    EXPECT_TRUE(SameBitmap(*again, *b));
}

TEST_F(PictureCacheTest, ThumbnailsFitIntoTheBoxWithoutEnlarging)
{
    // The box is 160 by 120 and the smaller of the two ratios applies. 3000x4000 uses 120/4000 =
    // 0.03 and gives 90x120; 1000x400 uses 0.16 and gives 160x64. 100x50 already fits and stays as
    // it is. For 20000x100 the height works out at 0.8 and must come out as 1, not 0.
    struct Case {
        int w, h, tw, th;
    } cases[] = {
        {4000, 3000, 160, 120}, {3000, 4000, 90, 120}, {1000, 400, 160, 64},
        {100, 50, 100, 50},     {20000, 100, 160, 1},  {100, 20000, 1, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        QImage image(c.w, c.h, QImage::Format_RGB32);
        image.fill(0xFF336699u);
        const Picture picture(image);
        auto thumb = MakeThumbnail(picture);
        ASSERT_TRUE(thumb);
        EXPECT_EQ(thumb->width(), c.tw);
        EXPECT_EQ(thumb->height(), c.th);
        // Scaling a flat colour must not shift it at all, so this is an exact comparison.
        EXPECT_TRUE(SameBitmap(*thumb, *FilledBitmap(c.tw, c.th, 0x00336699u)));
    }
}

// Five threads, as in the engine, ask for more files than the cache holds: every answer is the
// right picture, whatever was evicted meanwhile.
TEST_F(PictureCacheTest, ThreadsShareTheCacheWhileItEvicts)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 10; ++i)
        paths.push_back(i % 2 == 0
                            ? WriteBmp("t" + std::to_string(i) + ".bmp", Rgb(i), 40, 30)
                            : WriteBmp("t" + std::to_string(i) + ".jpg", Rgb(i), 40, 30, "JPEG"));
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so no lock is needed; the test reads them after the
    // joins.
    std::vector<int> wrong(5, 0);
    for (int t = 0; t < 5; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round)
                for (int k = 0; k < 10; ++k) {
                    // Each thread steps through the files differently, so their requests collide
                    // and evict in changing patterns. Thread 0 visits all ten in order, while
                    // thread 4 steps by 5 and in round 0 alternates between files 0 and 5.
                    const int i = (k * (t + 1) + round) % 10;
                    if (t % 2 == 0) {
                        auto b = GetBitmap(paths[i]);
                        // The last pixel of the 40x30 picture is checked. The top byte needs its
                        // own test because Near ignores it.
                        wrong[t] += !Near(b->at(39, 29), Rgb(i)) || b->at(39, 29) >> 24 != 0;
                    } else if (PicturePtr p = LoadPicture(paths[i])) {
                        auto thumb = MakeThumbnail(*p);
                        wrong[t] += !thumb || !Near(thumb->at(0, 0), Rgb(i));
                    } else {
                        ++wrong[t];
                    }
                }
        });
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < 5; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
    EXPECT_LE(CachedCount(), 7u);
    std::scoped_lock guard(pictureCache->lock);
    // A mark left behind would make the next request for that path wait for a decoder that does
    // not exist.
    EXPECT_TRUE(pictureCache->loading.empty());
}

TEST_F(PictureCacheTest, LoadPictureBeforeTheCacheExistsIsAnError)
{
    // TearDown puts a new cache in place afterwards. The file is not written either, but an
    // unreadable file gives a null picture, so the exception has to come from the absent cache.
    pictureCache.reset();
    EXPECT_THROW(LoadPicture(dir.file("any.jpg")), std::logic_error);
}

TEST(Pic, HoldsAndReleasesItsBitmap)
{
    Pic pic("x.jpg", nullptr, 0);
    pic.Release(); // nothing held: nothing to do
    EXPECT_FALSE(pic.bmp);
    pic.SetBitmap(SolidBitmap(2, 2));
    ASSERT_TRUE(pic.bmp);
    // Setting a bitmap while one is held replaces it; the width of 3 tells the new one from the
    // old.
    pic.SetBitmap(SolidBitmap(3, 1));
    EXPECT_EQ(pic.bmp->width(), 3);
    pic.Dispose();
    EXPECT_FALSE(pic.bmp);
    // Only the bitmap goes: the name outlives Dispose.
    EXPECT_EQ(pic.name, "x.jpg");
}
