// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include "imageprocessor/bitmap.h"
#include "jpg/jpegwriter.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so two missing files would compare equal;
// where that matters a test checks the size first.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    // The temporary stream is flushed and closed at the end of the statement, so the bytes are in
    // the file when the function returns. An existing file is emptied first.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Names in this one folder, hidden ones included, so a temporary file left by a save shows up.
// They are sorted because directory_iterator promises no order, and the tests compare whole lists.
std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

QImage Decode(const std::string& path)
{
    // A file Qt cannot read gives a null image of size 0 x 0, so comparing its size with the
    // expected one fails as it should.
    return QImage(QString::fromStdString(path));
}

// Pixels a JPEG encoder cannot squeeze: a file far larger than a few kilobytes.
BitmapPtr NoiseBitmap(int32_t width, int32_t height)
{
    // The fixed start value makes the noise the same for each call of one size, which the
    // comparison of files relies on. The shift by 8 drops the low bits and leaves the fourth byte
    // 0.
    uint32_t seed = 12345;
    return MakeBitmap(width, height, [&](int32_t, int32_t) {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    });
}

// Smooth shading under grain, as a fitted photo looks; every fourth byte set, which the file
// must not show.
BitmapPtr PhotoBitmap(int32_t width, int32_t height)
{
    uint32_t seed = 99;
    return MakeBitmap(width, height, [&](int32_t x, int32_t y) {
        seed = seed * 1664525u + 1013904223u;
        // The top four bits, 0 to 15, become grain from -8 to 7, shared by the three channels of a
        // pixel. Red then stays between 128 - 100 - 8 = 20 and 128 + 100 + 7 = 235, and the others
        // lie within that, so the clamp acts only if the constants are raised.
        const int grain = static_cast<int>(seed >> 28) - 8;
        const auto channel = [&](double v) {
            return static_cast<uint32_t>(std::clamp(static_cast<int>(v) + grain, 0, 255));
        };
        return channel(128 + 100 * std::sin(x * 0.011 + y * 0.004)) << 16 |
               channel(120 + 90 * std::cos(x * 0.007 - y * 0.013)) << 8 |
               channel(110 + 80 * std::sin((x + y) * 0.009)) | (seed & 0xFF000000u);
    });
}

} // namespace

// The bitmap's rows handed to the library as they are give the file that the plain way, rows
// reordered to RGB one at a time, gives: sizes around the 8 and 16 pixel blocks and the 2 x 2
// chroma subsampling, single rows and columns, and a full fitted render.
TEST(JpegWriter, BgrxRowsWriteTheFileOfRgbRows)
{
    enum Content { Photo, Noise, Coordinates, Flat };
    // Most entries keep quality 84; the three at 101 x 67 change the quality alone, to 1, 50 and
    // 100, on the same noise.
    struct Case {
        int32_t width, height;
        Content content;
        int quality;
    } cases[] = {
        {1, 1, Photo, 84},      {1, 1, Flat, 84},          {2, 1, Noise, 84},
        {1, 2, Noise, 84},      {3, 5, Coordinates, 84},   {7, 7, Photo, 84},
        {8, 8, Noise, 84},      {9, 8, Noise, 84},         {8, 9, Noise, 84},
        {15, 15, Photo, 84},    {16, 16, Noise, 84},       {17, 16, Noise, 84},
        {16, 17, Photo, 84},    {17, 17, Coordinates, 84}, {31, 33, Noise, 84},
        {33, 31, Photo, 84},    {32, 48, Noise, 84},       {47, 15, Photo, 84},
        {1, 257, Noise, 84},    {257, 1, Noise, 84},       {1, 900, Photo, 84},
        {1200, 1, Photo, 84},   {1201, 3, Noise, 84},      {3, 1199, Noise, 84},
        {101, 67, Noise, 1},    {101, 67, Noise, 50},      {101, 67, Noise, 100},
        {1200, 900, Photo, 84}, {1200, 900, Flat, 84},     {1199, 901, Photo, 84},
    };
    TempDir dir;
    // One writer serves all the cases, so anything a save left behind in it, such as the row width
    // or the quality, would show in the next file.
    JpegWriter writer;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " content " << c.content
                                        << " quality " << c.quality);
        BitmapPtr b = c.content == Photo         ? PhotoBitmap(c.width, c.height)
                      : c.content == Noise       ? NoiseBitmap(c.width, c.height)
                      : c.content == Coordinates ? CoordinateBitmap(c.width, c.height)
                                                 : FilledBitmap(c.width, c.height, 0x00FF0000u);
        writer.Write(*b, dir.file("rgb.jpg"), c.quality, JpegWriter::Rows::Rgb);
        writer.Write(*b, dir.file("bgrx.jpg"), c.quality, JpegWriter::Rows::Bgrx);
        // Without the last argument the writer picks the row layout itself; whichever it takes,
        // the bytes have to be the same.
        writer.Write(*b, dir.file("default.jpg"), c.quality);
        const std::string plain = ReadAll(dir.file("rgb.jpg"));
        // Guards the comparisons below, which would also hold for three empty strings if no file
        // had been written.
        ASSERT_GT(plain.size(), 100u);
        // Compared inside EXPECT_TRUE, so that a mismatch does not print two whole binary files.
        EXPECT_TRUE(plain == ReadAll(dir.file("bgrx.jpg")));
        EXPECT_TRUE(plain == ReadAll(dir.file("default.jpg")));
    }
}

