// SPDX-License-Identifier: MIT
// The direct JPEG decoder against Qt's reader: for every file the same outcome (the same
// pixels, or both refuse it), and the direct path really taken where it should be.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QImageWriter>

#include <jpeglib.h>

#include "imageprocessor/jpegdecode.h"
#include "imageprocessor/picture.h"
#include "testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Light that changes smoothly, edges, and grain: every kind of coefficient a photo has.
QRgb PhotoLike(int x, int y)
{
    // Unsigned arithmetic wraps modulo 2^32, so the hash depends on x and y alone and the picture
    // is the same on each run. The top byte modulo 31, less 15, gives grain from -15 to 15.
    uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    const int grain = static_cast<int>((h >> 24) % 31) - 15;
    // Pixel (0, 0) has hash 0, so grain is -15 and edge 60: red is 40 - 15 = 25, green 90 - 60 -
    // 15 = 15, blue 200 + 60 - 15 = 245. With these constants just blue can leave the range, up to
    // 200 + 60 + 15 = 275, and is held at 255.
    auto c = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    const int edge = (x / 7 + y / 5) % 3 == 0 ? 60 : 0;
    return qRgb(c(40 + x % 200 + grain), c(90 + (y * 3) % 150 - edge + grain),
                c(200 - (x + y) % 180 + edge + grain));
}

// What EncodeJpeg hands to libjpeg. Left as it is, an object means quality 90, 4:2:0 and
// sequential Huffman coding, so a test sets just the fields in which its file differs.
struct Options {
    int quality = 90;
    int hSamp = 2, vSamp = 2; // of the first component; the others 1 x 1
    J_COLOR_SPACE in = JCS_RGB;
    J_COLOR_SPACE stored = JCS_YCbCr;
    bool progressive = false;
    bool arithmetic = false;
    bool optimize = false;
    // Counted in rows of MCUs, 0 for none. A value here wins over restartBlocks, because
    // jpeg_start_compress works out the restart interval from it and overwrites the other.
    int restartRows = 0;
    int restartBlocks = 0;
};

// Written with libjpeg itself, for samplings and codings Qt's writer does not offer.
Bytes EncodeJpeg(int w, int h, const Options& o)
{
    // The error_exit that jpeg_std_error installs prints its message and ends the process, so
    // options that libjpeg rejects stop the whole test program instead of failing one case.
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    // Given a null buffer, jpeg_mem_dest allocates one with malloc and replaces it as the file
    // grows. mem and size describe the finished file only after jpeg_finish_compress, and the
    // buffer is then the caller's to free.
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &mem, &size);
    const int components = o.in == JCS_GRAYSCALE ? 1 : o.in == JCS_CMYK ? 4 : 3;
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = components;
    cinfo.in_color_space = o.in;
    // The order matters: jpeg_set_defaults needs in_color_space and resets the coding fields, and
    // jpeg_set_colorspace fills comp_info with sampling factors of its own. Settings from Options
    // made any earlier would be lost.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, o.stored);
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    cinfo.comp_info[0].h_samp_factor = o.hSamp;
    cinfo.comp_info[0].v_samp_factor = o.vSamp;
    // For YCCK libjpeg gives the fourth component the same 2 x 2 factors as the first, so the loop
    // has to reach that one as well as the two chroma components.
    for (int c = 1; c < cinfo.num_components; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    // The scan script is built from the stored colour space and the component count, so this has
    // to follow jpeg_set_colorspace.
    if (o.progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.arith_code = o.arithmetic ? TRUE : FALSE;
    cinfo.optimize_coding = o.optimize ? TRUE : FALSE;
    cinfo.restart_in_rows = o.restartRows;
    cinfo.restart_interval = static_cast<unsigned>(o.restartBlocks);
    jpeg_start_compress(&cinfo, TRUE);
    const char comment[] = "made by the decoder test";
    // Extra markers are accepted only between jpeg_start_compress and the first scanline. sizeof
    // counts the closing zero, so the comment carries 25 bytes.
    jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(comment), sizeof comment);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(w) * components);
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and names the row to
    // draw; one row buffer therefore serves the whole picture.
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < w; ++x) {
            const QRgb p = PhotoLike(x, y);
            JSAMPLE* px = &row[static_cast<std::size_t>(x) * components];
            if (components == 1) {
                px[0] = static_cast<JSAMPLE>(qGray(p));
            } else if (components == 3) {
                px[0] = static_cast<JSAMPLE>(qRed(p));
                px[1] = static_cast<JSAMPLE>(qGreen(p));
                px[2] = static_cast<JSAMPLE>(qBlue(p));
            } else {
                // The inks are the complement of the RGB picture, with a black pattern from 0 to
                // 63 added: at (10, 20) black is (50 + 20) & 63 = 6.
                px[0] = static_cast<JSAMPLE>(255 - qRed(p));
                px[1] = static_cast<JSAMPLE>(255 - qGreen(p));
                px[2] = static_cast<JSAMPLE>(255 - qBlue(p));
                px[3] = static_cast<JSAMPLE>((x * 5 + y) & 63);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(mem, mem + size);
    std::free(mem);
    return out;
}

void WriteBytes(const std::string& path, const Bytes& b)
{
    WriteFileBytes(path, std::string(b.begin(), b.end()));
}

// The first marker of the given code from offset 2 on, or 0.
std::size_t FindMarker(const Bytes& jpeg, uint8_t code)
{
    // A plain search for the byte pair, not a walk from segment to segment, so a pair inside a
    // segment's payload would match too. Starting behind the two bytes of the start marker keeps 0
    // free to mean "not found".
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code)
            return i;
    return 0;
}

