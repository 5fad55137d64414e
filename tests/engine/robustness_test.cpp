// SPDX-License-Identifier: MIT
// Odd and broken source pictures and save targets, taken through the engine as the window
// takes them: each gets a clear outcome (a picture, the red placeholder, or a failed save).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <jpeglib.h>

#include "imageprocessor/fitsize.h"
#include "imageprocessor/imageprocessor.h"
#include "imageprocessor/jobs.h"
#include "imageprocessor/picturecache.h"
#include "imageprocessor/targetsize.h"
#include "platform/console.h"
#include "platform/mailbox.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Reads in binary, so the bytes come back untouched. A path that cannot be opened gives an empty
// string and no error, which is why callers that need a certain byte use at(), which throws.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces an existing file. The stream is a temporary, so it is flushed and closed by the end of
// the statement and the engine can read the whole file straight away.
void WriteAll(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

Bytes ToBytes(const QByteArray& a)
{
    return Bytes(a.begin(), a.end());
}

// Each channel steps differently along x and y, so a mirrored, turned or channel-swapped decode
// cannot match: (1, 0) is 37, 0, 19 while (0, 1) is 0, 53, 19. The masks wrap the values, and the
// sharp jumps this makes suit only formats compared at tolerance 0.
QRgb Pattern(int x, int y)
{
    return qRgb((x * 37) & 255, (y * 53) & 255, ((x + y) * 19) & 255);
}

QImage PatternImage(int w, int h, QImage::Format format = QImage::Format_RGB32)
{
    const QImage image = MakeImage(w, h, Pattern);
    return format == QImage::Format_RGB32 ? image : image.convertToFormat(format);
}

// Smooth pixels up to 320 x 240, so a JPEG keeps them within a small tolerance.
QRgb Smooth(int x, int y)
{
    // No channel leaves 0 to 255 within that size: at (319, 239) red is 40 + 159 = 199, green 60 +
    // 119 = 179 and blue 200 - 139 = 61. From x = 432 on, red would pass 255.
    return qRgb(40 + x / 2, 60 + y / 2, 200 - (x + y) / 4);
}

QImage SmoothImage(int w, int h)
{
    return MakeImage(w, h, Smooth);
}

// Built once and shared by the saved file and the expected pixels of the greyscale case, so both
// sides rest on the same grey conversion.
const QImage& GreyImage()
{
    static const QImage grey = SmoothImage(40, 30).convertToFormat(QImage::Format_Grayscale8);
    return grey;
}

// A failed save is recorded by the EXPECT but does not stop the caller, which then goes on with
// whatever bytes were written.
Bytes Encode(const QImage& image, const char* format, int quality = 95)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, quality)) << format;
    return ToBytes(data);
}

// The casts keep only the low 16 bits of v, so a larger value is cut without notice.
void Put16le(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32le(Bytes& b, uint32_t v)
{
    Put16le(b, v & 0xFFFF);
    Put16le(b, v >> 16);
}

// The first start-of-frame marker's offset, or 0.
std::size_t FrameHeader(const Bytes& jpeg)
{
    // The search starts behind the two-byte start marker, so 0 can never be a real hit. The bound
    // i + 9 < size guarantees that the size fields, up to offset + 8, lie inside the data for a
    // caller to overwrite.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] & 0xFC) == 0xC0 && jpeg[i + 1] != 0xC4)
            return i;
    return 0;
}

// A JPEG whose frame header claims width x height; the scan data stays that of 8 x 8.
Bytes ClaimedSizeJpeg(int width, int height)
{
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::gray);
    Bytes jpeg = Encode(small, "JPEG");
    const std::size_t sof = FrameHeader(jpeg);
    EXPECT_NE(sof, 0u);
    // Behind the marker (2 bytes), the segment length (2) and the sample precision (1) come height
    // and then width, high byte first: 60000 is written as 0xEA, 0x60.
    jpeg[sof + 5] = uint8_t(height >> 8);
    jpeg[sof + 6] = uint8_t(height);
    jpeg[sof + 7] = uint8_t(width >> 8);
    jpeg[sof + 8] = uint8_t(width);
    return jpeg;
}

