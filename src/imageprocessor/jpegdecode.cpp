// SPDX-License-Identifier: MIT
#include "imageprocessor/jpegdecode.h"

#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include <unistd.h>

#include <jpeglib.h>

#include "imageprocessor/simd.h"

#if !defined(JCS_EXTENSIONS)
#error "the JPEG decoder needs libjpeg-turbo's colour space extensions"
#endif

namespace {

constexpr std::size_t inputBufferSize = 256 * 1024;

// Reads the descriptor as Qt's reader reads its device: past the end (or on an error) every
// fill yields an end-of-image marker, without a warning, so a cut file decodes as far as its
// data reach, and a skip walks through fills as Qt's does.
struct FdSource {
    jpeg_source_mgr pub; // first, so the library's pointer to it is a pointer to us
    int fd;
    JOCTET* buffer;
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<FdSource*>(cinfo->src);
    ssize_t n;
    do
        n = ::read(src->fd, src->buffer, inputBufferSize);
    while (n < 0 && errno == EINTR);
    src->pub.next_input_byte = src->buffer;
    if (n <= 0) {
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        src->pub.bytes_in_buffer = 2;
    } else {
        src->pub.bytes_in_buffer = static_cast<std::size_t>(n);
    }
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr& src = *cinfo->src;
    while (count > static_cast<long>(src.bytes_in_buffer)) {
        count -= static_cast<long>(src.bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    src.next_input_byte += count;
    src.bytes_in_buffer -= static_cast<std::size_t>(count);
}

// A fatal error jumps back into the function that called the library; warnings go nowhere.
struct ErrorManager {
    jpeg_error_mgr pub; // first, as above
    std::jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void OutputMessage(j_common_ptr) {}

// libjpeg-turbo writes 0xFF as the fourth byte of JCS_EXT_BGRX; ours is 0. Blocks of a fixed
// length vectorise without the compiler's cost model.
FOTOCULL_CLONES void ClearFourthBytes(uint32_t* p, std::size_t n)
{
    constexpr std::size_t block = 16;
    std::size_t i = 0;
    for (; i + block <= n; i += block)
        for (std::size_t j = 0; j < block; ++j)
            p[i + j] &= 0x00FFFFFFu;
    for (; i < n; ++i)
        p[i] &= 0x00FFFFFFu;
}

// The two functions the jump lands in. Nothing in them owns a resource, so leaving the library
// by longjmp skips no destructor; after a jump the caller destroys the decompressor.

// As Qt's reader reads a header: the same markers kept (comments, Exif, ICC), which can change
// how a damaged file is read, and the output size computed.
bool ReadHeader(jpeg_decompress_struct& cinfo, ErrorManager& jerr, FdSource& src)
{
    if (setjmp(jerr.jump) != 0)
        return false;
    // A library of another version than the header refuses to create one: Qt's reader decodes.
    jpeg_create_decompress(&cinfo);
    src.pub.init_source = InitSource;
    src.pub.fill_input_buffer = FillInputBuffer;
    src.pub.skip_input_data = SkipInputData;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = TermSource;
    src.pub.bytes_in_buffer = 0;
    src.pub.next_input_byte = nullptr;
    cinfo.src = &src.pub;
    jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_calc_output_dimensions(&cinfo);
    return true;
}

// Qt's settings are libjpeg's defaults (accurate integer transform, smooth upsampling) and
// only the output format differs: blue, green, red, X in place of red, green, blue, which
// libjpeg computes alike.
bool ReadPixels(jpeg_decompress_struct& cinfo, ErrorManager& jerr, Bitmap& out, JSAMPROW* rows)
{
    if (setjmp(jerr.jump) != 0)
        return false;
    cinfo.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&cinfo);
    const auto width = static_cast<JDIMENSION>(out.width());
    const auto height = static_cast<JDIMENSION>(out.height());
    if (cinfo.output_width != width || cinfo.output_height != height ||
        cinfo.output_components != 4)
        return false;
    uint32_t* pixels = out.pixels();
    while (cinfo.output_scanline < height) {
        const JDIMENSION first = cinfo.output_scanline;
        // At most one row of blocks comes back per call: cleared while it is still in cache.
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows + first, height - first);
        if (got == 0)
            return false;
        ClearFourthBytes(pixels + static_cast<std::size_t>(first) * width,
                         static_cast<std::size_t>(got) * width);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

class Decompressor {
public:
    Decompressor()
    {
        cinfo.err = jpeg_std_error(&jerr.pub);
        jerr.pub.error_exit = ErrorExit;
        jerr.pub.output_message = OutputMessage;
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    jpeg_decompress_struct cinfo{};
    ErrorManager jerr{};
};

} // namespace

bool WithinQtAllocationLimit(int64_t width, int64_t height, int bitsPerPixel, int limitMb)
{
    if (width <= 0 || height <= 0 || bitsPerPixel <= 0)
        return false;
    if (width > (INT32_MAX - 31) / bitsPerPixel)
        return false;
    if (limitMb <= 0)
        return true;
    // Qt counts every image at 32 bits a pixel at least, for the conversion painting makes.
    const int64_t depth = bitsPerPixel < 32 ? 32 : bitsPerPixel;
    if (width > INT64_MAX / depth - 31)
        return false;
    const int64_t bytesPerLine = ((width * depth + 31) >> 5) << 2;
    if (height > INT64_MAX / bytesPerLine)
        return false;
    const int64_t total = bytesPerLine * height;
    const int64_t mb = total >> 20;
    return !(mb > limitMb || (mb == limitMb && total % (int64_t{1} << 20) != 0));
}

BitmapPtr DecodeJpeg(int fd, int limitMb)
{
    try {
        std::vector<JOCTET> buffer(inputBufferSize);
        FdSource src{};
        src.fd = fd;
        src.buffer = buffer.data();
        Decompressor d;
        if (!ReadHeader(d.cinfo, d.jerr, src))
            return nullptr;
        // Only colour spaces libjpeg turns into RGB or grey itself.
        const J_COLOR_SPACE space = d.cinfo.jpeg_color_space;
        int bitsPerPixel;
        if (space == JCS_GRAYSCALE && d.cinfo.out_color_space == JCS_GRAYSCALE &&
            d.cinfo.output_components == 1)
            bitsPerPixel = 8; // Qt reads grey into 8 bits a pixel, then we widen it
        else if ((space == JCS_YCbCr || space == JCS_RGB) && d.cinfo.out_color_space == JCS_RGB &&
                 d.cinfo.output_components == 3)
            bitsPerPixel = 32;
        else
            return nullptr;
        const auto width = static_cast<int64_t>(d.cinfo.output_width);
        const auto height = static_cast<int64_t>(d.cinfo.output_height);
        if (!WithinQtAllocationLimit(width, height, bitsPerPixel, limitMb) || width > INT32_MAX ||
            height > INT32_MAX)
            return nullptr;
        auto out = std::make_unique<Bitmap>(static_cast<int32_t>(width),
                                            static_cast<int32_t>(height), Bitmap::Uninitialised{});
        std::vector<JSAMPROW> rows(static_cast<std::size_t>(height));
        uint8_t* bytes = out->bytes();
        for (std::size_t y = 0; y < rows.size(); ++y)
            rows[y] = bytes + y * static_cast<std::size_t>(width) * 4;
        if (!ReadPixels(d.cinfo, d.jerr, *out, rows.data()))
            return nullptr;
        return out;
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const BitmapError&) {
        return nullptr;
    }
}
