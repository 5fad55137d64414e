// SPDX-License-Identifier: MIT
#include "imageprocessor/rotate.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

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
BitmapPtr Sample(const Bitmap& src, const RotationCrop& crop, const Turn& turn)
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

BitmapPtr RotateBitmap(BitmapPtr b, double angle)
{
    const Turn turn(angle);
    const Vec c1 = FirstCorner(turn, b->width(), b->height());
    const Tick start = TickNow();
    const RotationCrop crop = SearchCrop(c1, SecondCorner(turn, b->width(), b->height()));
    BitmapPtr out;
    if (crop.winner >= 0)
        out = Sample(*b, crop, turn);
    ConsoleLine("rotated in " + MsText(start) + " ms");
    if (!out)
        out = std::make_unique<Bitmap>(1, 1); // black: nothing of the picture fits
    b.reset();
    return out;
}