// Whether the direct decoder takes the file.
bool DirectlyDecoded(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A null result means the decoder left the file alone; the bitmap itself is dropped at once.
    // The second argument is the allocation limit, the same 1024 that the test of Qt's limit uses.
    const bool taken = DecodeJpeg(fd, 1024) != nullptr;
    ::close(fd);
    return taken;
}

// The same outcome both ways: the same pixels, or a PictureError from both.
testing::AssertionResult SameOutcome(const std::string& path)
{
    // A pointer still null after its try block is what marks a refusal; the messages serve the
    // failure text and are not compared. Exceptions other than PictureError pass through to the
    // test.
    BitmapPtr fast, plain;
    std::string fastError, plainError;
    try {
        fast = Picture(path).ToBitmap();
    } catch (const PictureError& e) {
        fastError = e.what();
    }
    try {
        plain = Picture(path, Picture::ThroughQt{}).ToBitmap();
    } catch (const PictureError& e) {
        plainError = e.what();
    }
    // Two refusals count as the same outcome, so a test that needs the file to decode has to check
    // that separately, as the table test does with DirectlyDecoded and the bitmap's size.
    if (!fast && !plain)
        return testing::AssertionSuccess();
    if (!fast || !plain)
        return testing::AssertionFailure()
               << (fast ? "only Qt's reader refused it: " + plainError
                        : "only the direct decoder refused it: " + fastError);
    return SameBitmap(*fast, *plain);
}

struct Case {
    const char* name;
    int w, h;
    Options o;
    bool direct = true; // taken by the direct decoder
};

} // namespace

