// SPDX-License-Identifier: MIT
#include "jpg/jpegwriter.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>

#include "platform/console.h"

namespace {

// The standard manager with one change: a fatal error jumps back into Compress with the
// library's message instead of ending the process, so a full disk costs one save and not
// every unsaved edit.
struct ErrorManager {
    jpeg_error_mgr pub; // first, so the library's pointer to it is a pointer to us
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// The one function the jump lands in. Nothing in it owns a resource, so leaving the library by
// longjmp skips no destructor. False when the library gave up; the object is idle again then.
// rows holds one pointer a row for Bgrx, rgb one row of 3 x width bytes for Rgb.
bool Compress(jpeg_compress_struct& cinfo, ErrorManager& jerr, std::FILE* out, const Bitmap& b,
              int quality, JpegWriter::Rows feed, JSAMPROW* rows, JSAMPLE* rgb)
{
    if (setjmp(jerr.jump) != 0) {
        jpeg_abort_compress(&cinfo);
        return false;
    }
    jpeg_stdio_dest(&cinfo, out);
    const int32_t w = b.width();
    const int32_t h = std::abs(b.height());
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    // Before the defaults: they choose the file's colour space (YCbCr, so a JFIF header) from it.
    if (feed == JpegWriter::Rows::Bgrx) {
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_EXT_BGRX;
    } else {
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
    }
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    const uint8_t* pixels = b.bytes();
    if (feed == JpegWriter::Rows::Bgrx) {
        // The library only reads its input rows; the cast is its signature's, not a write.
        auto* first = const_cast<JSAMPLE*>(pixels);
        for (int32_t y = 0; y < h; ++y)
            rows[y] = first + static_cast<std::size_t>(y) * w * 4;
        // All rows in one call; the library takes what it can and says how many.
        while (cinfo.next_scanline < cinfo.image_height)
            jpeg_write_scanlines(&cinfo, rows + cinfo.next_scanline,
                                 cinfo.image_height - cinfo.next_scanline);
    } else {
        JSAMPROW row[1] = {rgb};
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* src = pixels + static_cast<std::size_t>(y) * w * 4;
            for (int32_t x = 0; x < w; ++x) {
                rgb[3 * x] = src[4 * x + 2];
                rgb[3 * x + 1] = src[4 * x + 1];
                rgb[3 * x + 2] = src[4 * x];
            }
            jpeg_write_scanlines(&cinfo, row, 1);
        }
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

std::string Reason()
{
    return std::strerror(errno);
}

// A file next to the target that becomes the target only when it was written and closed
// completely; otherwise it goes, and whatever was at the target stays as it was.
class TempFile {
public:
    explicit TempFile(const std::string& target)
    {
        const std::filesystem::path t(target);
        if (!t.has_filename())
            throw JpegError("not a file name: " + target);
        // A rename asks only the folder: the file's own write access must hold as well, as it
        // would for writing it in place.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
            throw JpegError("cannot write " + target + ": " + Reason());
        struct stat existing {};
        const bool replaces = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = ".fotocull-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(counter.fetch_add(1)) + ".tmp";
            path_ = (t.parent_path() / name).string();
            // "x": never write into a file that someone else made in the meantime.
            file_ = std::fopen(path_.c_str(), "wbx");
            if (file_ || errno != EEXIST)
                break;
        }
        if (!file_)
            throw JpegError("cannot create a file beside " + target + ": " + Reason());
        // The library hands over 4 KB at a time; gathered, a fitted render goes out in one write.
        std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes);
        // Written in place, the file would keep its permissions; so does its replacement.
        if (replaces)
            ::fchmod(::fileno(file_), existing.st_mode & 0777);
    }
    ~TempFile()
    {
        if (file_)
            std::fclose(file_);
        if (!committed_)
            std::remove(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    std::FILE* stream() const { return file_; }

    void Commit(const std::string& target)
    {
        std::FILE* f = std::exchange(file_, nullptr);
        const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
        const bool closed = std::fclose(f) == 0;
        if (!flushed || !closed)
            throw JpegError("cannot write " + target + ": " + Reason());
        if (std::rename(path_.c_str(), target.c_str()) != 0)
            throw JpegError("cannot replace " + target + ": " + Reason());
        committed_ = true;
    }

private:
    static constexpr std::size_t kBufferBytes = 256 * 1024;
    std::string path_;
    std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

// Written in place, a save through a link would land in the file the link names; so does its
// replacement. A link to nothing is replaced itself.
std::string FileToReplace(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
        std::filesystem::path real = std::filesystem::canonical(path, ec);
        if (!ec)
            return real.string();
    }
    return path;
}

} // namespace

struct JpegWriter::Codec {
    jpeg_compress_struct cinfo;
    ErrorManager jerr;
};

JpegWriter::JpegWriter() : codec_(std::make_unique<Codec>())
{
    codec_->cinfo.err = jpeg_std_error(&codec_->jerr.pub);
    jpeg_create_compress(&codec_->cinfo);
    // Only now: a failed creation (a library of another version) still ends the process.
    codec_->jerr.pub.error_exit = ErrorExit;
}

JpegWriter::~JpegWriter()
{
    jpeg_destroy_compress(&codec_->cinfo);
}

void JpegWriter::Write(const Bitmap& b, const std::string& path, int quality)
{
    Write(b, path, quality, Rows::Bgrx);
}

void JpegWriter::Write(const Bitmap& b, const std::string& path, int quality, Rows rows)
{
    const std::string target = FileToReplace(path);
    TempFile out(target);
    std::vector<JSAMPROW> pointers;
    std::vector<JSAMPLE> rgb;
    if (rows == Rows::Bgrx)
        pointers.resize(static_cast<std::size_t>(std::abs(b.height())));
    else
        rgb.resize(static_cast<std::size_t>(b.width()) * 3);
    if (!Compress(codec_->cinfo, codec_->jerr, out.stream(), b, quality, rows, pointers.data(),
                  rgb.data())) {
        ConsoleErrorLine(codec_->jerr.message);
        throw JpegError(codec_->jerr.message);
    }
    out.Commit(target);
}
