// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QImageReader>

#include "imageprocessor/picture.h"
#include "imageprocessor/picturecache.h"
#include "imageprocessor/resize.h"
#include "testsupport.h"

namespace {

// Checks that a Picture yields the expected pixels and that unusable input ends in PictureError.
// The tests write files into a TempDir or build a QImage, make a Picture of it, and compare what
// ToBitmap or DrawStretched gives with values worked out separately. Coordinate-coded images
// reveal shifted or swapped pixels, and a small encoder supplies the GIF. Bitmaps hold blue,
// green, red and a zero fourth byte, so colours from Qt, which carry an alpha of 255, are masked
// before comparing. The later tests cover sharing: writing to a bitmap must change neither its
// picture nor the cached one.
QRgb Colour(int x, int y)
{
    return qRgb(x * 7 % 256, y * 11 % 256, (x + y) % 256);
}

QImage CodedImage(int w, int h)
{
    return MakeImage(w, h, Colour);
}

// Qt writes no GIF, so the test encodes one: 8-bit codes, a clear code before every 128
// literals keeps the code width at 9 bits.
void WriteGif(const std::string& path, int w, int h, const std::vector<QRgb>& palette,
              const std::vector<uint8_t>& indices)
{
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    // GIF stores 16-bit numbers low byte first: 300 becomes 44, 1.
    auto put16 = [&](int v) {
        out.push_back(static_cast<uint8_t>(v & 255));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    put16(w);
    put16(h);
    // 0xF7 announces a global colour table of 256 entries; the background index and aspect ratio
    // stay 0.
    out.insert(out.end(), {0xF7, 0, 0});
    // The table must have all 256 entries the header announced, so those past the palette are
    // written as black.
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < int(palette.size()) ? palette[i] : 0;
        out.insert(out.end(), {uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))});
    }
    // Image descriptor: one frame at offset 0, 0 that covers the whole canvas.
    out.push_back(0x2C);
    put16(0);
    put16(0);
    put16(w);
    put16(h);
    out.push_back(0);
    // A minimum code size of 8 makes 256 the clear code and 257 the end code, and starts the codes
    // at 9 bits.
    out.push_back(8);
    std::vector<uint8_t> codes;
    uint32_t bits = 0;
    int count = 0;
    auto code = [&](uint32_t c) {
        // Codes are packed from the lowest bit up. Code 256 emits byte 0 and leaves a single 1
        // bit; index 3 then gives 3 << 1 | 1 = 7, emits byte 7 and leaves two zero bits. At most 7
        // bits are left over between calls, so 32 bits are ample.
        bits |= c << count;
        count += 9;
        while (count >= 8) {
            codes.push_back(static_cast<uint8_t>(bits & 255));
            bits >>= 8;
            count -= 8;
        }
    };
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // The decoder's table grows by about one entry per literal from 258 on, so 128 literals
        // bring it to about 386, well short of the 512 at which codes would widen to 10 bits.
        if (i % 128 == 0)
            code(256);
        code(indices[i]);
    }
    code(257);
    // The last bits go out in a byte of their own, with zeros above them.
    if (count > 0)
        codes.push_back(static_cast<uint8_t>(bits & 255));
    // Code data travels in blocks with a one-byte length, hence at most 255 bytes each. The zero
    // length after the loop ends the data, and 0x3B ends the file.
    for (std::size_t i = 0; i < codes.size(); i += 255) {
        const std::size_t n = std::min<std::size_t>(255, codes.size() - i);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), codes.begin() + i, codes.begin() + i + n);
    }
    out.push_back(0);
    out.push_back(0x3B);
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the function returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), out.size());
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

} // namespace

TEST(Picture, DecodesBmpLosslesslyIntoBitmapsWithFourthByteZero)
{
    TempDir dir;
    const std::string path = dir.file("coded.bmp");
    ASSERT_TRUE(CodedImage(37, 23).save(QString::fromStdString(path)));
    Picture picture(path);
    EXPECT_EQ(picture.width(), 37);
    EXPECT_EQ(picture.height(), 23);
    auto b = picture.ToBitmap();
    auto want = MakeBitmap(37, 23, [](int32_t x, int32_t y) { return Colour(x, y) & 0x00FFFFFFu; });
    EXPECT_TRUE(SameBitmap(*b, *want));
}

