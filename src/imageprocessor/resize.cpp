// SPDX-License-Identifier: MIT
#include "imageprocessor/resize.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imageprocessor/fitsize.h"
#include "imageprocessor/targetsize.h"
#include "platform/console.h"
#include "platform/ticks.h"

namespace {

// Weights are in 1/256 along each axis; long double gives the 64-bit significand the tables are
// defined in, and every conversion to an integer truncates.
struct Span {
    int32_t first; // first source index
    int32_t last;  // last source index
    int32_t wFirst;
    int32_t wLast;
};

int32_t MiddleWeight(long double ratio)
{
    return static_cast<int32_t>(256.0L / ratio + 0.5L);
}

Span SpanOf(int32_t i, long double ratio, int32_t wMid)
{
    const long double a = i * ratio;
    const long double e = (i + 1) * ratio;
    Span s;
    s.first = static_cast<int32_t>(a);
    s.last = static_cast<int32_t>(e);
    const long double f = a - static_cast<int32_t>(a);
    s.wFirst = static_cast<int32_t>((1.0L - f) / ratio * 256.0L + 0.5L);
    int32_t middle = (s.last - s.first - 1) * wMid;
    if (middle > 256) {
        // Above a ratio of 6 the rounded middle weights can sum past 256 and would push the
        // first weight below 0, so the mean wraps. Keep the span's weights a true mean instead:
        // as many whole middle weights as fit, the rest on the next column, which ends the span.
        const int32_t whole = 256 / wMid;
        s.wFirst = 0;
        s.last = s.first + whole + 1;
        s.wLast = 256 - whole * wMid;
        return s;
    }
    if (s.wFirst + middle > 256)
        s.wFirst = 256 - middle;
    s.wLast = 256 - s.wFirst - middle;
    return s;
}

struct ColumnTables {
    std::vector<int32_t> s0, s1, wFirst, wLast;
    int32_t wMid;
};

ColumnTables MakeColumnTables(int32_t nw, long double rx)
{
    ColumnTables t{std::vector<int32_t>(nw), std::vector<int32_t>(nw), std::vector<int32_t>(nw),
                   std::vector<int32_t>(nw), MiddleWeight(rx)};
    for (int32_t x = 0; x < nw; ++x) {
        const Span s = SpanOf(x, rx, t.wMid);
        t.s0[x] = s.first;
        t.s1[x] = s.last;
        t.wFirst[x] = s.wFirst;
        t.wLast[x] = s.wLast;
    }
    // The last column copies its first source column rather than averaging its span.
    t.s1[nw - 1] = t.s0[nw - 1];
    return t;
}

// Blocks of a fixed length let the compiler vectorise without a cost model of its own.
constexpr std::size_t block = 32;

// Adds one source row, weighted w, into the column sums of the output row: every byte of the
// row (the fourth too, to keep the loop plain and vectorised; it is never read back). With weights
// of an output row adding up to 256, a sum stays within 255 * 256 and fits 16 bits.
void AddRow(const uint8_t* __restrict row, uint16_t w, std::size_t n, uint16_t* __restrict acc)
{
    std::size_t i = 0;
    for (; i + block <= n; i += block)
        for (std::size_t j = 0; j < block; ++j)
            acc[i + j] = static_cast<uint16_t>(acc[i + j] + row[i + j] * w);
    for (; i < n; ++i)
        acc[i] = static_cast<uint16_t>(acc[i] + row[i] * w);
}

void SetRow(const uint8_t* __restrict row, uint16_t w, std::size_t n, uint16_t* __restrict acc)
{
    std::size_t i = 0;
    for (; i + block <= n; i += block)
        for (std::size_t j = 0; j < block; ++j)
            acc[i + j] = static_cast<uint16_t>(row[i + j] * w);
    for (; i < n; ++i)
        acc[i] = static_cast<uint16_t>(row[i] * w);
}

// Weighs the column sums across each output column's span. The products reach 255 * 65536 at
// most, and bits 16 to 23 are the weighted mean, truncated.
void WriteRow(const uint16_t* acc, const ColumnTables& t, int32_t nw, uint8_t* dst)
{
    const int32_t* s0 = t.s0.data();
    const int32_t* s1 = t.s1.data();
    const int32_t* wFirst = t.wFirst.data();
    const int32_t* wLast = t.wLast.data();
    const int32_t wMid = t.wMid;
    for (int32_t x = 0; x < nw; ++x, dst += 4) {
        const uint16_t* p = acc + 4 * static_cast<std::size_t>(s0[x]);
        int32_t vb, vg, vr;
        if (s1[x] > s0[x]) {
            const uint16_t* end = acc + 4 * static_cast<std::size_t>(s1[x]);
            int32_t mb = 0, mg = 0, mr = 0;
            // Middle weights of 0 (ratios above 512) would only add long runs of nothing.
            if (wMid > 0)
                for (const uint16_t* q = p + 4; q < end; q += 4) {
                    mb += q[0];
                    mg += q[1];
                    mr += q[2];
                }
            const int32_t wf = wFirst[x], wl = wLast[x];
            vb = p[0] * wf + mb * wMid + end[0] * wl;
            vg = p[1] * wf + mg * wMid + end[1] * wl;
            vr = p[2] * wf + mr * wMid + end[2] * wl;
        } else {
            vb = p[0] * 256;
            vg = p[1] * 256;
            vr = p[2] * 256;
        }
        dst[0] = static_cast<uint8_t>((vb >> 16) & 255);
        dst[1] = static_cast<uint8_t>((vg >> 16) & 255);
        dst[2] = static_cast<uint8_t>((vr >> 16) & 255);
        dst[3] = 0;
    }
}

} // namespace

