// SPDX-License-Identifier: MIT
#pragma once
// The engine's five tuning constants.
namespace config {
inline constexpr int workerCount = 4;     // worker threads
inline constexpr int cachedPictures = 7;  // decoded pictures in the shared picture cache
inline constexpr int cachedThumbs = 100;  // thumbnails in the engine's thumbnail cache
inline constexpr int queuedThumbJobs = 8; // thumbnail jobs kept waiting
inline constexpr int jpegQuality = 84;    // quality of saved pictures
} // namespace config
