// SPDX-License-Identifier: MIT
#include "platform/console.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {

// Writes lines to the standard streams and, while a recorder lives, copies those for standard
// output into a shared list. Writers and recorder methods take the same mutex, so the list is
// never created, read or freed in the middle of a write.
std::mutex& ConsoleLock()
{
    static std::mutex lock;
    return lock;
}

// Guarded by ConsoleLock(); null while no recorder lives.
std::vector<std::string>* recorded = nullptr;

void WriteLine(std::FILE* stream, std::string_view line, bool record)
{
    std::scoped_lock guard(ConsoleLock());
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    if (record && recorded != nullptr)
        recorded->emplace_back(line);
}

} // namespace

void ConsoleLine(std::string_view line)
{
    WriteLine(stdout, line, true);
}

void ConsoleErrorLine(std::string_view line)
{
    WriteLine(stderr, line, false);
}

ConsoleRecorder::ConsoleRecorder()
{
    std::scoped_lock guard(ConsoleLock());
    recorded = new std::vector<std::string>();
}

ConsoleRecorder::~ConsoleRecorder()
{
    std::scoped_lock guard(ConsoleLock());
    delete recorded;
    recorded = nullptr;
}

// Returns a copy, so the caller can go through it after the lock is released while other threads
// keep recording.
std::vector<std::string> ConsoleRecorder::Lines() const
{
    std::scoped_lock guard(ConsoleLock());
    return *recorded;
}

std::size_t ConsoleRecorder::Count(std::string_view exactLine) const
{
    std::scoped_lock guard(ConsoleLock());
    // Recorded lines are stored without the newline that WriteLine adds, so exactLine must not end
    // in one.
    return std::count(recorded->begin(), recorded->end(), exactLine);
}

std::size_t ConsoleRecorder::CountStartingWith(std::string_view prefix) const
{
    std::scoped_lock guard(ConsoleLock());
    return std::count_if(recorded->begin(), recorded->end(),
                         [&](const std::string& l) { return l.starts_with(prefix); });
}

void ConsoleRecorder::Clear()
{
    std::scoped_lock guard(ConsoleLock());
    recorded->clear();
}
