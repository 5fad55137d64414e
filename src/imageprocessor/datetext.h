// SPDX-License-Identifier: MIT
#pragma once
// The date text of a picture file: the first run of at least 19 date characters (digits, blank,
// colon) in its first 2048 bytes, shown as "(2013.05.17 14:23:05)" when it holds 14 digits.
#include <cstdint>
#include <string>
#include <string_view>

bool IsDateChar(uint8_t c);
// The first 19 bytes of the first run of at least 19 date characters, or empty.
std::string FindDate(std::string_view data);
// The formatted date text of the file at path, or empty (also on any error). Reads only
// regular files.
std::string ReadDateText(const std::string& path);