TEST(JpegDecode, SamePixelsAsQtsReaderOnATable)
{
    // Each object starts as 2 x 2 for the first component, and the lines below change only what
    // differs: vSamp = 1 leaves 2 x 1 for 4:2:2, hSamp = 1 leaves 1 x 2 for 4:4:0.
    Options s444, s422, s440, s411, grey, rgb, progressive, restartRows, restartBlocks, arith,
        optimized, q100, q30, cmyk, ycck, greyProgressive;
    s444.hSamp = s444.vSamp = 1;
    s422.vSamp = 1;
    s440.hSamp = 1;
    s411.hSamp = 4;
    s411.vSamp = 1;
    grey.in = grey.stored = JCS_GRAYSCALE;
    grey.hSamp = grey.vSamp = 1;
    // Copied after grey is complete, so that it takes over the colour spaces and the 1 x 1
    // sampling.
    greyProgressive = grey;
    greyProgressive.progressive = true;
    rgb.stored = JCS_RGB;
    rgb.hSamp = rgb.vSamp = 1;
    progressive.progressive = true;
    restartRows.restartRows = 1;
    restartBlocks.restartBlocks = 3;
    arith.arithmetic = true;
    optimized.optimize = true;
    q100.quality = 100;
    q30.quality = 30;
    cmyk.in = cmyk.stored = JCS_CMYK;
    cmyk.hSamp = cmyk.vSamp = 1;
    ycck.in = JCS_CMYK;
    ycck.stored = JCS_YCCK;
    const Options s420;
    // With 4:2:0 an MCU covers 16 x 16 pixels, so 333 x 257 ends in 13 used columns and 1 used
    // row, while 16 x 16 fills one MCU exactly. 127 x 45 has 8 MCUs a row, so a restart interval
    // of 3 runs across row ends: the third one holds MCUs 6 to 8, the last of them in the second
    // row.
    const Case cases[] = {
        {"4:2:0", 333, 257, s420},
        {"4:2:2", 333, 257, s422},
        {"4:4:4", 333, 257, s444},
        {"4:4:0", 333, 257, s440},
        {"4:1:1", 333, 257, s411},
        {"grey", 333, 257, grey},
        {"grey progressive", 91, 67, greyProgressive},
        {"RGB without a colour transform", 129, 65, rgb},
        {"progressive", 333, 257, progressive},
        {"restart every row", 333, 257, restartRows},
        {"restart every 3 blocks", 127, 45, restartBlocks},
        {"arithmetic coding", 200, 150, arith},
        {"optimised Huffman tables", 200, 150, optimized},
        {"quality 100", 120, 90, q100},
        {"quality 30", 120, 90, q30},
        {"1 x 1", 1, 1, s420},
        {"1 x 1 grey", 1, 1, grey},
        {"17 x 9", 17, 9, s420},
        {"15 x 17 4:2:2", 15, 17, s422},
        {"16 x 16", 16, 16, s420},
        {"1 x 5000", 1, 5000, s420},
        {"5000 x 1", 5000, 1, s420},
        {"5000 x 1 progressive", 5000, 1, progressive},
        {"one row of blocks and one pixel more", 17, 17, s420},
        {"CMYK stays with Qt", 41, 29, cmyk, false},
        {"YCCK stays with Qt", 41, 29, ycck, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("case.jpg");
        WriteBytes(path, EncodeJpeg(c.w, c.h, c.o));
        // Checked apart from the pixels: if the direct decoder declined a file and Qt read it in
        // both runs, SameOutcome would still hold and the case would prove nothing about the
        // decoder.
        EXPECT_EQ(DirectlyDecoded(path), c.direct);
        EXPECT_TRUE(SameOutcome(path));
        if (c.direct) {
            const BitmapPtr b = Picture(path).ToBitmap();
            ASSERT_EQ(b->width(), c.w);
            ASSERT_EQ(b->height(), c.h);
            // The direct decoder has to leave the top byte of each pixel 0. ASSERT stops at the
            // first wrong pixel, as 333 x 257 alone could otherwise report 85581 failures.
            for (std::size_t i = 0; i < b->pixelCount(); ++i)
                ASSERT_EQ(b->pixels()[i] >> 24, 0u) << "fourth byte of pixel " << i;
        }
    }
}

TEST(JpegDecode, FilesQtsWriterMakesDecodeAlike)
{
    TempDir dir;
    const QImage image = MakeImage(301, 199, PhotoLike);
    // The grey entry is converted to an 8 bit grey format, so that Qt's writer stores one
    // component instead of three.
    struct {
        const char* name;
        QImage image;
        bool progressive;
    } cases[] = {
        {"colour", image, false},
        {"progressive colour", image, true},
        {"grey", image.convertToFormat(QImage::Format_Grayscale8), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("qt.jpg");
        QImageWriter writer(QString::fromStdString(path), "jpeg");
        writer.setQuality(87);
        writer.setProgressiveScanWrite(c.progressive);
        // The cases share one path, so a failed write has to end the test here; otherwise the
        // checks below could read the file of the case before.
        ASSERT_TRUE(writer.write(c.image));
        EXPECT_TRUE(DirectlyDecoded(path));
        EXPECT_TRUE(SameOutcome(path));
    }
}

// Damage of every kind: the outcome must stay the one Qt's reader gives, whichever it is.
TEST(JpegDecode, DamagedFilesHaveTheOutcomeOfQtsReader)
{
    Options progressive, restart;
    progressive.progressive = true;
    // 96 x 80 at 4:2:0 is 6 x 5 MCUs. A restart every 2 rows comes after MCUs 12 and 24, so the
    // intact file holds the restart markers 0 and 1 only.
    restart.restartRows = 2;
    TempDir dir;
    const std::string path = dir.file("damaged.jpg");
    for (const Options& o : {Options{}, progressive, restart}) {
        const Bytes whole = EncodeJpeg(96, 80, o);
        // The start of scan marker; in a progressive file this is the first of several. The
        // offsets below are taken from it, so the assertion also keeps scan - 3 from wrapping
        // below zero.
        const std::size_t scan = FindMarker(whole, 0xDA);
        ASSERT_NE(scan, 0u);
        std::vector<std::pair<std::string, Bytes>> damaged;
        // The cuts fall in the start marker, just behind it, in the headers, within the scan
        // header, at several depths of the coded data, and in the end marker, which is lost whole
        // at size - 2 and by half at size - 1.
        for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{3}, scan - 3, scan + 5,
                                scan + 40, whole.size() / 3, whole.size() / 2,
                                whole.size() * 9 / 10, whole.size() - 2, whole.size() - 1}) {
            damaged.emplace_back("cut at " + std::to_string(cut),
                                 Bytes(whole.begin(), whole.begin() + cut));
            // The scan header of three components takes 14 bytes, 2 for the marker and 12 for the
            // segment, so a cut beyond scan + 20 leaves at least 7 bytes behind it.
            if (cut > scan + 20) {
                // Decoded as far as the data reach, by the direct path itself.
                WriteBytes(path, damaged.back().second);
                EXPECT_TRUE(DirectlyDecoded(path)) << damaged.back().first;
            }
        }
        for (std::size_t at : {scan + 30, whole.size() / 2, whole.size() - 40}) {
            // In coded data 0xFF makes a marker out of itself and the byte after it, unless that
            // byte is 0x00; the other two values damage the data in place.
            for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x5A}}) {
                Bytes b = whole;
                b[at] = value;
                damaged.emplace_back(
                    "byte " + std::to_string(at) + " set to " + std::to_string(value), b);
            }
            // Number 5 is not due anywhere, since the intact variants hold no restart markers or
            // just 0 and 1. Writing at + 1 stays inside, as the furthest position is 40 bytes
            // before the end.
            Bytes b = whole;
            b[at] = 0xFF;
            b[at + 1] = 0xD0 + 5; // a restart marker out of turn
            damaged.emplace_back("stray restart marker at " + std::to_string(at), b);
            b = whole;
            b[at] = 0xFF;
            b[at + 1] = 0xD9; // the end, early
            damaged.emplace_back("early end at " + std::to_string(at), b);
        }
        // Plain bytes, the beginning of another JPEG, and two markers whose length of 2 counts
        // only the length field itself, so that their segments are empty.
        for (const Bytes& tail : {Bytes{0x00, 0x11, 0x22}, Bytes{0xFF, 0xD8, 0xFF, 0xE0},
                                  Bytes{0xFF, 0xC8, 0x00, 0x02}, Bytes{0xFF, 0xDA, 0x00, 0x02}}) {
            Bytes b = whole;
            b.insert(b.end(), tail.begin(), tail.end());
            damaged.emplace_back("junk after the end", b);
            b = whole;
            // The intact file closes with the two bytes of its end marker, so end() - 2 puts the
            // tail right between the coded data and that marker.
            b.insert(b.end() - 2, tail.begin(), tail.end());
            damaged.emplace_back("junk before the end marker", b);
        }
        {
            // A frame header lying about the size: larger, smaller, and 0 wide.
            const std::size_t sof = FindMarker(whole, o.progressive ? 0xC2 : 0xC0);
            ASSERT_NE(sof, 0u);
            // Sizes go in high byte first: 300 becomes 0x01 0x2C. 16384 x 16385 at 4 bytes a pixel
            // is 1073807360 bytes, 64 KiB more than 1024 MiB.
            for (auto [w, h] : {std::pair{400, 300}, std::pair{20, 10}, std::pair{0, 80},
                                std::pair{60000, 60000}, std::pair{16384, 16385}}) {
                Bytes b = whole;
                b[sof + 5] = uint8_t(h >> 8);
                b[sof + 6] = uint8_t(h);
                b[sof + 7] = uint8_t(w >> 8);
                b[sof + 8] = uint8_t(w);
                damaged.emplace_back("claims " + std::to_string(w) + " x " + std::to_string(h), b);
            }
            Bytes b = whole;
            // The segment's length still fits three components, so count and length now contradict
            // each other.
            b[sof + 9] = 7; // components
            damaged.emplace_back("claims 7 components", b);
            b = whole;
            b[sof + 4] = 12; // precision
            damaged.emplace_back("claims 12 bits", b);
        }
        {
            // An Exif block cut short by the end of the file.
            Bytes b(whole.begin(), whole.begin() + 2);
            // The length 0x1000 claims 4096 bytes counted from the length field, and app1 supplies
            // 10 of them. The first file ends there; in the second, up to 4086 bytes of the real
            // headers and data are taken for Exif.
            const Bytes app1 = {0xFF, 0xE1, 0x10, 0x00, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I'};
            b.insert(b.end(), app1.begin(), app1.end());
            damaged.emplace_back("cut within an Exif block", b);
            b.insert(b.end(), whole.begin() + 2, whole.end());
            damaged.emplace_back("an Exif block that swallows the picture", b);
        }
        // Only sameness is asked for here, as some of these files may decode and others may not;
        // the trace names the damage and the variant.
        for (const auto& [name, bytes] : damaged) {
            SCOPED_TRACE(name + (o.progressive ? " (progressive)" : "") +
                         (o.restartRows ? " (restart markers)" : ""));
            WriteBytes(path, bytes);
            EXPECT_TRUE(SameOutcome(path));
        }
    }
}

