// SPDX-License-Identifier: MIT
#include "imageprocessor/rotate.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "imageprocessor/parallel.h"
#include "imageprocessor/simd.h"
#include "platform/console.h"
#include "platform/ticks.h"

namespace {

constexpr int32_t Candidates = 100;
constexpr long double FixedOne = 16777216.0L; // 2^24: one source pixel

int32_t Sign(int32_t v)
{
    return (v > 0) - (v < 0);
}

int64_t Abs64(int32_t v)
{
    return v < 0 ? -static_cast<int64_t>(v) : v;
}

// Truncation toward zero. A finite angle keeps every turned corner well inside the range; the
// clamp only keeps a NaN or infinite angle from undefined behaviour (its corners become 0).
int32_t TruncToInt32(long double v)
{
    if (std::isnan(v))
        return 0;
    if (v <= static_cast<long double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (v >= static_cast<long double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

struct Turn {
    long double cosA;
    long double sinA;

    explicit Turn(double angle)
        : cosA(std::cos(static_cast<long double>(angle))),
          sinA(std::sin(static_cast<long double>(angle)))
    {}

    Vec operator()(int32_t x, int32_t y) const
    {
        const long double lx = x;
        const long double ly = y;
        return {TruncToInt32(lx * cosA - ly * sinA), TruncToInt32(lx * sinA + ly * cosA)};
    }
};

Vec FirstCorner(const Turn& turn, int32_t w, int32_t h)
{
    return turn(w / 2, h / 2);
}

// The edge from the second corner to the first is a long side of the picture, turned.
Vec SecondCorner(const Turn& turn, int32_t w, int32_t h)
{
    return w >= h ? turn(-(w / 2), h / 2) : turn(w / 2, -(h / 2));
}

// Candidate i of the walk from c2 (i = 0) towards c1. Each term is truncated on its own; the
// products are taken in 64 bits, which equals the 32-bit product wherever that one fits.
Vec Candidate(Vec c1, Vec c2, int32_t i)
{
    const auto along = [i](int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<int64_t>(i) * a / Candidates +
                                    static_cast<int64_t>(Candidates - i) * b / Candidates);
    };
    return {along(c1.x, c2.x), along(c1.y, c2.y)};
}

RotationCrop SearchCrop(Vec c1, Vec c2)
{
    RotationCrop r;
    r.c1 = c1;
    r.c2 = c2;
    const Quad outline{c1, c2, Vec{-c1.x, -c1.y}, Vec{-c2.x, -c2.y}};
    int64_t best = 0;
    for (int32_t i = 0; i < Candidates; ++i) {
        const Vec p = Candidate(c1, c2, i);
        // The outline is turned by +angle; mirrored in the x axis it is what the output samples.
        if (!QuadContains(Vec{p.x, -p.y}, outline))
            continue;
        ++r.passing;
        // In 64 bits, so it cannot overflow; it equals the 32-bit product below 2^31.
        const int64_t area = Abs64(p.x) * Abs64(p.y);
        if (area > best) {
            best = area;
            r.winner = i;
            r.corner = p;
        }
    }
    if (r.winner >= 0) {
        const int64_t width = 2 * Abs64(r.corner.x);
        const int64_t height = 2 * Abs64(r.corner.y);
        // Only a source far beyond any memory could turn into a side this long.
        if (width > std::numeric_limits<int32_t>::max() ||
            height > std::numeric_limits<int32_t>::max())
            throw BitmapError("a rotated bitmap would be too large");
        r.width = static_cast<int32_t>(width);
        r.height = static_cast<int32_t>(height);
    }
    return r;
}

// Output pixel (x, y) samples the source at turn(x - |bx|, y - |by|) + (w/2, h/2), stepping in
// 24-bit fixed point along each row. Samples on or past the last column or row take the
// bottom-right pixel; samples just left of or above the source clamp to column or row 0 but keep
// the fraction bits of where they fell.
BitmapPtr SamplePlain(const Bitmap& src, const RotationCrop& crop, const Turn& turn)
{
    const int32_t w = src.width();
    const int32_t h = src.height();
    const long double hw = w / 2;
    const long double hh = h / 2;
    const int32_t halfW = crop.width / 2;
    const int32_t halfH = crop.height / 2;
    const int64_t dx = static_cast<int64_t>(turn.cosA * FixedOne);
    const int64_t dy = static_cast<int64_t>(turn.sinA * FixedOne);
    const std::size_t stride = static_cast<std::size_t>(w);
    const uint32_t* in = src.pixels();
    const uint32_t bottomRight = in[src.pixelCount() - 1];

    auto out = std::make_unique<Bitmap>(crop.width, crop.height, Bitmap::Uninitialised{});
    uint32_t* dst = out->pixels();
    for (int32_t y = 0; y < crop.height; ++y) {
        const long double rx = -halfW;
        const long double ry = y - halfH;
        int64_t sx = static_cast<int64_t>((rx * turn.cosA - ry * turn.sinA + hw) * FixedOne);
        int64_t sy = static_cast<int64_t>((rx * turn.sinA + ry * turn.cosA + hh) * FixedOne);
        for (int32_t x = 0; x < crop.width; ++x, sx += dx, sy += dy) {
            int64_t ix = sx >> 24;
            int64_t iy = sy >> 24;
            if (ix < 0)
                ix = 0;
            if (iy < 0)
                iy = 0;
            if (ix >= w - 1 || iy >= h - 1) {
                *dst++ = bottomRight;
                continue;
            }
            const uint32_t fx = static_cast<uint32_t>((sx >> 16) & 255);
            const uint32_t fy = static_cast<uint32_t>((sy >> 16) & 255);
            const uint32_t w00 = (256 - fx) * (256 - fy);
            const uint32_t w10 = fx * (256 - fy);
            const uint32_t w01 = (256 - fx) * fy;
            const uint32_t w11 = fx * fy;
            const uint32_t* p = in + static_cast<std::size_t>(iy) * stride + ix;
            const uint32_t p00 = p[0];
            const uint32_t p10 = p[1];
            const uint32_t p01 = p[stride];
            const uint32_t p11 = p[stride + 1];
            // The next output row reads the source row below this pixel's lower one; fetching
            // it now keeps the loop from waiting on memory each time it steps onto a new row.
            if (iy + 2 < h)
                __builtin_prefetch(p + 2 * stride);
            const auto blend = [&](int shift) {
                const uint32_t sum = w00 * ((p00 >> shift) & 255) + w10 * ((p10 >> shift) & 255) +
                                     w01 * ((p01 >> shift) & 255) + w11 * ((p11 >> shift) & 255);
                return (sum >> 16) << shift; // at most 255: the weights add up to 65536
            };
            *dst++ = blend(0) | blend(8) | blend(16);
        }
    }
    return out;
}

// The fast walk gives every byte of SamplePlain: each output pixel is a function of its
// position alone, so rows can go to several threads and a window of the output can be made
// without the rest.
struct Walk {
    const uint32_t* in;
    std::size_t stride;
    int64_t lastX; // w - 1: a sample from here on copies the bottom-right pixel
    int64_t lastY;
    std::intptr_t ahead; // bytes from a sample to where the same column, rows later, samples
    uint32_t bottomRight;
    int64_t dx;
    int64_t dy;
    long double cosA;
    long double sinA;
    long double hw;
    long double hh;
    int32_t halfW;
    int32_t halfH;
};

Walk MakeWalk(const Bitmap& src, const RotationCrop& crop, const Turn& turn)
{
    const int32_t w = src.width();
    const int32_t h = src.height();
    Walk k;
    k.in = src.pixels();
    k.stride = static_cast<std::size_t>(w);
    k.lastX = w - 1;
    k.lastY = h - 1;
    // A step down the output is (-sin, cos) in the source: the row below for a small angle,
    // the next column when a quarter turn is folded in.
    const long double rows = 2;
    k.ahead = (std::lround(rows * turn.cosA) * static_cast<std::intptr_t>(w) +
               std::lround(-rows * turn.sinA)) *
              static_cast<std::intptr_t>(sizeof(uint32_t));
    k.bottomRight = k.in[src.pixelCount() - 1];
    k.dx = static_cast<int64_t>(turn.cosA * FixedOne);
    k.dy = static_cast<int64_t>(turn.sinA * FixedOne);
    k.cosA = turn.cosA;
    k.sinA = turn.sinA;
    k.hw = w / 2;
    k.hh = h / 2;
    k.halfW = crop.width / 2;
    k.halfH = crop.height / 2;
    return k;
}

// Pixels a walk gathers before blending them; the gathered quads stay in the first cache.
constexpr int32_t chunk = 64;
// Output rows walked together, a chunk of columns at a time: when the angle makes a row walk a
// source column, the rows of the band walk the neighbouring columns, whose cache lines the
// first row fetched.
constexpr int32_t band = 32;

struct Quads {
    uint32_t top[2 * chunk];    // p00, p10 of each sample: the two pixels of its row
    uint32_t bottom[2 * chunk]; // p01, p11: the row below
    uint32_t fractions[chunk];  // fx in bits 0 to 7, fy in bits 16 to 23
    uint32_t out[chunk];
    uint64_t corners; // bit i: sample i copies the bottom-right pixel
};
static_assert(chunk <= 64, "one bit of corners a sample");

// The source quads of n samples from (sx, sy) on. A sample on or past the last column or row is
// marked in corners; what it gathers is only kept determinate.
void Gather(const Walk& k, int64_t sx, int64_t sy, int32_t n, Quads& q)
{
    const uint32_t* const in = k.in;
    const std::size_t stride = k.stride;
    const int64_t lastX = k.lastX;
    const int64_t lastY = k.lastY;
    const std::intptr_t ahead = k.ahead;
    const int64_t dx = k.dx;
    const int64_t dy = k.dy;
    // The positions run along a line, so when both ends of the chunk lie inside the source with
    // a column and a row to their right and below, so do all the others: no clamp, no corner.
    const int64_t endX = sx + (n - 1) * dx;
    const int64_t endY = sy + (n - 1) * dy;
    const auto inside = [&](int64_t x, int64_t y) {
        return x >= 0 && y >= 0 && (x >> 24) < lastX && (y >> 24) < lastY;
    };
    if (inside(sx, sy) && inside(endX, endY)) {
        for (int32_t i = 0; i < n; ++i, sx += dx, sy += dy) {
            const std::size_t two = 2 * static_cast<std::size_t>(i);
            const uint32_t* p = in + static_cast<std::size_t>(sy >> 24) * stride +
                                static_cast<std::size_t>(sx >> 24);
            std::memcpy(q.top + two, p, 2 * sizeof(uint32_t));
            std::memcpy(q.bottom + two, p + stride, 2 * sizeof(uint32_t));
            q.fractions[i] =
                static_cast<uint32_t>(((sx >> 16) & 255) | (sy & (int64_t{255} << 16)));
            // The rows below in the band read there soon; fetching it now keeps them from
            // waiting on memory each time they step onto a new source line. An address, not a
            // pointer: a prefetch never faults, and it may fall outside the picture.
            __builtin_prefetch(
                reinterpret_cast<const void*>(reinterpret_cast<std::intptr_t>(p) + ahead));
        }
        q.corners = 0;
        return;
    }
    uint64_t corners = 0;
    for (int32_t i = 0; i < n; ++i, sx += dx, sy += dy) {
        int64_t ix = sx >> 24;
        int64_t iy = sy >> 24;
        if (ix < 0)
            ix = 0;
        if (iy < 0)
            iy = 0;
        const std::size_t two = 2 * static_cast<std::size_t>(i);
        if (ix >= lastX || iy >= lastY) {
            corners |= uint64_t{1} << i;
            q.top[two] = q.top[two + 1] = q.bottom[two] = q.bottom[two + 1] = 0;
            q.fractions[i] = 0;
            continue;
        }
        const uint32_t* p = in + static_cast<std::size_t>(iy) * stride + ix;
        std::memcpy(q.top + two, p, 2 * sizeof(uint32_t));
        std::memcpy(q.bottom + two, p + stride, 2 * sizeof(uint32_t));
        q.fractions[i] = static_cast<uint32_t>(((sx >> 16) & 255) | (sy & (int64_t{255} << 16)));
        __builtin_prefetch(
            reinterpret_cast<const void*>(reinterpret_cast<std::intptr_t>(p) + ahead));
    }
    q.corners = corners;
}

inline uint32_t BlendByte(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t fx,
                          uint32_t fy, int shift)
{
    return RegroupedBlend((p00 >> shift) & 255, (p10 >> shift) & 255, (p01 >> shift) & 255,
                          (p11 >> shift) & 255, fx, fy)
           << shift;
}

// Always a whole chunk (what a short one leaves is not copied out): a loop of a fixed count
// that cannot alias its output is one the compiler vectorises without checks or a scalar tail.
// The fourth byte of a blended pixel is 0.
FOTOCULL_CLONES void Blend(const Quads& __restrict q, uint32_t* __restrict out)
{
    for (int32_t i = 0; i < chunk; ++i) {
        const uint32_t p00 = q.top[2 * i], p10 = q.top[2 * i + 1];
        const uint32_t p01 = q.bottom[2 * i], p11 = q.bottom[2 * i + 1];
        const uint32_t fx = q.fractions[i] & 255, fy = q.fractions[i] >> 16;
        out[i] = BlendByte(p00, p10, p01, p11, fx, fy, 0) |
                 BlendByte(p00, p10, p01, p11, fx, fy, 8) |
                 BlendByte(p00, p10, p01, p11, fx, fy, 16);
    }
}

// Samples on or past the last column or row copy all four bytes of the bottom-right pixel.
void CopyCorners(const Walk& k, const Quads& q, uint32_t* out)
{
    for (uint64_t c = q.corners; c != 0; c &= c - 1)
        out[__builtin_ctzll(c)] = k.bottomRight;
}

// Rows first ... end of the window (x0, y0, width x height) of the full output, into out, which
// holds the window's rows.
void SampleRows(const Walk& k, int32_t x0, int32_t y0, int32_t width, int32_t first, int32_t end,
                uint32_t* out)
{
    Quads q{}; // lanes past a short chunk are blended too, so they hold values
    int64_t startX[band];
    int64_t startY[band];
    for (int32_t b0 = first; b0 < end; b0 += band) {
        const int32_t rows = end - b0 < band ? end - b0 : band;
        for (int32_t r = 0; r < rows; ++r) {
            // The row start of SamplePlain, then x0 of its integer steps at once.
            const long double rx = -k.halfW;
            const long double ry = y0 + b0 + r - k.halfH;
            startX[r] =
                static_cast<int64_t>((rx * k.cosA - ry * k.sinA + k.hw) * FixedOne) + x0 * k.dx;
            startY[r] =
                static_cast<int64_t>((rx * k.sinA + ry * k.cosA + k.hh) * FixedOne) + x0 * k.dy;
        }
        for (int32_t c = 0; c < width; c += chunk) {
            const int32_t n = width - c < chunk ? width - c : chunk;
            for (int32_t r = 0; r < rows; ++r) {
                Gather(k, startX[r] + c * k.dx, startY[r] + c * k.dy, n, q);
                uint32_t* line = out + static_cast<std::size_t>(b0 + r) * width + c;
                // A whole chunk goes straight into the output; a short one through q.out.
                uint32_t* to = n == chunk ? line : q.out;
                Blend(q, to);
                CopyCorners(k, q, to);
                if (to != line)
                    std::memcpy(line, q.out, static_cast<std::size_t>(n) * sizeof(uint32_t));
            }
        }
    }
}

// The window (x0, y0, width x height) of what SamplePlain makes, with the same bytes.
BitmapPtr SampleWindow(const Bitmap& src, const RotationCrop& crop, const Turn& turn, int32_t x0,
                       int32_t y0, int32_t width, int32_t height)
{
    const Walk k = MakeWalk(src, crop, turn);
    auto out = std::make_unique<Bitmap>(width, height, Bitmap::Uninitialised{});
    uint32_t* dst = out->pixels();
    ParallelRows(
        height, [&](int32_t first, int32_t end) { SampleRows(k, x0, y0, width, first, end, dst); });
    return out;
}

} // namespace

bool QuadContains(Vec p, const Quad& q)
{
    int32_t signs[4];
    for (std::size_t i = 0; i < 4; ++i)
        signs[i] = Sign(Cross(p - q[i], q[(i + 1) % 4] - q[i]));
    return signs[0] == signs[1] && signs[1] == signs[2] && signs[2] == signs[3];
}

RotationCrop FindRotationCrop(int32_t width, int32_t height, double angle)
{
    const Turn turn(angle);
    const Vec c1 = FirstCorner(turn, width, height);
    return SearchCrop(c1, SecondCorner(turn, width, height));
}

namespace {

enum class Walker { plain, fast };

// The rotation of b with the automatic crop, then the window that window picks of its output
// (the whole output when it is null); b is released.
BitmapPtr Rotate(BitmapPtr b, double angle, Walker walker, const CropFractions* window)
{
    const Turn turn(angle);
    const Vec c1 = FirstCorner(turn, b->width(), b->height());
    const Tick start = TickNow();
    const RotationCrop crop = SearchCrop(c1, SecondCorner(turn, b->width(), b->height()));
    BitmapPtr out;
    if (crop.winner >= 0) {
        if (walker == Walker::plain) {
            out = SamplePlain(*b, crop, turn);
        } else {
            CropRect r{0, 0, crop.width, crop.height};
            if (window)
                r = CropBounds(crop.width, crop.height, *window);
            out = SampleWindow(*b, crop, turn, r.x, r.y, r.width, r.height);
        }
    }
    ConsoleLine("rotated in " + MsText(start) + " ms");
    // Black: nothing of the picture fits. Any window of one black pixel is that pixel.
    if (!out)
        out = std::make_unique<Bitmap>(1, 1);
    b.reset();
    return out;
}

} // namespace

BitmapPtr RotateBitmap(BitmapPtr b, double angle)
{
    return Rotate(std::move(b), angle, Walker::fast, nullptr);
}

BitmapPtr RotateBitmapPlain(BitmapPtr b, double angle)
{
    return Rotate(std::move(b), angle, Walker::plain, nullptr);
}

BitmapPtr RotateAndCropBitmap(BitmapPtr b, double angle, const CropFractions& crop)
{
    return Rotate(std::move(b), angle, Walker::fast, &crop);
}

BitmapPtr RotateThenCrop(BitmapPtr b, double angle, const std::optional<CropFractions>& crop)
{
    if (angle != 0.0 && crop)
        return RotateAndCropBitmap(std::move(b), angle, *crop);
    if (angle != 0.0)
        b = RotateBitmap(std::move(b), angle);
    if (crop)
        b = CropBitmap(std::move(b), *crop);
    return b;
}