TEST(JpegWriter, SolidColoursKeepTheirSizeAndColour)
{
    struct Case {
        int32_t width, height;
        uint32_t pixel; // 0x00RRGGBB
    } cases[] = {
        {1, 1, 0x00FF0000u},     {17, 9, 0x0000FF00u},  {9, 17, 0x000000FFu},
        {320, 240, 0x00808080u}, {1, 300, 0x00FF0000u}, {300, 1, 0x000000FFu},
    };
    TempDir dir;
    JpegWriter writer;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << " x " << c.height << " pixel " << std::hex << c.pixel);
        const std::string path = dir.file("out.jpg");
        writer.Write(*FilledBitmap(c.width, c.height, c.pixel), path, 84);
        const QImage img = Decode(path);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.width(), c.width);
        EXPECT_EQ(img.height(), c.height);
        // The middle pixel, which for a side of 1 is index 0. The tolerance of 3 allows for
        // rounding in the change to YCbCr and back and for quantisation.
        const QColor got = img.pixelColor(c.width / 2, c.height / 2);
        EXPECT_NEAR(got.red(), static_cast<int>((c.pixel >> 16) & 255), 3);
        EXPECT_NEAR(got.green(), static_cast<int>((c.pixel >> 8) & 255), 3);
        EXPECT_NEAR(got.blue(), static_cast<int>(c.pixel & 255), 3);
    }
}

TEST(JpegWriter, WritesABaselineJfifFile)
{
    TempDir dir;
    JpegWriter writer;
    writer.Write(*CoordinateBitmap(20, 10), dir.file("a.jpg"), 84);
    const std::string f = ReadAll(dir.file("a.jpg"));
    // Keeps the substr calls below in range; for a file shorter than two bytes f.size() - 2 would
    // wrap around.
    ASSERT_GT(f.size(), 20u);
    // SOI, APP0 "JFIF\0", version 1.01, density unit 0, density 1:1, no thumbnail.
    const std::string head("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00",
                           20);
    EXPECT_EQ(f.substr(0, 20), head);
    // Coded data cannot produce this pair by chance, because JPEG puts a 0x00 behind each 0xFF
    // byte there.
    EXPECT_NE(f.find("\xFF\xC0"), std::string::npos) << "baseline frame header";
    EXPECT_EQ(f.substr(f.size() - 2), "\xFF\xD9");
}

TEST(JpegWriter, TheFourthByteHasNoEffect)
{
    TempDir dir;
    JpegWriter writer;
    // The largest values are 32 * 7 = 224, 20 * 11 = 220 and 52 * 3 = 156, so no channel spills
    // into its neighbour and the fourth byte stays 0.
    const auto plain = MakeBitmap(33, 21, [](int32_t x, int32_t y) {
        return static_cast<uint32_t>((x * 7) << 16 | (y * 11) << 8 | (x + y) * 3);
    });
    // The same colours with a fourth byte that changes from pixel to pixel: 0 at (0, 0), 37 at (1,
    // 0), 37 + 91 = 128 at (1, 1).
    const auto marked = MakeBitmap(33, 21, [&](int32_t x, int32_t y) {
        return plain->at(x, y) | static_cast<uint32_t>((x * 37 + y * 91) & 255) << 24;
    });
    writer.Write(*plain, dir.file("plain.jpg"), 84);
    writer.Write(*marked, dir.file("marked.jpg"), 84);
    EXPECT_EQ(ReadAll(dir.file("plain.jpg")), ReadAll(dir.file("marked.jpg")));
}