TEST(JpegDecode, OtherFormatsAreLeftToQt)
{
    TempDir dir;
    const QImage image = MakeImage(23, 11, PhotoLike);
    for (const char* format : {"BMP", "PNG"}) {
        SCOPED_TRACE(format);
        // The name has no extension, so it cannot give the format away; that is also why save() is
        // told the format.
        const std::string path = dir.file("other");
        ASSERT_TRUE(image.save(QString::fromStdString(path), format));
        EXPECT_FALSE(DirectlyDecoded(path));
        EXPECT_TRUE(SameOutcome(path));
    }
    const std::string empty = dir.file("empty.jpg");
    WriteBytes(empty, {});
    EXPECT_FALSE(DirectlyDecoded(empty));
    EXPECT_TRUE(SameOutcome(empty));
}

// The decoder refuses exactly the sizes Qt's readers refuse, so Qt never decodes what the
// direct path turned down for its size alone, nor the other way round.
TEST(JpegDecode, AllocationLimitIsQtsOwn)
{
    // Qt keeps this limit, in MiB, for the whole process, and allocateImage reads it, so it has to
    // be set before the loop.
    QImageReader::setAllocationLimit(1024);
    // 16384 x 16384 at 32 bits is exactly 1024 MiB, one more row or column adds 64 KiB, and 16385
    // x 16383 stays 4 bytes below. Grey rows are padded to 4 bytes: 65535 pixels take 65536, so
    // 16384 such rows also make exactly 1024 MiB.
    struct Case {
        int w, h;
        QImage::Format format;
        int bits;
    } cases[] = {
        {16384, 16384, QImage::Format_RGB32, 32},     {16384, 16385, QImage::Format_RGB32, 32},
        {16385, 16384, QImage::Format_RGB32, 32},     {65535, 4096, QImage::Format_RGB32, 32},
        {65535, 4097, QImage::Format_RGB32, 32},      {60000, 60000, QImage::Format_RGB32, 32},
        {65535, 16384, QImage::Format_Grayscale8, 8}, {65535, 16385, QImage::Format_Grayscale8, 8},
        {65533, 16388, QImage::Format_Grayscale8, 8}, {16384, 16384, QImage::Format_Grayscale8, 8},
        {16384, 16385, QImage::Format_Grayscale8, 8}, {16383, 16385, QImage::Format_Grayscale8, 8},
        {16385, 16383, QImage::Format_RGB32, 32},     {1, 1, QImage::Format_RGB32, 32},
        {1, 1, QImage::Format_Grayscale8, 8},         {6000, 4000, QImage::Format_RGB32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        QImage probe;
        // The expected answer comes from Qt at run time and not from the table. An accepted size
        // is really allocated, up to 1 GiB, so probe lives inside the loop and is released before
        // the next case.
        const bool qt = QImageIOHandler::allocateImage(QSize(c.w, c.h), c.format, &probe);
        EXPECT_EQ(WithinQtAllocationLimit(c.w, c.h, c.bits, 1024), qt);
    }
}
