// SPDX-License-Identifier: MIT
#pragma once
// The shared cache of decoded pictures (the 7 most recently used) and the named images the
// engine's caches hold. A picture handed out stays alive while anyone still uses it, even after
// its entry was evicted or replaced.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "imageprocessor/bitmap.h"
#include "imageprocessor/picture.h"

class CachedImage {
public:
    CachedImage(int32_t stamp, std::string name);
    virtual ~CachedImage();
    virtual void Release() = 0;
    virtual void Dispose() = 0;

    int32_t stamp;
    std::string name;
};

// A named bitmap: a thumbnail or a prepared picture. Touched by the window's thread only.
class Pic : public CachedImage {
public:
    Pic(std::string name, BitmapPtr bmp, int32_t stamp);
    void Release() override;
    void Dispose() override;
    virtual void SetBitmap(BitmapPtr b);

    BitmapPtr bmp;
};

// An entry of the picture cache.
class CachedPicture : public CachedImage {
public:
    CachedPicture(std::string name, PicturePtr pic, int32_t stamp);
    void Release() override; // the cache lets go; the last user frees the picture
    void Dispose() override;

    PicturePtr pic;
};

class PictureCache {
public:
    virtual ~PictureCache();
    // The caller holds lock.
    virtual PicturePtr Get(const std::string& path);
    // Takes lock once per poll; null when nobody decodes path any more or exiting is set.
    virtual PicturePtr WaitFor(const std::string& path);
    // Holds lock for the whole call.
    virtual void Loaded(const std::string& path, PicturePtr picture);

    std::recursive_mutex lock;
    std::map<std::string, std::unique_ptr<CachedPicture>> pictures;
    std::set<std::string> loading;
    int32_t clock = 0;
};

// Null until the engine starts; then lives until the process ends.
extern std::unique_ptr<PictureCache> pictureCache;
// Set once by the engine's stop; a wait under way ends at its next poll.
extern std::atomic<bool> exiting;

// The decoded picture (from the cache, by waiting for another thread, or decoded here with up to
// 3 attempts), or null when the file cannot be decoded. Only after the engine has started.
PicturePtr LoadPicture(const std::string& path);
// A new full-size bitmap of the file, or a new 100 x 100 red placeholder. Never null.
BitmapPtr GetBitmap(const std::string& path);
// The picture drawn scaled to fit 160 x 120 (never enlarged), or null when none can be made.
BitmapPtr MakeThumbnail(const Picture& picture);
