// SPDX-License-Identifier: MIT
#include "imageprocessor/resize.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "imageprocessor/fitsize.h"
#include "imageprocessor/simd.h"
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

// One output column: where its span starts and how many middle source columns follow, and the
// weights of its first and last source column, four times each to multiply a pixel's column sums.
struct Column {
    uint32_t first;  // index of the first source column's sums: 4 per source column
    uint32_t middle; // source columns strictly between the first and the last
    uint32_t weights[8];
};

// Every column but the last; that one copies its first source column and is kept apart.
struct ColumnTables {
    std::vector<Column> columns;
    uint32_t lastFirst; // the last column's first source column's sums
    uint32_t wMid;
};

ColumnTables MakeColumnTables(int32_t nw, long double rx)
{
    const int32_t wMid = MiddleWeight(rx);
    ColumnTables t{std::vector<Column>(static_cast<std::size_t>(nw) - 1), 0,
                   static_cast<uint32_t>(wMid)};
    for (int32_t x = 0; x + 1 < nw; ++x) {
        const Span s = SpanOf(x, rx, wMid);
        Column& c = t.columns[x];
        c.first = 4 * static_cast<uint32_t>(s.first);
        c.middle = static_cast<uint32_t>(s.last - s.first - 1);
        for (int i = 0; i < 4; ++i) {
            c.weights[i] = static_cast<uint32_t>(s.wFirst);
            c.weights[4 + i] = static_cast<uint32_t>(s.wLast);
        }
    }
    t.lastFirst = 4 * static_cast<uint32_t>(SpanOf(nw - 1, rx, wMid).first);
    return t;
}

// Weights are never negative and each axis adds up to 256, so every partial sum along a column
// stays within 255 * 256 and fits 16 bits, and every whole sum within 255 * 65536. Integer sums
// in any order are then the same: the fast paths below regroup them freely.

// Wide vectors pass only between always-inlined helpers, so how a call would return one does not
// matter. (The compiler reports it at the end of the file, so the pragma stays in force.)
#pragma GCC diagnostic ignored "-Wpsabi"

using U8x16 = uint8_t __attribute__((vector_size(16)));
using U16x16 = uint16_t __attribute__((vector_size(32)));
using U16x8 = uint16_t __attribute__((vector_size(16)));
using U16x4 = uint16_t __attribute__((vector_size(8)));
using U32x8 = uint32_t __attribute__((vector_size(32)));
using U32x4 = uint32_t __attribute__((vector_size(16)));

struct RowTap {
    const uint8_t* row;
    uint16_t weight;
};

// Zero extension written as an interleave with zeros, which the compiler turns into one widening
// load; the vectors are read in memory order, so this holds on little-endian machines only.
static_assert(std::endian::native == std::endian::little);

