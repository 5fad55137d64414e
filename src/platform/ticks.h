// SPDX-License-Identifier: MIT
#pragma once
// The high-resolution tick counter of the timing lines.
#include <chrono>
#include <string>

using Tick = std::chrono::steady_clock::time_point;

inline Tick TickNow()
{
    return std::chrono::steady_clock::now();
}

// Whole milliseconds since start, truncated.
inline long long MsSince(Tick start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(TickNow() - start).count();
}

inline std::string MsText(Tick start)
{
    return std::to_string(MsSince(start));
}
