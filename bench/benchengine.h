// SPDX-License-Identifier: MIT
#pragma once
// A running engine without a window, for the benchmarks that drive its workers.
#include <chrono>
#include <string>

#include <QCoreApplication>

#include "imageprocessor/imageprocessor.h"
#include "imageprocessor/picturecache.h"
#include "imageprocessor/targetsize.h"

// Lets the engine's timer tick until done holds; false after a generous bound.
template <class Done>
bool PumpUntil(Done done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// A fresh engine each time: the process-wide queue, cache and exiting flag start anew.
struct Engine {
    Engine() : ip([this](const std::string&) { ++arrived; })
    {
        exiting = false;
        StoreTargetSize(1200, 900);
        ip.Start();
    }
    ~Engine() { ip.Stop(); }
    int arrived = 0;
    ImageProcessor ip;
};