[[gnu::always_inline]] inline U16x16 WidenBytes(const uint8_t* p)
{
    U8x16 b;
    std::memcpy(&b, p, sizeof b);
    return reinterpret_cast<U16x16>(
        __builtin_shufflevector(b, U8x16{}, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23,
                                8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
}

// Two pixels' column sums.
[[gnu::always_inline]] inline U32x8 WidenPair(const uint16_t* p)
{
    U16x8 v;
    std::memcpy(&v, p, sizeof v);
    return reinterpret_cast<U32x8>(
        __builtin_shufflevector(v, U16x8{}, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
}

// All four bytes of a pixel's column sums at once; the fourth is weighed too and dropped.
[[gnu::always_inline]] inline U32x4 Widen(const uint16_t* p)
{
    U16x4 v;
    std::memcpy(&v, p, sizeof v);
    return reinterpret_cast<U32x4>(__builtin_shufflevector(v, U16x4{}, 0, 4, 1, 5, 2, 6, 3, 7));
}

// The rows of one output row's span: those that share the middle weight are summed before
// they are weighed, the first and last keep their own weights when theirs differ.
struct SpanRows {
    std::vector<const uint8_t*> equal;
    uint16_t weight;
    RowTap own[2];
    int owned;
};

// Up to eight rows of one weight and two of their own in one pass, so a column sum goes to memory
// once for all of them.
template <int E, int K, bool Add>
[[gnu::always_inline]] inline void SumRows(const uint8_t* const* equal, uint16_t we,
                                           const RowTap* own, std::size_t n,
                                           uint16_t* __restrict acc)
{
    const uint8_t* e[E > 0 ? E : 1];
    for (int t = 0; t < E; ++t)
        e[t] = equal[t];
    const uint8_t* o[K > 0 ? K : 1];
    uint16_t w[K > 0 ? K : 1];
    for (int t = 0; t < K; ++t) {
        o[t] = own[t].row;
        w[t] = own[t].weight;
    }
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        U16x16 s{};
        if (Add)
            std::memcpy(&s, acc + i, sizeof s);
        if (E > 0) {
            U16x16 m = WidenBytes(e[0] + i);
#pragma GCC unroll 8
            for (int t = 1; t < E; ++t)
                m += WidenBytes(e[t] + i);
            s += m * we;
        }
#pragma GCC unroll 2
        for (int t = 0; t < K; ++t)
            s += WidenBytes(o[t] + i) * w[t];
        std::memcpy(acc + i, &s, sizeof s);
    }
    for (; i < n; ++i) {
        uint16_t m = 0;
        for (int t = 0; t < E; ++t)
            m = static_cast<uint16_t>(m + e[t][i]);
        uint16_t s = static_cast<uint16_t>((Add ? acc[i] : 0) + m * we);
        for (int t = 0; t < K; ++t)
            s = static_cast<uint16_t>(s + o[t][i] * w[t]);
        acc[i] = s;
    }
}

// The weighted column sums of the n bytes of the output row's source rows, into acc.
FOTOCULL_CLONES
void SumSpanRows(const SpanRows& r, std::size_t n, uint16_t* acc)
{
    const uint8_t* const* e = r.equal.data();
    const std::size_t count = r.equal.size();
    const std::size_t first = std::min<std::size_t>(count, 8);
    switch (first * 3 + static_cast<std::size_t>(r.owned)) {
#define FOTOCULL_FIRST_PASS(E)                                                                     \
    case E * 3:                                                                                    \
        SumRows<E, 0, false>(e, r.weight, r.own, n, acc);                                          \
        break;                                                                                     \
    case E * 3 + 1:                                                                                \
        SumRows<E, 1, false>(e, r.weight, r.own, n, acc);                                          \
        break;                                                                                     \
    case E * 3 + 2:                                                                                \
        SumRows<E, 2, false>(e, r.weight, r.own, n, acc);                                          \
        break;
        FOTOCULL_FIRST_PASS(0)
        FOTOCULL_FIRST_PASS(1)
        FOTOCULL_FIRST_PASS(2)
        FOTOCULL_FIRST_PASS(3)
        FOTOCULL_FIRST_PASS(4)
        FOTOCULL_FIRST_PASS(5)
        FOTOCULL_FIRST_PASS(6)
        FOTOCULL_FIRST_PASS(7)
        FOTOCULL_FIRST_PASS(8)
#undef FOTOCULL_FIRST_PASS
    }
    // Long spans (thumbnails) add the rest of their rows eight at a time.
    for (std::size_t t = first; t < count; t += 8) {
        switch (std::min<std::size_t>(count - t, 8)) {
#define FOTOCULL_NEXT_PASS(E)                                                                      \
    case E:                                                                                        \
        SumRows<E, 0, true>(e + t, r.weight, r.own, n, acc);                                       \
        break;
            FOTOCULL_NEXT_PASS(1)
            FOTOCULL_NEXT_PASS(2)
            FOTOCULL_NEXT_PASS(3)
            FOTOCULL_NEXT_PASS(4)
            FOTOCULL_NEXT_PASS(5)
            FOTOCULL_NEXT_PASS(6)
            FOTOCULL_NEXT_PASS(7)
            FOTOCULL_NEXT_PASS(8)
#undef FOTOCULL_NEXT_PASS
        }
    }
}

// Bits 16 to 23 of blue, green and red into the low three bytes. A sum stays below 2^24, so its
// top byte, taken for the fourth, is 0.
[[gnu::always_inline]] inline void StorePixel(U32x4 v, uint32_t* dst)
{
    const U8x16 bytes = __builtin_shufflevector(reinterpret_cast<U8x16>(v), U8x16{}, 2, 6, 10, 3, 0,
                                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    std::memcpy(dst, &bytes, 4);
}

// Weighs the column sums across each output column's span. The products reach 255 * 65536 at
// most, and bits 16 to 23 are the weighted mean, truncated. The first and last source column
// of a span are weighed together, the middle ones two at a time.
FOTOCULL_CLONES
void WriteColumns(const uint16_t* acc, const ColumnTables& t, uint32_t* dst)
{
    const uint32_t wMid = t.wMid;
    for (const Column& c : t.columns) {
        const uint16_t* p = acc + c.first;
        const U32x4 first = Widen(p);
        const U32x4 last = Widen(p + 4 * (c.middle + 1));
        U32x8 ends = __builtin_shufflevector(first, last, 0, 1, 2, 3, 4, 5, 6, 7);
        U32x8 w;
        std::memcpy(&w, c.weights, sizeof w);
        U32x8 sum = ends * w;
        // Middle weights of 0 (ratios above 512) would only add long runs of nothing.
        if (wMid > 0) {
            const uint16_t* q = p + 4;
            U32x8 pairs{};
            for (uint32_t k = c.middle / 2; k > 0; --k, q += 8)
                pairs += WidenPair(q);
            if (c.middle & 1)
                pairs += __builtin_shufflevector(Widen(q), U32x4{}, 0, 1, 2, 3, 4, 5, 6, 7);
            sum += pairs * wMid;
        }
        const U32x4 v =
            U32x4{sum[0], sum[1], sum[2], sum[3]} + U32x4{sum[4], sum[5], sum[6], sum[7]};
        StorePixel(v, dst++);
    }
    StorePixel(Widen(acc + t.lastFirst) * 256u, dst);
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

    // Rows first, then columns, one output row at a time: the source is read once, in order, the
    // rows of a span abreast, and the row of column sums is weighed across while it is in cache.
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(w0);
    std::vector<uint16_t> acc(rowBytes);
    SpanRows rows{{}, static_cast<uint16_t>(wMidY), {}, 0};
    uint32_t* dst = out.pixels();
    for (int32_t y = 0; y < nh; ++y, dst += nw) {
        Span r = SpanOf(y, ry, wMidY);
        if (y == nh - 1)
            r.last = r.first;
        // Rows of weight 0 add nothing and are not read.
        rows.equal.clear();
        rows.owned = 0;
        const auto take = [&](int32_t k, int32_t w) {
            if (w == 0)
                return;
            if (w == wMidY)
                rows.equal.push_back(src + k * rowBytes);
            else
                rows.own[rows.owned++] = {src + k * rowBytes, static_cast<uint16_t>(w)};
        };
        if (r.last > r.first) {
            take(r.first, r.wFirst);
            if (wMidY > 0)
                for (int32_t k = r.first + 1; k < r.last; ++k)
                    take(k, wMidY);
            take(r.last, r.wLast);
        } else {
            take(r.first, 256);
        }
        SumSpanRows(rows, rowBytes, acc.data());
        WriteColumns(acc.data(), cols, dst);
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
    // Read through const: b may share a decoded picture's pixels, which a write access would copy.
    AreaAverage(std::as_const(*b).bytes(), w0, h0, *out);
    ConsoleLine("resized in " + MsText(start) + " ms");

    b.reset();
    return out;
}
