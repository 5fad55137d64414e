// SPDX-License-Identifier: MIT
#include "imageprocessor/picture.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>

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

} // namespace

Picture::Picture(const std::string& path)
{
    // Opened by its bytes: a name listed from a folder need not be UTF-8, and a QString of it
    // would name another file. O_NONBLOCK lets a FIFO or a device named like a picture be
    // opened without waiting for a writer; fstat then turns it away, and a folder with it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw PictureError("cannot open " + path + ": " + std::strerror(errno));
    struct stat st = {};
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw PictureError("not a readable file: " + path);
    }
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
        image_ = ToRgb32(std::move(image), path);
    } catch (const std::bad_alloc&) {
        throw PictureError("not enough memory for the picture " + path);
    }
}

Picture::Picture(QImage image)
{
    if (image.isNull())
        throw PictureError("empty picture");
    image_ = ToRgb32(std::move(image), "in memory");
}

int32_t Picture::width() const
{
    return image_.width();
}
int32_t Picture::height() const
{
    return image_.height();
}

void Picture::DrawStretched(Bitmap& target) const
{
    // Shrinking is area averaging of our own: Qt's smooth scaling hands large images to a thread
    // pool of its own, which we keep out of the engine's threads.
    if (target.width() <= width() && target.height() <= height() &&
        image_.bytesPerLine() == 4 * static_cast<qsizetype>(width())) {
        AreaAverage(image_.constBits(), width(), height(), target);
        return;
    }
    QImage scaled = image_.scaled(target.width(), target.height(), Qt::IgnoreAspectRatio,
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
    auto b = std::make_unique<Bitmap>(width(), height(), Bitmap::Uninitialised{});
    CopyInto(image_, *b);
    return b;
}
