// SPDX-License-Identifier: MIT
#include "imageprocessor/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Splits a range of rows into contiguous parts, runs the first on the calling thread and the
// others on threads started for that call. The number of parts follows from the rows and a cap,
// which is one on a thread that opted out, else the set maximum, else the core count up to this
// default.
constexpr int32_t defaultCap = 8;
std::atomic<int32_t> maxThreads{0};
thread_local bool onThisThread = false;

int32_t Cap()
{
    if (onThisThread)
        return 1;
    const int32_t set = maxThreads.load(std::memory_order_relaxed);
    if (set > 0)
        return set;
    const auto cores = static_cast<int32_t>(std::thread::hardware_concurrency());
    // hardware_concurrency may answer 0 when the count is unknown; the clamp makes that 1.
    return std::clamp(cores, 1, defaultCap);
}

} // namespace

void KeepStepsOnThisThread()
{
    onThisThread = true;
}

void SetMaxThreads(int32_t n)
{
    maxThreads.store(std::max(n, 0), std::memory_order_relaxed);
}

int32_t ThreadsFor(int32_t rows, int32_t minRowsPerThread)
{
    if (rows <= 0)
        return 1;
    // With 200 rows and a minimum of 64 this gives 3 parts; 50 rows give 0, raised to 1 below.
    const int32_t byRows = rows / std::max(minRowsPerThread, 1);
    return std::clamp(byRows, 1, Cap());
}

void ParallelRows(int32_t rows, const std::function<void(int32_t, int32_t)>& body,
                  int32_t minRowsPerThread)
{
    const int32_t parts = ThreadsFor(rows, minRowsPerThread);
    if (parts <= 1) {
        if (rows > 0)
            body(0, rows);
        return;
    }
    std::exception_ptr failure;
    std::mutex failureLock;
    auto run = [&](int32_t part) {
        // Neighbouring parts compute their shared border alike, so no row is missed or done twice:
        // 200 rows in 3 parts split at 66 and 133.
        const auto begin = static_cast<int32_t>(static_cast<int64_t>(rows) * part / parts);
        const auto end = static_cast<int32_t>(static_cast<int64_t>(rows) * (part + 1) / parts);
        // An exception leaving a thread's function would end the process, so it is stored for the
        // caller.
        try {
            body(begin, end);
        } catch (...) {
            std::scoped_lock guard(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(parts - 1));
    try {
        for (int32_t part = 1; part < parts; ++part)
            threads.emplace_back(run, part);
    } catch (...) {
        // No thread to spare: the parts not started run here.
        for (auto part = static_cast<int32_t>(threads.size()) + 1; part < parts; ++part)
            run(part);
    }
    run(0);
    for (auto& t : threads)
        t.join();
    // Read without the lock, since every thread has been joined.
    if (failure)
        std::rethrow_exception(failure);
}