// An Exif block holding only the orientation tag (6: the camera was turned right).
Bytes WithOrientation(Bytes jpeg, uint16_t orientation)
{
    // "II" declares little-endian order, which is what the Put helpers write. The block comes to 8
    // + 2 + 12 + 4 = 26 bytes.
    Bytes tiff = {'I', 'I', 0x2A, 0};
    Put32le(tiff, 8);      // first IFD
    Put16le(tiff, 1);      // one entry
    Put16le(tiff, 0x0112); // Orientation
    Put16le(tiff, 3);      // SHORT
    Put32le(tiff, 1);
    // A SHORT fills only the first half of the entry's four-byte value field, so two zero bytes
    // must follow to keep the entry at 12 bytes.
    Put16le(tiff, orientation);
    Put16le(tiff, 0);
    Put32le(tiff, 0); // no next IFD
    Bytes app1 = {0xFF, 0xE1};
    // The segment length counts its own two bytes and the six of the Exif signature, but not the
    // marker: 2 + 6 + 26 = 34. Unlike the TIFF data inside, it is stored high byte first.
    const std::size_t length = 2 + 6 + tiff.size();
    app1.push_back(uint8_t(length >> 8));
    app1.push_back(uint8_t(length));
    app1.insert(app1.end(), {'E', 'x', 'i', 'f', 0, 0});
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    // Offset 2 is just behind the start-of-image marker, which has to stay first in the file.
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

// A four-component JPEG as Photoshop writes one: Adobe marker, inverted CMYK values, stored
// as they are or as YCCK.
Bytes CmykJpeg(const QImage& rgb, bool ycck)
{
    const int w = rgb.width();
    const int h = rgb.height();
    // With a null buffer and size 0, jpeg_mem_dest allocates the output itself and leaves it to
    // the caller to free.
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &data, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // Derives the file's colour space from in_color_space, so the input fields must be set before
    // it and the YCCK choice made after it, or the defaults would overwrite that choice. Both
    // colour spaces make libjpeg write the Adobe marker.
    jpeg_set_defaults(&cinfo);
    if (ycck)
        jpeg_set_colorspace(&cinfo, JCS_YCCK);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRgb c = rgb.pixel(x, y);
            // The brightest channel becomes the inverted black and the others are scaled up to it,
            // so value * k / 255 gives the colour back: 40, 60, 200 has k = 200 and is stored as
            // 51, 76, 255, 200. The floor of 1 avoids a division by zero for a black pixel.
            const int k = std::max({qRed(c), qGreen(c), qBlue(c), 1}); // inverted black
            row[4 * x] = JSAMPLE(qRed(c) * 255 / k);
            row[4 * x + 1] = JSAMPLE(qGreen(c) * 255 / k);
            row[4 * x + 2] = JSAMPLE(qBlue(c) * 255 / k);
            row[4 * x + 3] = JSAMPLE(k);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Finishing flushes the last bytes and sets data and size, so the copy may only be taken after
    // it. Destroying the compressor does not release the memory buffer, hence the separate free.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(data, data + size);
    std::free(data);
    return out;
}

// Qt writes no GIF. Each frame is w x h of one palette index, 8-bit codes with a clear code
// before each literal; frames after the first wait 100 ms and the animation loops.
Bytes AnimatedGif(int w, int h, const std::vector<QRgb>& palette,
                  const std::vector<std::vector<uint8_t>>& frames)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16le(out, w);
    Put16le(out, h);
    // The flag byte 0xF7 announces a global colour table of 256 entries, so the loop below must
    // write exactly 256 triples; those beyond the palette are black.
    out.insert(out.end(), {0xF7, 0, 0});
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < int(palette.size()) ? palette[i] : 0;
        out.insert(out.end(), {uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))});
    }
    const char* loop = "NETSCAPE2.0";
    // The application extension that makes the animation loop: an 11-byte identifier, then a block
    // of three bytes whose last two are the repeat count, 0 for endless, then the terminator.
    out.insert(out.end(), {0x21, 0xFF, 11});
    out.insert(out.end(), loop, loop + 11);
    out.insert(out.end(), {3, 1, 0, 0, 0});
    for (const auto& indices : frames) {
        // The delay is in hundredths of a second, low byte first, so 10, 0 means 100 ms.
        out.insert(out.end(), {0x21, 0xF9, 4, 0, 10, 0, 0, 0});
        out.push_back(0x2C);
        Put16le(out, 0);
        Put16le(out, 0);
        Put16le(out, w);
        Put16le(out, h);
        out.push_back(0);
        // A minimum code size of 8 fixes the codes used below: 256 clears the table, 257 ends the
        // data, and codes start out 9 bits wide.
        out.push_back(8);
        Bytes codes;
        uint32_t bits = 0;
        int count = 0;
        // Packs 9-bit codes lowest bit first. At most 7 bits are left over between calls, so 32
        // bits are ample. Code 256 followed by index 1 gives the bytes 0x00 and 0x03, with two
        // zero bits waiting.
        auto code = [&](uint32_t c) {
            bits |= c << count;
            count += 9;
            while (count >= 8) {
                codes.push_back(uint8_t(bits & 255));
                bits >>= 8;
                count -= 8;
            }
        };
        // Clearing before every pixel keeps the decoder's table from growing. Without it the
        // decoder would at some point expect 10-bit codes and misread the rest.
        for (uint8_t index : indices) {
            code(256);
            code(index);
        }
        code(257);
        // The end code seldom finishes on a byte boundary; the remaining bits go out in one last
        // byte padded with zeros.
        if (count > 0)
            codes.push_back(uint8_t(bits & 255));
        // Image data travel in blocks whose length must fit one byte. 400 pixels make 801 codes,
        // or 902 bytes, and so blocks of 255, 255, 255 and 137; the zero length after the loop
        // ends the chain.
        for (std::size_t i = 0; i < codes.size(); i += 255) {
            const std::size_t n = std::min<std::size_t>(255, codes.size() - i);
            out.push_back(uint8_t(n));
            out.insert(out.end(), codes.begin() + i, codes.begin() + i + n);
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

// A 32-bit BMP whose fourth byte varies from 0 to 255: with a plain 40-byte header (the byte
// is unused) or a V4 header that names it alpha.
Bytes Bmp32(const QImage& rgb, bool alphaMask)
{
    const int w = rgb.width();
    const int h = rgb.height();
    // Decides the pixel offset as well as the header: behind the 14-byte file header the pixels
    // start at 54 or at 122. The bytes appended below must add up to the same numbers.
    const uint32_t header = alphaMask ? 108 : 40;
    const uint32_t pixels = uint32_t(w * h * 4);
    Bytes b = {'B', 'M'};
    Put32le(b, 14 + header + pixels);
    Put32le(b, 0);
    Put32le(b, 14 + header);
    Put32le(b, header);
    Put32le(b, uint32_t(w));
    // A positive height means rows stored from the bottom up, which is why the pixel loop runs
    // from h - 1 down to 0.
    Put32le(b, uint32_t(h));
    Put16le(b, 1);
    Put16le(b, 32);
    Put32le(b, alphaMask ? 3 : 0); // BI_BITFIELDS : BI_RGB
    Put32le(b, pixels);
    Put32le(b, 2835);
    Put32le(b, 2835);
    Put32le(b, 0);
    Put32le(b, 0);
    // These fields take the header from 40 to 108 bytes: four masks (16), the colour space (4),
    // then 48 zero bytes for end points and gamma.
    if (alphaMask) {
        Put32le(b, 0x00FF0000u);
        Put32le(b, 0x0000FF00u);
        Put32le(b, 0x000000FFu);
        Put32le(b, 0xFF000000u);
        Put32le(b, 0x73524742u); // 'sRGB'
        b.insert(b.end(), 36 + 12, 0);
    }
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = rgb.pixel(x, y);
            // Four bytes a pixel need no row padding. The last byte is 41 at (1, 0), so a decode
            // that scaled colours by it would miss Pattern at tolerance 0.
            b.insert(b.end(), {uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c)),
                               uint8_t((x * 41 + y * 7) & 255)});
        }
    return b;
}

