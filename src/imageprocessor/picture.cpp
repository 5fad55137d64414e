// SPDX-License-Identifier: MIT
#include "imageprocessor/picture.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>

#include "imageprocessor/jpegdecode.h"
#include "imageprocessor/resize.h"

// Qt's RGB32 word is 0xffRRGGBB in native order; our bitmaps are bytes blue, green, red, fourth.
static_assert(std::endian::native == std::endian::little, "pixel layout assumes little-endian");

namespace {

// Qt refuses images above 128 MB by default (about 32 megapixels); allow photos up to about
// 268 megapixels. Anything larger fails to decode and so becomes the placeholder.
constexpr int allocationLimitMb = 1024;

void RaiseAllocationLimit()
{
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(allocationLimitMb); });
}

QImage ToRgb32(QImage image, const std::string& what)
{
    if (image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_RGB32);
    if (image.isNull() || image.format() != QImage::Format_RGB32)
        throw PictureError("not enough memory for the picture " + what);
    return image;
}

// Copies an RGB32 image of the bitmap's size, clearing the fourth byte as in every computed bitmap.
void CopyInto(const QImage& image, Bitmap& b)
{
    const int32_t w = b.width();
    uint32_t* dst = b.pixels();
    for (int32_t y = 0; y < b.height(); ++y, dst += w) {
        const auto* src = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int32_t x = 0; x < w; ++x)
            dst[x] = src[x] & 0x00FFFFFFu;
    }
}

// The picture's pixels from an RGB32 image.
std::unique_ptr<const Bitmap> FromRgb32(const QImage& image, const std::string& what)
{
    try {
        auto b = std::make_unique<Bitmap>(image.width(), image.height(), Bitmap::Uninitialised{});
        CopyInto(image, *b);
        return b;
    } catch (const BitmapError&) {
        throw PictureError("not enough memory for the picture " + what);
    }
}

// Opened by its bytes: a name listed from a folder need not be UTF-8, and a QString of it
// would name another file. O_NONBLOCK lets a FIFO or a device named like a picture be opened
// without waiting for a writer; fstat then turns it away, and a folder with it.
class OpenFile {
public:
    explicit OpenFile(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        if (fd_ < 0)
            throw PictureError("cannot open " + path + ": " + std::strerror(errno));
        struct stat st = {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            throw PictureError("not a readable file: " + path);
        }
    }
    ~OpenFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int fd() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The whole file from its start through QImageReader, as RGB32.
QImage ReadThroughQt(OpenFile& open, const std::string& path)
{
    if (::lseek(open.fd(), 0, SEEK_SET) != 0)
        throw PictureError("cannot read " + path + ": " + std::strerror(errno));
    QFile file;
    if (!file.open(open.fd(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        throw PictureError("not a readable file: " + path);
    open.Release();
    RaiseAllocationLimit();
    QImage image;
    // Without a name the format comes from the content alone, as it did for a misnamed file.
    QImageReader reader(&file);
    // The user turns pictures with L and R; a camera's orientation tag is not applied.
    reader.setAutoTransform(false);
    try {
        image = reader.read();
    } catch (const std::bad_alloc&) {
        throw PictureError("not enough memory to decode " + path);
    }
    if (image.isNull())
        throw PictureError("cannot decode " + path + ": " + reader.errorString().toStdString());
    try {
        return ToRgb32(std::move(image), path);
    } catch (const std::bad_alloc&) {
        throw PictureError("not enough memory for the picture " + path);
    }
}

} // namespace

Picture::Picture(const std::string& path)
{
    OpenFile open(path);
    // Qt's reader gives the same pixels for these JPEGs; it keeps the rest, and the last word
    // on every JPEG the direct decoder does not take.
    if (BitmapPtr b = DecodeJpeg(open.fd(), allocationLimitMb)) {
        pixels_ = std::move(b);
        return;
    }
    pixels_ = FromRgb32(ReadThroughQt(open, path), path);
}

Picture::Picture(const std::string& path, ThroughQt)
{
    OpenFile open(path);
    pixels_ = FromRgb32(ReadThroughQt(open, path), path);
}

Picture::Picture(QImage image)
{
    if (image.isNull())
        throw PictureError("empty picture");
    pixels_ = FromRgb32(ToRgb32(std::move(image), "in memory"), "in memory");
}

int32_t Picture::width() const
{
    return pixels_->width();
}
int32_t Picture::height() const
{
    return pixels_->height();
}

void Picture::DrawStretched(Bitmap& target) const
{
    // Shrinking is area averaging of our own: Qt's smooth scaling hands large images to a thread
    // pool of its own, which we keep out of the engine's threads.
    if (target.width() <= width() && target.height() <= height()) {
        AreaAverage(pixels_->bytes(), width(), height(), target);
        return;
    }
    // Enlarging (a side below the thumbnail's) is Qt's, from the image its reader gave.
    QImage image(width(), height(), QImage::Format_RGB32);
    if (image.isNull())
        throw BitmapError("cannot scale a picture of " + std::to_string(width()) + " x " +
                          std::to_string(height()));
    for (int32_t y = 0; y < height(); ++y) {
        const uint32_t* src = pixels_->pixels() + static_cast<std::size_t>(y) * width();
        auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int32_t x = 0; x < width(); ++x)
            dst[x] = src[x] | 0xFF000000u;
    }
    QImage scaled = image.scaled(target.width(), target.height(), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
    if (scaled.isNull())
        throw BitmapError("cannot scale a picture to " + std::to_string(target.width()) + " x " +
                          std::to_string(target.height()));
    if (scaled.format() != QImage::Format_RGB32)
        scaled = ToRgb32(std::move(scaled), "scaled");
    CopyInto(scaled, target);
}

BitmapPtr Picture::ToBitmap() const
{
    return pixels_->Share();
}
