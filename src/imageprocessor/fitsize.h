// SPDX-License-Identifier: MIT
#pragma once
// The fit rule: w0 x h0 fitted into maxW x maxH, keeping the aspect ratio, never enlarging.
#include <cstdint>

struct Size {
    int32_t width;
    int32_t height;
    bool operator==(const Size&) const = default;
};

// w0 > 0, and h0 > 0 whenever the height rule applies. Products are taken in 64 bits so that
// huge pictures cannot overflow; quotients truncate toward zero.
constexpr Size FitSize(int32_t w0, int32_t h0, int32_t maxW, int32_t maxH)
{
    int32_t w = w0 < maxW ? w0 : maxW;
    int32_t h = static_cast<int32_t>(static_cast<int64_t>(w) * h0 / w0);
    if (h > maxH) {
        h = maxH;
        w = static_cast<int32_t>(static_cast<int64_t>(maxH) * w0 / h0);
    }
    return {w, h};
}
