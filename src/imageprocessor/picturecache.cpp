#include "imageprocessor/picturecache.h"
#include <stdexcept>
std::unique_ptr<PictureCache> pictureCache;
std::atomic<bool> exiting{false};
CachedImage::CachedImage(int32_t s, std::string n) : stamp(s), name(std::move(n)) {}
CachedImage::~CachedImage() = default;
Pic::Pic(std::string n, BitmapPtr b, int32_t s) : CachedImage(s, std::move(n)), bmp(std::move(b)) {}
void Pic::Release() { bmp.reset(); }
void Pic::Dispose() { Release(); }
void Pic::SetBitmap(BitmapPtr b) { bmp = std::move(b); }
CachedPicture::CachedPicture(std::string n, PicturePtr p, int32_t s) : CachedImage(s, std::move(n)), pic(std::move(p)) {}
void CachedPicture::Release() { pic.reset(); }
void CachedPicture::Dispose() { Release(); }
PictureCache::~PictureCache() = default;
PicturePtr PictureCache::Get(const std::string&) { throw std::logic_error("not built yet"); }
PicturePtr PictureCache::WaitFor(const std::string&) { throw std::logic_error("not built yet"); }
void PictureCache::Loaded(const std::string&, PicturePtr) { throw std::logic_error("not built yet"); }
PicturePtr LoadPicture(const std::string&) { throw std::logic_error("not built yet"); }
BitmapPtr GetBitmap(const std::string&) { throw std::logic_error("not built yet"); }
BitmapPtr MakeThumbnail(const Picture&) { throw std::logic_error("not built yet"); }
