// SPDX-License-Identifier: MIT
#pragma once
// The messages between the window's thread and the workers. A bitmap changes owner with its
// message: the sender keeps no reference to it.
#include <cstdint>
#include <string>

#include "imageprocessor/bitmap.h"

struct HaveWork {};
struct Exit {};

struct ThumbCreated {
    std::string name;
    BitmapPtr bmp;
    int32_t stamp = 0;
};

struct Prepared {
    std::string name;
    BitmapPtr bmp;
};
