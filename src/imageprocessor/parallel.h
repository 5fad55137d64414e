// SPDX-License-Identifier: MIT
#pragma once
// Splits the rows 0..rows of one bitmap step over the machine's cores. Each part must write
// only its own rows, so the result is the same as one thread's; the call returns when every
// part is done and rethrows the first exception a part raised.
#include <cstdint>
#include <functional>

// Threads used for rows rows (1 runs body on the calling thread): at most maxThreads, and
// none for fewer than minRowsPerThread rows each.
int32_t ThreadsFor(int32_t rows, int32_t minRowsPerThread = 64);

void ParallelRows(int32_t rows, const std::function<void(int32_t begin, int32_t end)>& body,
                  int32_t minRowsPerThread = 64);

// Caps the threads of every later ParallelRows (1 for the one-thread figures of benchmarks and
// for tests that compare against one thread); 0 restores the default, the machine's cores up
// to 8.
void SetMaxThreads(int32_t n);

// Every later ParallelRows on the calling thread runs on that thread alone.
void KeepStepsOnThisThread();