TEST(Picture, DecodesJpeg)
{
    TempDir dir;
    const std::string path = dir.file("photo.jpg");
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(qRgb(200, 100, 50));
    ASSERT_TRUE(image.save(QString::fromStdString(path), "JPEG", 95));
    Picture picture(path);
    EXPECT_EQ(picture.width(), 64);
    EXPECT_EQ(picture.height(), 48);
    auto b = picture.ToBitmap();
    // Pixel (10, 10) of rows 64 pixels wide with no padding: 4 * 650 = byte 2600.
    const uint8_t* p = b->bytes() + 4 * (10 * 64 + 10);
    // JPEG is lossy, so even a flat colour may come back slightly off; the fourth byte has no such
    // leeway.
    EXPECT_NEAR(p[0], 50, 3);
    EXPECT_NEAR(p[1], 100, 3);
    EXPECT_NEAR(p[2], 200, 3);
    EXPECT_EQ(p[3], 0);
}

TEST(Picture, DecodesGif)
{
    TempDir dir;
    const std::string path = dir.file("anim.gif");
    const std::vector<QRgb> palette = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                       qRgb(9, 8, 7)};
    std::vector<uint8_t> indices;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            indices.push_back(static_cast<uint8_t>((x + 2 * y) % 4));
    // Each row starts two palette entries after the one above, so a decode with displaced rows or
    // columns would not match.
    WriteGif(path, 30, 20, palette, indices);
    Picture picture(path);
    ASSERT_EQ(picture.width(), 30);
    ASSERT_EQ(picture.height(), 20);
    auto want = MakeBitmap(
        30, 20, [&](int32_t x, int32_t y) { return palette[(x + 2 * y) % 4] & 0x00FFFFFFu; });
    EXPECT_TRUE(SameBitmap(*picture.ToBitmap(), *want));
}

TEST(Picture, PhotosOfOverAHundredMegapixelsDecode)
{
    TempDir dir;
    const std::string path = dir.file("huge.jpg");
    {
        // 105 million pixels at 4 bytes take 420 MB; the enclosing block frees them before the
        // decode allocates its own.
        QImage image(10500, 10000, QImage::Format_RGB32);
        ASSERT_FALSE(image.isNull());
        image.fill(qRgb(10, 20, 30));
        ASSERT_TRUE(image.save(QString::fromStdString(path), "JPEG", 50));
    }
    Picture picture(path);
    EXPECT_EQ(picture.width(), 10500);
    EXPECT_EQ(picture.height(), 10000);
}