TEST(JpegWriter, AMissingFolderCreatesNothingAndTheWriterStillWorks)
{
    TempDir dir;
    JpegWriter writer;
    const auto b = SolidBitmap(4, 4);
    EXPECT_THROW(writer.Write(*b, dir.file("missing/out.jpg"), 84), JpegError);
    // Neither the missing folder nor a temporary file may appear.
    EXPECT_TRUE(Entries(dir.path()).empty());

    // The same object again, since the error must not leave it unusable.
    writer.Write(*b, dir.file("out.jpg"), 84);
    EXPECT_EQ(Decode(dir.file("out.jpg")).size(), QSize(4, 4));
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"out.jpg"});
}

TEST(JpegWriter, ReplacesAnExistingFileAndLeavesNothingBeside)
{
    TempDir dir;
    const std::string path = dir.file("out.jpg");
    // These bytes are no JPEG, so the decoded size below can only come from the new file.
    WriteAll(path, "old bytes");
    JpegWriter writer;
    writer.Write(*SolidBitmap(8, 6), path, 84);
    EXPECT_EQ(Decode(path).size(), QSize(8, 6));
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"out.jpg"});
}

TEST(JpegWriter, AFolderOfThatNameStaysAndNothingIsLeft)
{
    TempDir dir;
    // A folder cannot be replaced by a file, so the save has to fail at its last step at the
    // latest, and the list below shows that it also cleared away whatever it had begun.
    fs::create_directory(dir.path() / "out.jpg");
    JpegWriter writer;
    EXPECT_THROW(writer.Write(*SolidBitmap(2, 2), dir.file("out.jpg"), 84), JpegError);
    EXPECT_TRUE(fs::is_directory(dir.path() / "out.jpg"));
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"out.jpg"});
}

// Wider than the format can hold: the library gives up inside jpeg_start_compress.
TEST(JpegWriter, ALibraryErrorIsRaisedKeepsTheOldFileAndResetsTheWriter)
{
    TempDir dir;
    const std::string path = dir.file("out.jpg");
    WriteAll(path, "old bytes");
    JpegWriter writer;
    try {
        // 70000 exceeds libjpeg's largest dimension of 65500, and the message is expected to name
        // that bound. ADD_FAILURE does not end the test, so the old file is checked even when no
        // error came.
        writer.Write(*SolidBitmap(70000, 1), path, 84);
        ADD_FAILURE() << "no error for a 70000 pixel wide image";
    } catch (const JpegError& e) {
        EXPECT_NE(std::string(e.what()).find("65500"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadAll(path), "old bytes");
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"out.jpg"});

    // Nothing of the failed save carries into the next one.
    const auto b = CoordinateBitmap(12, 7);
    writer.Write(*b, dir.file("after.jpg"), 84);
    // A writer without a past gives the reference; equal bytes show that the failed save left no
    // setting or half-written state in the first one.
    JpegWriter fresh;
    fresh.Write(*b, dir.file("fresh.jpg"), 84);
    EXPECT_EQ(ReadAll(dir.file("after.jpg")), ReadAll(dir.file("fresh.jpg")));
}

