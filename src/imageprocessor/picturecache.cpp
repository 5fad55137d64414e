// SPDX-License-Identifier: MIT
#include "imageprocessor/picturecache.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "config.h"
#include "imageprocessor/fitsize.h"
#include "platform/console.h"
#include "platform/ticks.h"

// Shares decoded pictures between threads. LoadPicture looks in the cache, waits if another thread
// has marked the path as being decoded, and decodes the file itself if there is no mark or the
// wait brings nothing; GetBitmap copies the result for its caller. The pictures, the marks and the
// clock that orders entries by use are read and written here under the cache's lock, while
// decoding and sleeping happen outside it.
std::unique_ptr<PictureCache> pictureCache;
std::atomic<bool> exiting{false};

namespace {

constexpr auto pollInterval = std::chrono::milliseconds(77);
constexpr int decodeAttempts = 3;
// The pause follows the last failed attempt too, so a file that never decodes costs 3 x 100 = 300
// ms on top of the decoding.
constexpr auto retryPause = std::chrono::milliseconds(100);
constexpr int32_t thumbWidth = 160;
constexpr int32_t thumbHeight = 120;
constexpr int32_t placeholderSize = 100;

} // namespace

CachedImage::CachedImage(int32_t s, std::string n) : stamp(s), name(std::move(n)) {}
CachedImage::~CachedImage() = default;

Pic::Pic(std::string n, BitmapPtr b, int32_t s) : CachedImage(s, std::move(n)), bmp(std::move(b)) {}

void Pic::Release()
{
    bmp.reset();
}
void Pic::Dispose()
{
    Release();
}

void Pic::SetBitmap(BitmapPtr b)
{
    bmp.reset();
    bmp = std::move(b);
}

CachedPicture::CachedPicture(std::string n, PicturePtr p, int32_t s)
    : CachedImage(s, std::move(n)), pic(std::move(p))
{}

void CachedPicture::Release()
{
    pic.reset();
}
void CachedPicture::Dispose()
{
    Release();
}

PictureCache::~PictureCache() = default;

PicturePtr PictureCache::Get(const std::string& path)
{
    // LoadPicture calls this with the lock already held; the mutex is recursive, so taking it
    // again on the same thread does not deadlock.
    std::scoped_lock guard(lock);
    ++clock;
    const auto it = pictures.find(path);
    if (it == pictures.end())
        return nullptr;
    it->second->stamp = clock;
    return it->second->pic;
}

PicturePtr PictureCache::WaitFor(const std::string& path)
{
    ConsoleLine("wait for loading " + path);
    for (;;) {
        bool marked;
        {
            std::scoped_lock guard(lock);
            const auto it = pictures.find(path);
            // The map is looked at before the mark and exiting, so a picture that is ready is
            // returned even during shutdown.
            if (it != pictures.end()) {
                ConsoleLine("wait ended ok for " + path);
                return it->second->pic;
            }
            marked = loading.contains(path);
        }
        if (!marked || exiting)
            return nullptr;
        ConsoleLine("sleeping waiting " + path);
        std::this_thread::sleep_for(pollInterval);
    }
}

void PictureCache::Loaded(const std::string& path, PicturePtr picture)
{
    std::scoped_lock guard(lock);
    // The mark goes and the entry appears under one hold of the lock, so a waiter cannot find both
    // missing in between and start a second decode.
    loading.erase(path);
    ++clock;
    // A replaced entry's picture lives on with whoever still holds it.
    pictures[path] = std::make_unique<CachedPicture>(path, std::move(picture), clock);
    // One call adds one entry at most, so one removal restores the limit. The new entry has the
    // highest stamp: with stamps 5, 9 and 12, where 12 is new, the entry with 5 goes.
    if (pictures.size() > static_cast<std::size_t>(config::cachedPictures)) {
        const auto oldest =
            std::min_element(pictures.begin(), pictures.end(), [](const auto& a, const auto& b) {
                return a.second->stamp < b.second->stamp;
            });
        oldest->second->Release();
        pictures.erase(oldest);
    }
}

namespace {

// Clears the path's mark on every way out of a decode that did not store the picture.
class LoadingMark {
public:
    LoadingMark(PictureCache& cache, const std::string& path) : cache_(cache), path_(path)
    {
        std::scoped_lock guard(cache_.lock);
        cache_.loading.insert(path_);
    }
    ~LoadingMark()
    {
        // After Loaded the mark is already gone, and another thread may have set its own for the
        // same path since; erasing here would remove that one.
        if (!stored_) {
            std::scoped_lock guard(cache_.lock);
            cache_.loading.erase(path_);
        }
    }
    LoadingMark(const LoadingMark&) = delete;
    LoadingMark& operator=(const LoadingMark&) = delete;
    void Stored() { stored_ = true; }

private:
    PictureCache& cache_;
    const std::string& path_;
    bool stored_ = false;
};

} // namespace

PicturePtr LoadPicture(const std::string& path)
{
    if (!pictureCache)
        throw std::logic_error("LoadPicture before the picture cache was made");
    PictureCache& cache = *pictureCache;
    bool marked;
    {
        std::scoped_lock guard(cache.lock);
        if (PicturePtr hit = cache.Get(path))
            return hit;
        marked = cache.loading.contains(path);
    }
    if (marked)
        if (PicturePtr waited = cache.WaitFor(path))
            return waited;

    LoadingMark mark(cache, path);
    for (int attempt = 0; attempt < decodeAttempts; ++attempt) {
        ConsoleLine("reading picture " + path);
        const Tick start = TickNow();
        PicturePtr picture;
        try {
            picture = std::make_shared<const Picture>(path);
        } catch (const PictureError&) {
            std::this_thread::sleep_for(retryPause);
            continue;
        }
        ConsoleLine("picture " + path + " read in " + MsText(start) + " ms.");
        cache.Loaded(path, picture);
        mark.Stored();
        return picture;
    }
    return nullptr;
}

BitmapPtr GetBitmap(const std::string& path)
{
    // The cached picture is shared and const; the copy lets the caller change pixels without
    // altering them for others.
    if (PicturePtr picture = LoadPicture(path))
        return picture->ToBitmap();
    return SolidBitmap(placeholderSize, placeholderSize);
}

BitmapPtr MakeThumbnail(const Picture& picture)
{
    // At 32000 x 100 the scale is 160 / 32000, so the height comes to 0.5 and is cut to 0; the
    // clamp below makes it 1.
    Size size = FitSize(picture.width(), picture.height(), thumbWidth, thumbHeight);
    // A panorama more than 160 times as wide as high still gets a one-pixel-high thumbnail.
    size.width = std::max(size.width, 1);
    size.height = std::max(size.height, 1);
    BitmapPtr thumb;
    try {
        thumb = std::make_unique<Bitmap>(size.width, size.height);
    } catch (const BitmapError&) {
        return nullptr;
    }
    picture.DrawStretched(*thumb);
    return thumb;
}
