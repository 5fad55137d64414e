// SPDX-License-Identifier: MIT
#include "imageprocessor/levels.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/ticks.h"

namespace {

struct Range {
    int lo;
    int hi;
};

// One range over blue, green and red together, so the stretch keeps the colour balance.
Range ColourRange(const uint8_t* bytes, std::size_t count)
{
    int lo = 255;
    int hi = 0;
    for (std::size_t i = 0; i < count; i += 4)
        for (std::size_t c = 0; c < 3; ++c) {
            const int v = bytes[i + c];
            if (v < lo)
                lo = v;
            if (v > hi)
                hi = v;
        }
    return {lo, hi};
}

// The stretch of the given range (none when absent) followed by the gamma curve (none when
// absent), so that every colour byte costs one lookup whatever applies.
std::array<uint8_t, 256> LevelsGammaTable(std::optional<Range> stretch, std::optional<double> gamma)
{
    std::array<int, 256> levels;
    for (int i = 0; i < 256; ++i)
        levels[i] = i;
    if (stretch) {
        const auto [lo, hi] = *stretch;
        if (hi > lo && !(lo == 0 && hi == 255))
            for (int i = lo; i <= hi; ++i)
                levels[i] = (i - lo) * 255 / (hi - lo);
    }

    std::array<int, 256> curve;
    for (int i = 0; i < 256; ++i)
        curve[i] = i;
    if (gamma) {
        const double e = 1.0 / *gamma;
        for (int i = 0; i < 256; ++i) {
            const double x = i / 255.0;
            double v = static_cast<double>(
                std::pow(static_cast<long double>(x), static_cast<long double>(e)) * 255.0L);
            // Only a gamma the edit model never makes (0 or less, NaN) gets here out of range.
            if (!(v > 0.0))
                v = 0.0;
            if (v > 255.0)
                v = 255.0;
            curve[i] = static_cast<int>(v);
        }
    }

    std::array<uint8_t, 256> table;
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(curve[levels[i]]);
    return table;
}

} // namespace

bool ChangeLevels(Bitmap& b, bool autoLevels, double gamma)
{
    const bool g = std::fabs(gamma - 1.0) > 0.001;
    if (!autoLevels && !g)
        return false;

    // %g as in the C locale, whatever locale the toolkit switched the process to.
    char gammaText[32];
    char* gammaEnd =
        std::to_chars(gammaText, gammaText + sizeof gammaText, gamma, std::chars_format::general, 6)
            .ptr;
    ConsoleLine(std::string("ChangeLevels ") + (autoLevels ? "true" : "false") + " " +
                std::string(gammaText, gammaEnd));
    const Tick start = TickNow();

    // Works in the bitmap's own buffer: nothing from here to the closing line can throw.
    uint8_t* bytes = b.bytes();
    const std::size_t count = b.byteCount();
    const auto table = LevelsGammaTable(autoLevels ? std::optional<Range>(ColourRange(bytes, count))
                                                   : std::nullopt,
                                        g ? std::optional<double>(gamma) : std::nullopt);
    for (std::size_t i = 0; i < count; i += 4) {
        bytes[i] = table[bytes[i]];
        bytes[i + 1] = table[bytes[i + 1]];
        bytes[i + 2] = table[bytes[i + 2]];
    }

    ConsoleLine("ChangeLevels finished in " + MsText(start) + " ms");
    return true;
}