// Drops the opaque alpha that qRgb sets, which a bitmap word does not carry, and leaves red, green
// and blue as 0x00RRGGBB.
uint32_t Word(QRgb c)
{
    return c & 0x00FFFFFFu;
}

// Compares channel by channel, because a difference of 1 in red is 65536 in the whole word. The
// top byte is not looked at.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 255) - int((b >> shift) & 255);
        if (d < -tolerance || d > tolerance)
            return false;
    }
    return true;
}

// Success when every pixel of b is within tolerance of expected(x, y); else the first miss.
testing::AssertionResult Matches(const Bitmap& b, const std::function<QRgb(int, int)>& expected,
                                 int tolerance, int rows = -1)
{
    // A negative row count means the full height. A given count must not exceed the height, since
    // the loop reads that many rows.
    const int h = rows < 0 ? b.height() : rows;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < b.width(); ++x) {
            const uint32_t got = b.pixels()[y * b.width() + x];
            if (!Near(got, Word(expected(x, y)), tolerance))
                return testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << std::hex << got << ", not "
                       << Word(expected(x, y));
        }
    return testing::AssertionSuccess();
}

// Every pixel of a 1-bit picture is one of its two palette colours.
constexpr QRgb kInk = qRgb(20, 30, 140);
constexpr QRgb kPaper = qRgb(250, 220, 10);
// Repeats every 7 pixels, out of step with the 8 pixels of a byte, so swapped bit order or a
// shifted row shows up.
bool Ink(int x, int y)
{
    return (x * 3 + y * 5) % 7 < 3;
}

// The two frames differ widely in every channel, so showing the second frame, or a mix of both,
// cannot pass for the first.
constexpr QRgb kFirstFrame = qRgb(200, 30, 40);
constexpr QRgb kSecondFrame = qRgb(10, 160, 220);

struct SourceCase {
    const char* name;
    // Writes the file into the folder and answers the path the engine is given.
    std::function<std::string(const TempDir&)> make;
    // When false, the engine must answer the red placeholder, and the fields below are not used.
    bool decodes;
    int width = 0;
    int height = 0;
    std::function<QRgb(int, int)> expected = nullptr; // the decoded pixels, when checked
    int tolerance = 0;
    int checkedRows = -1; // -1: every row
};