TEST(Picture, WhatCannotBeOpenedOrDecodedIsAPictureError)
{
    TempDir dir;
    WriteText(dir.file("text.jpg"), "not a picture at all");
    WriteText(dir.file("empty.bmp"), "");
    std::filesystem::create_directory(dir.file("folder.jpg"));

    // A JPEG whose header claims 60000 x 60000 pixels, far more than may be held.
    const std::string giant = dir.file("giant.jpg");
    {
        QImage small(8, 8, QImage::Format_RGB32);
        small.fill(Qt::gray);
        ASSERT_TRUE(small.save(QString::fromStdString(giant), "JPEG"));
        // Opening for both reading and writing keeps the file's content, which is then patched in
        // place.
        std::fstream f(giant, std::ios::in | std::ios::out | std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
        bool patched = false;
        // Looks for a frame header, marker 0xFF followed by 0xC0 to 0xC3. Two marker bytes, two
        // length bytes and one precision byte come first, so height and width lie at offsets 5 to
        // 8; the loop bound keeps these inside the file.
        for (std::size_t i = 0; i + 9 < bytes.size(); ++i)
            if (uint8_t(bytes[i]) == 0xFF && (uint8_t(bytes[i + 1]) & 0xFC) == 0xC0) {
                for (std::size_t k = i + 5; k < i + 9; k += 2) {
                    // 0xEA60 is 60000, high byte first as JPEG stores it.
                    bytes[k] = char(0xEA);
                    bytes[k + 1] = char(0x60);
                }
                patched = true;
                break;
            }
        ASSERT_TRUE(patched);
        // The read left the position at the end, and a file stream needs a seek between reading
        // and writing.
        f.seekp(0);
        f.write(bytes.data(), bytes.size());
    }

    for (const char* name : {"text.jpg", "empty.bmp", "folder.jpg", "missing.gif", "giant.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(Picture(dir.file(name)), PictureError);
    }
}

// A FIFO named like a picture would block a reader until someone writes to it.
TEST(Picture, AFifoIsRefusedAtOnce)
{
    TempDir dir;
    const std::string fifo = dir.file("pipe.jpg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The decode runs on a thread of its own so that the wait below can time out; a deferred
    // launch would run it only when asked for the result.
    auto decode = std::async(std::launch::async, [&] {
        try {
            Picture picture(fifo);
        } catch (const PictureError&) {
            return true;
        }
        return false;
    });
    if (decode.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Unblock the reader so that the test can end.
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd >= 0)
            close(fd);
        FAIL() << "the decode blocked on a FIFO";
    }
    EXPECT_TRUE(decode.get());
}

TEST(Picture, ImagesInMemoryOfOtherFormatsBecomeOpaqueRgb)
{
    QImage grey(4, 3, QImage::Format_Grayscale8);
    grey.fill(QColor(77, 77, 77));
    QImage argb(4, 3, QImage::Format_ARGB32);
    argb.fill(qRgba(1, 2, 3, 255));
    struct Case {
        const char* name;
        QImage image;
        // The expected pixel has a zero fourth byte: grey 77 is 0x4D in all three channels, and
        // the alpha of 255 is dropped.
        uint32_t pixel;
    } cases[] = {{"grey", grey, 0x004D4D4Du}, {"argb", argb, 0x00010203u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture(c.image);
        EXPECT_TRUE(SameBitmap(*picture.ToBitmap(), *FilledBitmap(4, 3, c.pixel)));
    }
    // The braces matter: Picture(QImage()) as a statement would declare a function named QImage
    // and construct nothing.
    EXPECT_THROW(Picture{QImage()}, PictureError);
}

TEST(Picture, DrawStretchedFillsTheWholeTarget)
{
    // Left half blue, right half red: the halves stay apart when scaled down smoothly.
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 255));
    for (int y = 0; y < 200; ++y)
        for (int x = 200; x < 400; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    Picture picture(image);
    // The ratio is 10 across and 20 down, so the colour edge at source column 200 falls exactly
    // between target columns 19 and 20 and no pixel mixes the halves.
    Bitmap target(40, 10);
    picture.DrawStretched(target);
    EXPECT_EQ(target.at(0, 0), 0x000000FFu);
    EXPECT_EQ(target.at(5, 9), 0x000000FFu);
    EXPECT_EQ(target.at(39, 0), 0x00FF0000u);
    EXPECT_EQ(target.at(30, 9), 0x00FF0000u);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 40; ++x)
            ASSERT_EQ(target.at(x, y) >> 24, 0u) << x << ", " << y;
}

TEST(Picture, DrawStretchedAlsoEnlarges)
{
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(qRgb(90, 60, 30));
    Bitmap target(9, 5);
    Picture(image).DrawStretched(target);
    EXPECT_TRUE(SameBitmap(target, *FilledBitmap(9, 5, 0x005A3C1Eu)));
}

TEST(Picture, ItsBitmapSharesThePixelsAndAWriteNeverReachesThePicture)
{
    const Picture picture(CodedImage(31, 17));
    const auto want =
        MakeBitmap(31, 17, [](int32_t x, int32_t y) { return Colour(x, y) & 0x00FFFFFFu; });
    BitmapPtr first = picture.ToBitmap();
    // Asked before the first write, since writing is what has to part the bitmap from the
    // picture's pixels.
    EXPECT_TRUE(first->SharesPixels());
    first->at(3, 4) = 0x00123456u;
    // Covers the second way to write, through the raw pointer, after the single pixel set through
    // at().
    std::fill_n(first->pixels(), first->pixelCount(), 0u);
    EXPECT_TRUE(SameBitmap(*picture.ToBitmap(), *want));
}

// Thumbnails keep the bytes they had when the picture was Qt's RGB32 image: shrinking is the
// area average over its bits, enlarging Qt's smooth scaling of it.
TEST(Picture, DrawStretchedGivesTheBytesOfTheQtImage)
{
    TempDir dir;
    const std::string path = dir.file("photo.jpg");
    QImage source = MakeImage(203, 151, [](int x, int y) {
        return qRgb((x * 5 + y) % 256, (y * 9) % 256, (x * y) % 256);
    });
    ASSERT_TRUE(source.save(QString::fromStdString(path), "JPEG", 90));
    // Qt decodes the same file independently, so JPEG loss is the same on both sides and the bytes
    // can be compared exactly.
    QImageReader reader(QString::fromStdString(path));
    QImage qt = reader.read().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(qt.isNull());
    const Picture picture(path);
    struct Case {
        int32_t w, h;
    } cases[] = {{160, 120}, {160, 119}, {1, 1},     {203, 151}, {1, 151},  {203, 1},
                 {67, 50},   {102, 76},  {250, 151}, {203, 160}, {300, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        Bitmap got(c.w, c.h);
        picture.DrawStretched(got);
        Bitmap want(c.w, c.h);
        // Averaging needs both sides to fit within 203 x 151. 250 x 151 grows in width alone, yet
        // it takes the Qt branch, as do 203 x 160 and 300 x 200.
        if (c.w <= qt.width() && c.h <= qt.height()) {
            AreaAverage(qt.constBits(), qt.width(), qt.height(), want);
        } else {
            const QImage scaled =
                qt.scaled(c.w, c.h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_RGB32);
            for (int32_t y = 0; y < c.h; ++y)
                for (int32_t x = 0; x < c.w; ++x)
                    want.at(x, y) = scaled.pixel(x, y) & 0x00FFFFFFu;
        }
        EXPECT_TRUE(SameBitmap(got, want));
    }
}

// Workers and the window's thread take bitmaps of one cached picture at once and write them.
TEST(Picture, ManyThreadsTakeAndWriteItsBitmapAtOnce)
{
    const Picture picture(CodedImage(640, 480));
    const auto want =
        MakeBitmap(640, 480, [](int32_t x, int32_t y) { return Colour(x, y) & 0x00FFFFFFu; });
    std::vector<std::thread> threads;
    // Ints rather than bools: vector<bool> packs its flags into shared words, so threads setting
    // neighbouring ones would race.
    std::vector<int> ok(6, 0);
    for (std::size_t i = 0; i < ok.size(); ++i)
        threads.emplace_back([&, i] {
            bool same = true;
            for (int round = 0; round < 4; ++round) {
                BitmapPtr b = picture.ToBitmap();
                // Compared before this thread writes, so a mismatch means that a write to another
                // bitmap came through.
                same = same && SameBitmap(*b, *want);
                // Threads with even and odd numbers take turns, so in each round three write while
                // three only read.
                if ((i + round) % 2 == 0)
                    b->at(0, 0) = static_cast<uint32_t>(round);
                Bitmap thumb(160, 120);
                picture.DrawStretched(thumb);
            }
            ok[i] = same;
        });
    // The results may be read only once every thread has ended.
    for (auto& t : threads)
        t.join();
    for (std::size_t i = 0; i < ok.size(); ++i)
        EXPECT_TRUE(ok[i]) << "thread " << i;
    EXPECT_TRUE(SameBitmap(*picture.ToBitmap(), *want));
}

TEST(Picture, GetBitmapIsWritableAndTheCachedPictureStaysAsDecoded)
{
    TempDir dir;
    const std::string path = dir.file("photo.jpg");
    ASSERT_TRUE(CodedImage(90, 70).save(QString::fromStdString(path), "JPEG", 80));
    // The reference is decoded through the ThroughQt constructor, without GetBitmap or the cache.
    const BitmapPtr want = Picture(path, Picture::ThroughQt{}).ToBitmap();
    pictureCache = std::make_unique<PictureCache>();
    for (int round = 0; round < 3; ++round) {
        BitmapPtr b = GetBitmap(path);
        EXPECT_TRUE(SameBitmap(*b, *want));
        // Had this fill reached the cached picture, the comparison in the next round would fail.
        std::fill_n(b->pixels(), b->pixelCount(), 0x00FF00FFu);
    }
    // Three requests for one path must leave a single entry.
    EXPECT_EQ(pictureCache->pictures.size(), 1u);
    // The cache is a global, so it is removed to keep this picture out of later tests.
    pictureCache.reset();
}