void AreaAverage(const uint8_t* src, int32_t w0, int32_t h0, Bitmap& out)
{
    const int32_t nw = out.width();
    const int32_t nh = out.height();
    const long double rx = static_cast<long double>(w0) / nw;
    const long double ry = static_cast<long double>(h0) / nh;
    const ColumnTables cols = MakeColumnTables(nw, rx);
    const int32_t wMidY = MiddleWeight(ry);

    // Rows first, then columns: the weights are the same integers either way, so the sums are
    // the same, but the row pass runs over whole source rows in one plain loop.
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(w0);
    std::vector<uint16_t> acc(rowBytes);
    uint8_t* dst = out.bytes();
    for (int32_t y = 0; y < nh; ++y, dst += 4 * static_cast<std::size_t>(nw)) {
        Span r = SpanOf(y, ry, wMidY);
        if (y == nh - 1)
            r.last = r.first;
        const uint8_t* row = src + r.first * rowBytes;
        if (r.last > r.first) {
            SetRow(row, static_cast<uint16_t>(r.wFirst), rowBytes, acc.data());
            if (wMidY > 0)
                for (int32_t k = r.first + 1; k < r.last; ++k)
                    AddRow(src + k * rowBytes, static_cast<uint16_t>(wMidY), rowBytes, acc.data());
            if (r.wLast > 0)
                AddRow(src + r.last * rowBytes, static_cast<uint16_t>(r.wLast), rowBytes,
                       acc.data());
        } else {
            SetRow(row, 256, rowBytes, acc.data());
        }
        WriteRow(acc.data(), cols, nw, dst);
    }
}

BitmapPtr Resize(BitmapPtr b)
{
    const int32_t w0 = b->width();
    const int32_t h0 = b->height();
    const Size target = LoadTargetSize();
    Size n = FitSize(w0, h0, target.width, target.height);
    // A picture far thinner than the target's proportions fits to a side of 0; keep one pixel.
    if (n.width < 1)
        n.width = 1;
    if (n.height < 1)
        n.height = 1;
    if (n.width >= w0 && n.height >= h0)
        return b;

    const Tick start = TickNow();
    auto out = std::make_unique<Bitmap>(n.width, n.height, Bitmap::Uninitialised{});
    AreaAverage(b->bytes(), w0, h0, *out);
    ConsoleLine("resized in " + MsText(start) + " ms");

    b.reset();
    return out;
}
