// SPDX-License-Identifier: MIT
#pragma once
// Whole diagnostic lines on standard output (or standard error) from any thread: each line is
// written and flushed under one leaf lock, so lines of two threads never interleave.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

void ConsoleLine(std::string_view line);
void ConsoleErrorLine(std::string_view line);

// While one lives, every line written to standard output is also kept here. For tests: lines
// still reach standard output.
class ConsoleRecorder {
public:
    ConsoleRecorder();
    ~ConsoleRecorder();
    ConsoleRecorder(const ConsoleRecorder&) = delete;
    ConsoleRecorder& operator=(const ConsoleRecorder&) = delete;

    std::vector<std::string> Lines() const;
    std::size_t Count(std::string_view exactLine) const;
    std::size_t CountStartingWith(std::string_view prefix) const;
    void Clear();
};
