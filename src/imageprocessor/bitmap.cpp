// SPDX-License-Identifier: MIT
#include "imageprocessor/bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include <sys/mman.h>

namespace {

// From this size pixels get a mapping of their own in 2 MB pages: a photo's 96 MB would
// otherwise take some 24000 faults of 4 KB on its first write, a third of a decode's time.
constexpr std::size_t hugePage = std::size_t{2} << 20;
constexpr std::size_t smallPage = 4096;

// Allocates and copies pixel buffers, turning bad sizes and lack of memory into BitmapError. Both
// constructors go through Allocate, which has the size checked here before it reserves anything,
// so a constructed Bitmap has positive sides and a buffer to match. SolidBitmap and CopyBitmap
// skip the zero fill because they write every pixel themselves.
std::size_t CheckedPixelCount(int32_t width, int32_t height)
{
    if (width < 1 || height < 1)
        throw BitmapError("invalid bitmap size " + std::to_string(width) + " x " +
                          std::to_string(height));
    const auto count =
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height);
    // Dividing by 4 keeps the byte count within size_t too. With a 32-bit size_t, 40000 x 30000 =
    // 1,200,000,000 pixels exceeds 1,073,741,823 and is refused.
    if (count > std::numeric_limits<std::size_t>::max() / 4)
        throw BitmapError("a bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels is too large");
    return static_cast<std::size_t>(count);
}

[[noreturn]] void NoMemory(int32_t width, int32_t height)
{
    throw BitmapError("not enough memory for a bitmap of " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels");
}

// A mapping of the buffer's own, its start on a 2 MB boundary so that every whole 2 MB of it
// can be a huge page; the tail beyond the last whole one stays in small pages. Fresh mappings
// read as zero, so nothing needs clearing.
void* MapHuge(std::size_t bytes, std::size_t& mapped)
{
    const std::size_t length = (bytes + smallPage - 1) & ~(smallPage - 1);
    if (length < bytes || length > std::numeric_limits<std::size_t>::max() - hugePage)
        return nullptr;
    void* raw = ::mmap(nullptr, length + hugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + hugePage - 1) & ~(hugePage - 1);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    const std::uintptr_t end = start + length + hugePage;
    if (end > aligned + length)
        ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    void* p = reinterpret_cast<void*>(aligned);
    ::madvise(p, length, MADV_HUGEPAGE); // advice only: small pages serve as well, if slower
    mapped = length;
    return p;
}

Bitmap::Storage* NewStorage(int32_t width, int32_t height, bool zero)
{
    const std::size_t bytes = CheckedPixelCount(width, height) * 4;
    Bitmap::Storage* s;
    try {
        s = new Bitmap::Storage{{1}, nullptr, 0, false};
    } catch (const std::bad_alloc&) {
        NoMemory(width, height);
    }
    if (bytes >= hugePage) {
        s->base = MapHuge(bytes, s->size);
        s->mapped = true;
    } else {
        s->base = zero ? std::calloc(bytes, 1) : std::malloc(bytes);
        s->size = bytes;
    }
    if (!s->base) {
        delete s;
        NoMemory(width, height);
    }
    return s;
}

void Release(Bitmap::Storage* s)
{
    if (s->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (s->mapped)
        ::munmap(s->base, s->size);
    else
        std::free(s->base);
    delete s;
}

} // namespace

Bitmap::Bitmap(int32_t width, int32_t height)
    : width_(width), height_(height), storage_(NewStorage(width, height, true)),
      pixels_(static_cast<uint32_t*>(storage_->base))
{}

Bitmap::Bitmap(int32_t width, int32_t height, Uninitialised)
    : width_(width), height_(height), storage_(NewStorage(width, height, false)),
      pixels_(static_cast<uint32_t*>(storage_->base))
{}

Bitmap::Bitmap(int32_t width, int32_t height, Storage* storage)
    : width_(width), height_(height), storage_(storage),
      pixels_(static_cast<uint32_t*>(storage->base))
{}

Bitmap::~Bitmap()
{
    Release(storage_);
}

BitmapPtr Bitmap::Share() const
{
    // The new reference comes from one this thread holds, so no ordering is needed to take it.
    storage_->refs.fetch_add(1, std::memory_order_relaxed);
    try {
        return BitmapPtr(new Bitmap(width_, height_, storage_));
    } catch (const std::bad_alloc&) {
        Release(storage_);
        NoMemory(width_, height_);
    }
}

void Bitmap::Unshare()
{
    Storage* own = NewStorage(width_, height_, false);
    std::memcpy(own->base, pixels_, byteCount());
    Release(storage_);
    storage_ = own;
    pixels_ = static_cast<uint32_t*>(own->base);
}

BitmapPtr SolidBitmap(int32_t width, int32_t height)
{
    auto b = std::make_unique<Bitmap>(width, height, Bitmap::Uninitialised{});
    std::fill_n(b->pixels(), b->pixelCount(), 0x00FF0000u);
    return b;
}

BitmapPtr CopyBitmap(const Bitmap& b)
{
    auto copy = std::make_unique<Bitmap>(b.width(), b.height(), Bitmap::Uninitialised{});
    std::memcpy(copy->pixels(), b.pixels(), b.byteCount());
    return copy;
}

void ReplaceWithCopy(BitmapPtr& slot, const Bitmap& b)
{
    // Freeing first avoids holding the old and new buffers together. If the copy throws, slot
    // stays empty; b must not be the bitmap in slot.
    slot.reset();
    slot = CopyBitmap(b);
}