// The disk fills up in a child whose files may not grow past a few kilobytes; the child reports
// through its exit status, so a process end inside the library shows as a failure here. The
// smaller file fails when the finished file is flushed, the larger already while rows go in.
TEST(JpegWriter, AFullDiskIsRaisedAndTheProcessLives)
{
    for (const int32_t side : {256, 1024}) {
        SCOPED_TRACE(testing::Message() << "noise of " << side << " x " << side);
        TempDir dir;
        const std::string path = dir.file("out.jpg");
        WriteAll(path, "old bytes");
        // Both bitmaps are made before the fork, so the child inherits them and has only the saves
        // left to do under its limit.
        const auto big = NoiseBitmap(side, side);
        const auto small = SolidBitmap(1, 1);

        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        // The limit and the signal setting belong to the child alone, and the parent goes on
        // unlimited. The child leaves through _exit, which runs no destructors, so its copy of dir
        // cannot clean up the folder the parent still has to look at.
        if (child == 0) {
            // Growing a file past the limit raises SIGXFSZ, which ends a process by default. Once
            // it is ignored, the write fails with an error instead, as it does on a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(20);
            JpegWriter writer;
            int status = 10; // no error raised
            try {
                writer.Write(*big, path, 84);
            } catch (const JpegError& e) {
                // This is libjpeg's own text for a failed write, compared whole: another
                // JpegError, raised for some other reason, gives 13 and not success.
                status = std::string(e.what()) == "Output file write error --- out of disk space?"
                             ? 0
                             : 13;
            } catch (...) {
                status = 11;
            }
            if (status == 0) {
                try {
                    // A 1 x 1 picture fits within the 4096 bytes, so it has to succeed with the
                    // same writer while the limit is still in force.
                    writer.Write(*small, dir.file("small.jpg"), 84);
                } catch (...) {
                    status = 12;
                }
            }
            ::_exit(status);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Tells an ending by signal from an exit. If the library ended the process by exit, that
        // would pass here but show below as a status other than 0.
        ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "10: no error, 11: another error, 12: next save failed, 13: another text";
        EXPECT_EQ(ReadAll(path), "old bytes");
        // The second save left its file, and the failed one left no partial file beside the old
        // one.
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"out.jpg", "small.jpg"}));
        EXPECT_EQ(Decode(dir.file("small.jpg")).size(), QSize(1, 1));
    }
}

// Replacing by rename asks only the folder; a file the user may not write stays as it is, as it
// would if it were opened for writing. Run by an unprivileged child, for root writes anything.
TEST(JpegWriter, AFileWithoutWriteAccessIsKept)
{
    TempDir dir;
    const std::string path = dir.file("out.jpg");
    WriteAll(path, "old bytes");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Anyone may create and rename files in the folder, so a refusal can only come from the
    // permissions of the file itself.
    fs::permissions(dir.path(), fs::perms::all);
    const auto b = SolidBitmap(2, 2);

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The group has to go first, because after setuid the process no longer has the right to
        // change it. A child that is not root keeps its user; the file denies writing to its owner
        // too, so the test holds either way.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(20);
        JpegWriter writer;
        int status = 10; // no error raised
        try {
            writer.Write(*b, path, 84);
        } catch (const JpegError&) {
            status = 0;
        } catch (...) {
            status = 11;
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no error, 11: another error, 20: no user to be";
    EXPECT_EQ(ReadAll(path), "old bytes");
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"out.jpg"});
}

// A file written in place keeps its permissions; its replacement keeps them too.
TEST(JpegWriter, AReplacedFileKeepsItsPermissions)
{
    TempDir dir;
    // Under this mask a newly made file usually gets 0666 & ~022 = 0644, which is neither of the
    // two modes tested: 0600 must not be widened, and 0664 must not lose its group write bit. The
    // mask is process-wide, so it is put back at the end.
    const mode_t oldMask = ::umask(022);
    for (const auto mode : {fs::perms(0600), fs::perms(0664)}) {
        SCOPED_TRACE(testing::Message() << std::oct << static_cast<int>(mode));
        const std::string path = dir.file("out.jpg");
        WriteAll(path, "old bytes");
        // Set explicitly, because chmod ignores the mask, and in the second round the file still
        // has the mode of the first.
        fs::permissions(path, mode);
        JpegWriter writer;
        writer.Write(*SolidBitmap(2, 2), path, 84);
        EXPECT_EQ(Decode(path).size(), QSize(2, 2));
        EXPECT_EQ(fs::status(path).permissions(), mode);
    }
    ::umask(oldMask);
}

// Written in place, a save through a link lands in the file it names; the link stays a link.
TEST(JpegWriter, ASaveThroughALinkReplacesTheFileItNames)
{
    TempDir dir;
    fs::create_directory(dir.path() / "photos");
    const std::string real = dir.file("photos/real.jpg");
    WriteAll(real, "old bytes");
    const std::string link = dir.file("latest.jpg");
    // A relative target is resolved from the folder of the link and not from the working
    // directory, so the writer has to follow it the same way.
    fs::create_symlink("photos/real.jpg", link);

    JpegWriter writer;
    writer.Write(*SolidBitmap(3, 2), link, 84);
    // symlink_status looks at the link itself, where status would report on the file behind it.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(Decode(real).size(), QSize(3, 2));
    // Both folders are listed, since a temporary file could be left beside the link or beside the
    // file it names.
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"latest.jpg", "photos"}));
    EXPECT_EQ(Entries(dir.path() / "photos"), std::vector<std::string>{"real.jpg"});
}
