// SPDX-License-Identifier: MIT
#include "imageprocessor/targetsize.h"

#include <atomic>

namespace {
// Keeps width and height in one 64-bit atomic, width in the high half, so a single load or store
// moves both.
constexpr uint64_t Pack(int32_t w, int32_t h)
{
    // Going through uint32_t keeps a negative height from sign-extending over the width.
    return (static_cast<uint64_t>(static_cast<uint32_t>(w)) << 32) | static_cast<uint32_t>(h);
}
std::atomic<uint64_t> targetSize{Pack(1200, 900)};
} // namespace

Size LoadTargetSize()
{
    const uint64_t v = targetSize.load(std::memory_order_acquire);
    return {static_cast<int32_t>(static_cast<uint32_t>(v >> 32)),
            static_cast<int32_t>(static_cast<uint32_t>(v))};
}

void StoreTargetSize(int32_t width, int32_t height)
{
    targetSize.store(Pack(width, height), std::memory_order_release);
}