std::string Write(const TempDir& dir, const std::string& name, const Bytes& bytes)
{
    const std::string path = dir.file(name);
    WriteAll(path, bytes);
    return path;
}

// Qt opens the file by a QString made from UTF-8, so a name that is not valid UTF-8 has to go
// through Encode and Write.
std::string Save(const TempDir& dir, const std::string& name, const QImage& image,
                 const char* format)
{
    const std::string path = dir.file(name);
    EXPECT_TRUE(image.save(QString::fromStdString(path), format, 95)) << name;
    return path;
}

// The list is built once, but each file is made only when its case runs. All cases write into the
// same test folder, so a new case needs a file name of its own.
const std::vector<SourceCase>& SourceCases()
{
    static const std::vector<SourceCase> cases = {
        {"zero bytes", [](const TempDir& d) { return Write(d, "empty.jpg", {}); }, false},
        {"random bytes",
         [](const TempDir& d) {
             Bytes b(4096);
             // A fixed seed gives the same bytes on each run. The top byte is taken because the
             // low bits of such a generator repeat after a short period.
             uint32_t seed = 99;
             for (auto& v : b) {
                 seed = seed * 1664525u + 1013904223u;
                 v = uint8_t(seed >> 24);
             }
             return Write(d, "noise.jpg", b);
         },
         false},
        {"JPEG claiming 60000 x 60000",
         [](const TempDir& d) { return Write(d, "giant.jpg", ClaimedSizeJpeg(60000, 60000)); },
         false},
        // Decoded as far as the data reach (the rest grey), so the damage is plain to see; so
        // are a cut BMP and GIF. Qt's PNG reader takes nothing of a cut file.
        {"JPEG cut at half",
         [](const TempDir& d) {
             // The header and the first half of the scan remain, so the size is right but only the
             // upper part has real pixels. The case therefore compares just 32 of the 240 rows.
             Bytes jpeg = Encode(SmoothImage(320, 240), "JPEG");
             jpeg.resize(jpeg.size() / 2);
             return Write(d, "cut.jpg", jpeg);
         },
         true, 320, 240, Smooth, 12, 32},
        {"JPEG cut within its header",
         [](const TempDir& d) {
             Bytes jpeg = Encode(SmoothImage(64, 64), "JPEG");
             // Keeps the frame marker and its length field and cuts before the picture size.
             jpeg.resize(FrameHeader(jpeg) + 4);
             return Write(d, "header.jpg", jpeg);
         },
         false},
        {"JPEG claiming 0 x 0",
         [](const TempDir& d) { return Write(d, "nothing.jpg", ClaimedSizeJpeg(0, 0)); }, false},
        {"BMP claiming 100000 x 100000",
         [](const TempDir& d) {
             Bytes bmp = Encode(PatternImage(8, 8), "BMP");
             // Bytes 18 and 22 begin the 32-bit width and height, low byte first: 100000 becomes
             // A0 86 01 00.
             for (int at : {18, 22})
                 for (int i = 0; i < 4; ++i)
                     bmp[at + i] = uint8_t(100000u >> (8 * i));
             return Write(d, "huge.bmp", bmp);
         },
         false},
        {"BMP cut at half",
         [](const TempDir& d) {
             Bytes bmp = Encode(PatternImage(20, 20), "BMP");
             // The header sits at the front and survives the cut. Only the size is checked, as no
             // expected pixels are given.
             bmp.resize(bmp.size() / 2);
             return Write(d, "cut.bmp", bmp);
         },
         true, 20, 20},
        {"PNG cut at half",
         [](const TempDir& d) {
             Bytes png = Encode(PatternImage(40, 40), "PNG");
             png.resize(png.size() / 2);
             return Write(d, "cut.png", png);
         },
         false},
        {"GIF without a frame",
         [](const TempDir& d) {
             // Leaves the header, colour table, loop extension and trailer, with no image between
             // them.
             Bytes gif = AnimatedGif(6, 4, {kFirstFrame}, {});
             return Write(d, "hollow.gif", gif);
         },
         false},
        {"GIF cut at half",
         [](const TempDir& d) {
             Bytes gif = AnimatedGif(20, 20, {0, kFirstFrame}, {std::vector<uint8_t>(400, 1)});
             // The file has 1727 bytes, of which 819 come before the pixel data. Half alone would
             // leave 44 bytes of data; the extra 400 make it 444 of 906, about half of the pixels.
             gif.resize(gif.size() / 2 + 400);
             return Write(d, "cut.gif", gif);
         },
         true, 20, 20},
        {"8-bit BMP with indices beyond its palette",
         [](const TempDir& d) {
             QImage indexed(9, 4, QImage::Format_Indexed8);
             // 17 colours, so that Qt writes 8 bits a pixel and not 4.
             QList<QRgb> palette(17, kPaper);
             palette[0] = kInk;
             indexed.setColorTable(palette);
             indexed.fill(0);
             const std::string path = Save(d, "indexed.bmp", indexed, "BMP");
             // Byte 28 is the low byte of the bits per pixel. At 4 bits the overwritten bytes
             // would hold two indices each and the case would test something else.
             EXPECT_EQ(uint8_t(ReadAll(path).at(28)), 8) << "not an 8-bit file";
             Bytes bmp;
             {
                 const std::string raw = ReadAll(path);
                 bmp.assign(raw.begin(), raw.end());
             }
             // Bytes 10 to 13 hold the offset of the pixel data. The top byte is widened before
             // its shift so that it cannot run into the sign bit of an int.
             const uint32_t offset =
                 bmp[10] | bmp[11] << 8 | bmp[12] << 16 | uint32_t(bmp[13]) << 24;
             // Writes values from 200 to 249, all far above the palette's last index, 16. What
             // colour they become is left open; only the size is checked.
             for (std::size_t i = offset; i < bmp.size(); ++i)
                 bmp[i] = uint8_t(200 + i % 50);
             return Write(d, "indexed.bmp", bmp);
         },
         true, 9, 4},
        {"greyscale JPEG",
         [](const TempDir& d) { return Save(d, "grey.jpg", GreyImage(), "JPEG"); }, true, 40, 30,
         [](int x, int y) { return GreyImage().pixel(x, y); }, 6},
        {"CMYK JPEG",
         [](const TempDir& d) {
             return Write(d, "cmyk.jpg", CmykJpeg(SmoothImage(40, 30), false));
         },
         true, 40, 30, Smooth, 10},
        {"YCCK JPEG",
         [](const TempDir& d) { return Write(d, "ycck.jpg", CmykJpeg(SmoothImage(40, 30), true)); },
         true, 40, 30, Smooth, 10},
        {"animated GIF",
         [](const TempDir& d) {
             const std::vector<uint8_t> first(6 * 4, 1), second(6 * 4, 2);
             return Write(d, "moving.gif",
                          AnimatedGif(6, 4, {0, kFirstFrame, kSecondFrame}, {first, second}));
         },
         true, 6, 4, [](int, int) { return kFirstFrame; }, 0},
        {"1-bit BMP",
         [](const TempDir& d) {
             // 13 pixels end a row partway through its second byte, so the unused bits and the row
             // padding are put to the test as well.
             QImage mono(13, 7, QImage::Format_Mono);
             mono.setColorTable({kPaper, kInk});
             for (int y = 0; y < 7; ++y)
                 for (int x = 0; x < 13; ++x)
                     mono.setPixel(x, y, Ink(x, y) ? 1 : 0);
             const std::string path = Save(d, "mono.bmp", mono, "BMP");
             EXPECT_EQ(uint8_t(ReadAll(path).at(28)), 1) << "not a 1-bit file";
             return path;
         },
         true, 13, 7, [](int x, int y) { return Ink(x, y) ? kInk : kPaper; }, 0},
        {"32-bit BMP, fourth byte unused",
         [](const TempDir& d) { return Write(d, "rgbx.bmp", Bmp32(PatternImage(9, 5), false)); },
         true, 9, 5, Pattern, 0},
        {"32-bit BMP with alpha",
         [](const TempDir& d) { return Write(d, "argb.bmp", Bmp32(PatternImage(9, 5), true)); },
         true, 9, 5, Pattern, 0},
        {"PNG named .jpg",
         [](const TempDir& d) { return Write(d, "png.jpg", Encode(PatternImage(11, 6), "PNG")); },
         true, 11, 6, Pattern, 0},
        // The tag is not applied: the user turns such a picture with L and R.
        {"JPEG tagged as turned",
         [](const TempDir& d) {
             // The picture is twice as wide as high, so applying the tag would give 24 x 48 and
             // fail the size check before any pixel is compared.
             return Write(d, "turned.jpg", WithOrientation(Encode(SmoothImage(48, 24), "JPEG"), 6));
         },
         true, 48, 24, Smooth, 12},
        {"1 x 1", [](const TempDir& d) { return Save(d, "dot.png", PatternImage(1, 1), "PNG"); },
         true, 1, 1, Pattern, 0},
        {"1 x 5000",
         [](const TempDir& d) { return Save(d, "tall.png", PatternImage(1, 5000), "PNG"); }, true,
         1, 5000, Pattern, 0},
        {"5000 x 1",
         [](const TempDir& d) { return Save(d, "wide.png", PatternImage(5000, 1), "PNG"); }, true,
         5000, 1, Pattern, 0},
        {"UTF-8 name with blanks",
         [](const TempDir& d) {
             fs::create_directories(d.path() / "Ferien in Köln");
             return Save(d, "Ferien in Köln/straße à 東京 .png", PatternImage(7, 3), "PNG");
         },
         true, 7, 3, Pattern, 0},
        {"link to a picture",
         [](const TempDir& d) {
             const std::string target = Save(d, "real.png", PatternImage(5, 4), "PNG");
             fs::create_symlink(target, d.path() / "link.png");
             return d.file("link.png");
         },
         true, 5, 4, Pattern, 0},
        {"removed after listing",
         [](const TempDir& d) {
             const std::string path = Save(d, "gone.png", PatternImage(5, 4), "PNG");
             fs::remove(path);
             return path;
         },
         false},
        {"link to an endless device",
         [](const TempDir& d) {
             // Reading this link never reaches an end, so an engine that tried to load the whole
             // file first would hang here instead of failing.
             fs::create_symlink("/dev/zero", d.path() / "zero.jpg");
             return d.file("zero.jpg");
         },
         false},
        {"link to itself",
         [](const TempDir& d) {
             // A link may be made before its target exists, so it can name itself; following it
             // then fails with an error.
             fs::create_symlink(d.file("loop.jpg"), d.path() / "loop.jpg");
             return d.file("loop.jpg");
         },
         false},
        {"link to nothing",
         [](const TempDir& d) {
             fs::create_symlink(d.file("nowhere.png"), d.path() / "dangling.png");
             return d.file("dangling.png");
         },
         false},
    };
    return cases;
}

