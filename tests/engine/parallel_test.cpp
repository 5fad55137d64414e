// SPDX-License-Identifier: MIT
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "imageprocessor/parallel.h"

// Checks how ParallelRows cuts a row count into [begin, end) parts, with callbacks that count what
// they were given. ThreadsFor serves as the expected number of parts. The thread limit set by one
// test has to be lifted again, because the last test needs more than one thread.
TEST(ParallelRows, EveryRowRunsOnceWhateverTheSplit)
{
    for (const int32_t rows : {0, 1, 63, 64, 65, 200, 1001, 4000}) {
        std::vector<std::atomic<int>> seen(static_cast<std::size_t>(rows));
        ParallelRows(rows, [&](int32_t begin, int32_t end) {
            for (int32_t y = begin; y < end; ++y)
                ++seen[static_cast<std::size_t>(y)];
        });
        for (int32_t y = 0; y < rows; ++y)
            ASSERT_EQ(seen[static_cast<std::size_t>(y)], 1) << "row " << y << " of " << rows;
    }
}

TEST(ParallelRows, AFailingPartIsRethrownAfterEveryPartEnded)
{
    std::atomic<int> ended{0};
    EXPECT_THROW(ParallelRows(
                     1000,
                     [&](int32_t begin, int32_t) {
                         // Counted before the throw, so the failing part is included in the total
                         // compared with ThreadsFor below.
                         ++ended;
                         if (begin == 0)
                             throw std::runtime_error("part failed");
                     },
                     1),
                 std::runtime_error);
    EXPECT_EQ(ended, ThreadsFor(1000, 1));
}

TEST(ParallelRows, OneThreadRunsOnTheCaller)
{
    SetMaxThreads(1);
    const auto caller = std::this_thread::get_id();
    int parts = 0;
    ParallelRows(5000, [&](int32_t begin, int32_t end) {
        ++parts;
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_EQ(begin, 0);
        EXPECT_EQ(end, 5000);
    });
    SetMaxThreads(0);
    EXPECT_EQ(parts, 1);
    EXPECT_EQ(ThreadsFor(10), 1);
}

TEST(ParallelRows, AThreadThatKeepsItsStepsSplitsNothingAndOthersStillDo)
{
    // The setting is made on a short-lived thread, so the test's own thread can still split
    // afterwards.
    std::thread([] {
        KeepStepsOnThisThread();
        EXPECT_EQ(ThreadsFor(100000), 1);
    }).join();
    // With one core, or 0 for an unknown count, more than one thread cannot be expected.
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(ThreadsFor(100000), 1);
    }
}
