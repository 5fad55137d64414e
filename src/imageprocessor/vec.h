// SPDX-License-Identifier: MIT
#pragma once
// A point of two signed 32-bit integers; also the difference of two points.
#include <cstdint>

struct Vec {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Vec&) const = default;
};

// Wrapping 32-bit arithmetic, as the containment test expects.
inline Vec operator-(Vec a, Vec b)
{
    return {static_cast<int32_t>(static_cast<uint32_t>(a.x) - static_cast<uint32_t>(b.x)),
            static_cast<int32_t>(static_cast<uint32_t>(a.y) - static_cast<uint32_t>(b.y))};
}

inline int32_t Cross(Vec a, Vec b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a.x) * static_cast<uint32_t>(b.y) -
                                static_cast<uint32_t>(a.y) * static_cast<uint32_t>(b.x));
}