// The cache, the job queue and the exit flag are process-wide, so each test starts with new ones.
// The 1200 x 900 target is the limit that the render checks below rely on.
class Robustness : public testing::Test {
protected:
    void SetUp() override
    {
        StoreTargetSize(1200, 900);
        pictureCache = std::make_unique<PictureCache>();
        labourDept = std::make_unique<LabourDept>();
        exiting = false;
    }
    void TearDown() override
    {
        labourDept.reset();
        StoreTargetSize(1200, 900);
    }

    // The thumbnail a worker makes for path, by running its job on this thread.
    BitmapPtr WorkerThumb(const std::string& path)
    {
        // The job must be queued before the worker is told to look for work. The worker is given
        // this thread as the one to answer, so its reply can be picked up right afterwards; if
        // none came, the result stays null, which callers must check.
        labourDept->PostJob(std::make_unique<JGetThumb>(path, 1));
        Worker worker(mbox::ThisTid());
        worker.OnHaveWork(HaveWork{});
        BitmapPtr got;
        EXPECT_TRUE(mbox::ReceiveNow([&](ThumbCreated& m) { got = std::move(m.bmp); }));
        return got;
    }

    // Makes path the current picture, rendered through its history as a prepare would.
    void Show(const std::string& path)
    {
        engine.pics[1] =
            std::make_unique<Pic>(path, engine.Render(path, *engine.TransformationsFor(path)), 0);
    }

    TempDir dir;
    // Fixture members are constructed before SetUp and destroyed after TearDown, so the engine
    // outlives the job queue made for the test.
    ImageProcessor engine{nullptr};
};

} // namespace

TEST_F(Robustness, EveryOddSourceIsAPictureOrTheRedPlaceholder)
{
    for (const SourceCase& c : SourceCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make(dir);
        // With a new cache the picture has to come from the file, so the count of reading lines
        // below belongs to this case alone.
        pictureCache = std::make_unique<PictureCache>();
        ConsoleRecorder console;

        const BitmapPtr full = GetBitmap(path);
        ASSERT_NE(full, nullptr);
        // A failing source is expected to be read three times before the engine gives up, a good
        // one exactly once. The placeholder thumbnail fills the whole 160 x 120 box and is not the
        // square 100 x 100 one scaled.
        if (!c.decodes) {
            EXPECT_TRUE(SameBitmap(*full, *SolidBitmap(100, 100)));
            EXPECT_EQ(console.Count("reading picture " + path), 3u);
            const BitmapPtr thumb = WorkerThumb(path);
            ASSERT_NE(thumb, nullptr);
            EXPECT_TRUE(SameBitmap(*thumb, *SolidBitmap(160, 120)));
            // The placeholder's way through the render is the same for every such file.
            continue;
        }
        EXPECT_EQ(console.Count("reading picture " + path), 1u);
        ASSERT_EQ(full->width(), c.width);
        ASSERT_EQ(full->height(), c.height);
        if (c.expected) {
            EXPECT_TRUE(Matches(*full, c.expected, c.tolerance, c.checkedRows));
        }
        const BitmapPtr thumb = WorkerThumb(path);
        ASSERT_NE(thumb, nullptr);
        // A very thin picture can fit to a side of 0, which the thumbnail must raise to 1: 1 x
        // 5000 into 160 x 120 gives 1 x 120.
        const Size box = FitSize(c.width, c.height, 160, 120);
        EXPECT_EQ(thumb->width(), std::max(box.width, 1));
        EXPECT_EQ(thumb->height(), std::max(box.height, 1));

        // The whole render: every edit of the window on the picture, down to the target size,
        // on the window's thread and then by a worker's prepare job.
        const auto fits = [](const Bitmap* b) {
            // The null test comes first, so a missing bitmap fails the check instead of crashing
            // it.
            return b && b->width() >= 1 && b->height() >= 1 && b->width() <= 1200 &&
                   b->height() <= 900;
        };
        Show(path);
        EXPECT_TRUE(fits(engine.CurrentBitmap()));
        // The edits pile up in the picture's history, so each render covers all of those before
        // it. Even a picture one pixel wide must keep both sides at 1 or more through the turns
        // and the crop.
        for (const auto& edit : std::vector<std::function<bool()>>{
                 [&] { return engine.TurnLeft(); }, [&] { return engine.RotateBy(0.05); },
                 [&] { return engine.TurnRight(); },
                 [&] { return engine.Crop(0.2, 0.2, 0.8, 0.8) != nullptr; },
                 [&] { return engine.AutoLevels(); }, [&] { return engine.ChangeGamma(0.0625); }}) {
            EXPECT_TRUE(edit());
            EXPECT_TRUE(fits(engine.CurrentBitmap()));
        }
        // Runs after the edits on purpose: the worker gets the same history and has to render it
        // from the path without the window's bitmaps.
        labourDept->PostJob(std::make_unique<JPrepare>(path, engine.TransformationsFor(path)));
        Worker(mbox::ThisTid()).OnHaveWork(HaveWork{});
        BitmapPtr prepared;
        EXPECT_TRUE(mbox::ReceiveNow([&](Prepared& m) { prepared = std::move(m.bmp); }));
        EXPECT_TRUE(fits(prepared.get()));
        EXPECT_TRUE(engine.UndoAll());
        EXPECT_TRUE(fits(engine.CurrentBitmap()));
    }
}

// The tag is there and Qt reads it; the picture still comes as stored, upright or not.
TEST_F(Robustness, AnOrientationTagIsReadButNeverApplied)
{
    const std::string path =
        Write(dir, "turned.jpg", WithOrientation(Encode(SmoothImage(48, 24), "JPEG"), 6));
    {
        // Without this check a malformed tag would let the test pass for the wrong reason, since
        // Qt would have nothing to apply.
        QImageReader reader(QString::fromStdString(path));
        EXPECT_EQ(reader.transformation(), QImageIOHandler::TransformationRotate90);
    }
    // The cache is replaced in each round, so the second picture is decoded from the file again
    // and not handed back from memory.
    for (int decode = 0; decode < 2; ++decode) {
        pictureCache = std::make_unique<PictureCache>();
        const BitmapPtr b = GetBitmap(path);
        EXPECT_EQ(b->width(), 48);
        EXPECT_EQ(b->height(), 24);
        EXPECT_TRUE(Matches(*b, Smooth, 12));
    }
}

// As root the file would be read anyway, so the decode runs in a child that became nobody.
TEST_F(Robustness, AFileWithoutReadAccessIsThePlaceholder)
{
    const std::string path = Save(dir, "secret.png", PatternImage(5, 4), "PNG");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    // For an ordinary user, mode 0 already refuses the read, so no child process is needed.
    if (::geteuid() != 0) {
        EXPECT_TRUE(SameBitmap(*GetBitmap(path), *SolidBitmap(100, 100)));
        return;
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody to drop to";
    // nobody must reach the file through the folders, so only the file's own bits refuse it.
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // The child leaves through _exit on every path, so the test framework's teardown, the
    // destructors and the exit handlers run in the parent only. Its exit code is its only report:
    // 0 for the placeholder, 1 for another picture, 3 when it could not change user.
    if (child == 0) {
        // The group has to change first; once the user is nobody, the process no longer has the
        // right to change it.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(3);
        const BitmapPtr b = GetBitmap(path);
        ::_exit(SameBitmap(*b, *SolidBitmap(100, 100)) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so a crash in the decode fails here and is not
    // read as a result.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "cannot drop to nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the unreadable file did not become the placeholder";
}

namespace {

struct SaveCase {
    const char* name;
    int width;
    int height;
    // Answers the output path; may make things in the folder first.
    std::function<std::string(const TempDir&)> target;
    // When false, the folder's entries and an older file's bytes must be the same after the call
    // as before it.
    bool saves;
};

// Sorted because a directory is walked in no fixed order, and relative so that listings compare
// directly. It goes into subfolders, so a temporary file left behind by a save is noticed too.
std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.push_back(e.path().lexically_relative(dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(Robustness, ASaveEitherWritesTheWholeFileOrAnswersFalseAndKeepsWhatWasThere)
{
    const std::string old = "an older file that must survive";
    const std::vector<SaveCase> cases = {
        {"1 x 1", 1, 1, [](const TempDir& d) { return d.file("dot.jpg"); }, true},
        {"UTF-8 name", 30, 20, [](const TempDir& d) { return d.file("Köln straße 東京.jpg"); },
         true},
        {"bytes that are no UTF-8", 30, 20,
         [](const TempDir& d) { return d.file("caf\xe9 \xff.jpg"); }, true},
        {"65536 columns over an existing file", 65536, 2,
         [&](const TempDir& d) {
             // A JPEG stores each side in 16 bits, so 65535 is the most it can state and 65536
             // must be refused, without first emptying the file that is there.
             std::ofstream(d.file("wide.jpg")) << old;
             return d.file("wide.jpg");
         },
         false},
        {"65536 rows over an existing file", 2, 65536,
         [&](const TempDir& d) {
             std::ofstream(d.file("tall.jpg")) << old;
             return d.file("tall.jpg");
         },
         false},
        {"a missing folder", 30, 20, [](const TempDir& d) { return d.file("missing/out.jpg"); },
         false},
        {"a folder", 30, 20,
         [](const TempDir& d) {
             fs::create_directory(d.path() / "folder.jpg");
             return d.file("folder.jpg");
         },
         false},
        {"a folder's own path", 30, 20, [](const TempDir& d) { return d.path().string() + "/"; },
         false},
        {"a name longer than a file system takes", 30, 20,
         [](const TempDir& d) { return d.file(std::string(300, 'n') + ".jpg"); }, false},
        {"a file where a folder should be", 30, 20,
         [](const TempDir& d) {
             std::ofstream(d.file("plain")) << "x";
             return d.file("plain/out.jpg");
         },
         false},
        {"a link to a folder", 30, 20,
         [](const TempDir& d) {
             // A save that moved a finished file over the target would replace the link itself,
             // and a plain file of the same name would leave the listing unchanged; here the false
             // answer is what tells them apart.
             fs::create_directory(d.path() / "real");
             fs::create_directory_symlink(d.path() / "real", d.path() / "link.jpg");
             return d.file("link.jpg");
         },
         false},
        {"an empty name", 30, 20, [](const TempDir&) { return std::string(); }, false},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        const std::string path = c.target(out);
        // Listed after the case has made its own files, so that only what Save adds or removes
        // counts as a change.
        const std::vector<std::string> before = Entries(out.path());
        std::error_code ec;
        // The overload with an error code keeps odd paths, such as the overlong name, from
        // throwing. The content stays empty unless the case put an older file there.
        const std::string oldContent =
            fs::is_regular_file(path, ec) ? ReadAll(path) : std::string();
        engine.pics[1] =
            std::make_unique<Pic>("/src/a.jpg", FilledBitmap(c.width, c.height, 0x0000FF00u), 0);

        // Starts with a wrong value to prove that Save sets it either way: to the picture's path
        // on success and to an empty string on failure.
        std::string src = "stale";
        EXPECT_EQ(engine.Save(path, src), c.saves);
        if (c.saves) {
            EXPECT_EQ(src, "/src/a.jpg");
            // Read by its bytes: a name that is no UTF-8 has no QString.
            const std::string bytes = ReadAll(path);
            const QImage saved = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                                  static_cast<int>(bytes.size()), "JPEG");
            ASSERT_FALSE(saved.isNull());
            EXPECT_EQ(saved.width(), c.width);
            EXPECT_EQ(saved.height(), c.height);
            EXPECT_TRUE(Near(Word(saved.pixel(0, 0)), 0x0000FF00u, 3));
            // No case that succeeds has a file at its target beforehand, so the new listing must
            // be the old one plus exactly one name.
            std::vector<std::string> expected = before;
            expected.push_back(fs::path(path).lexically_relative(out.path()).string());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(Entries(out.path()), expected) << "only the saved file was added";
        } else {
            EXPECT_EQ(src, "");
            EXPECT_EQ(Entries(out.path()), before) << "a failed save leaves the folder as it was";
            if (!oldContent.empty()) {
                EXPECT_EQ(ReadAll(path), oldContent);
            }
        }
    }
}

// A folder listing hands over names as the file system holds them, which need not be UTF-8
// (a Latin-1 "café" from an old camera card): such a picture decodes like any other.
TEST_F(Robustness, ANameThatIsNoUtf8StillDecodes)
{
    // 0xE9 would need continuation bytes after it and 0xFF never occurs in UTF-8, so the name is
    // invalid twice over. The blank and the dot also end the hex escapes, which would swallow a
    // following hex digit.
    const std::string path = dir.file("caf\xe9 \xff.bmp");
    WriteAll(path, Encode(PatternImage(6, 5), "BMP"));
    // Stops here if the file system did not take the name, so that a failure below is one of
    // decoding.
    ASSERT_TRUE(fs::is_regular_file(path));
    ConsoleRecorder console;
    const BitmapPtr b = GetBitmap(path);
    EXPECT_EQ(console.Count("reading picture " + path), 1u);
    ASSERT_EQ(b->width(), 6);
    ASSERT_EQ(b->height(), 5);
    EXPECT_TRUE(Matches(*b, Pattern, 0));
}
