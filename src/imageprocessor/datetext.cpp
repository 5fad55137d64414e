// SPDX-License-Identifier: MIT
#include "imageprocessor/datetext.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Finds a date in the raw head of a file without parsing the picture format. ReadDateText gets the
// bytes from ReadHead, lets FindDate pick a candidate, then checks and reshapes it. Failure at any
// stage ends in the same empty string.
constexpr std::size_t dateLength = 19;
constexpr std::size_t bytesRead = 2048;

// The first bytesRead bytes of a regular file, or nothing. O_NONBLOCK lets a FIFO or device
// named like a picture be opened without waiting for a writer; fstat then turns it away.
bool ReadHead(const std::string& path, std::string& head)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    head.assign(bytesRead, '\0');
    std::size_t got = 0;
    // A read may return fewer bytes than asked, so the loop goes on until the buffer is full or
    // the file ends; an interrupted read is retried.
    while (ok && got < bytesRead) {
        const ssize_t n = ::read(fd, head.data() + got, bytesRead - got);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n == 0)
            break;
        else if (errno != EINTR)
            ok = false;
    }
    ::close(fd);
    head.resize(got);
    return ok;
}
} // namespace

bool IsDateChar(uint8_t c)
{
    return (c >= '0' && c <= '9') || c == ' ' || c == ':';
}

std::string FindDate(std::string_view data)
{
    const auto isDate = [](char c) { return IsDateChar(static_cast<uint8_t>(c)); };
    auto i = data.begin();
    while (true) {
        i = std::find_if(i, data.end(), isDate);
        if (i == data.end())
            return {};
        const auto j = std::find_if_not(i, data.end(), isDate);
        if (j - i >= static_cast<std::ptrdiff_t>(dateLength))
            return std::string(i, i + dateLength);
        // A run that is too short is skipped whole, since no part of it could be long enough.
        i = j;
    }
}

std::string ReadDateText(const std::string& path)
{
    try {
        std::string head;
        if (!ReadHead(path, head))
            return {};
        std::string s = FindDate(head);
        // An empty candidate has 0 digits and leaves here, so the writes to s[4] and s[7] always
        // have 19 characters to work on.
        if (std::count_if(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) != 14)
            return {};
        // "2013:05:17 14:23:05" becomes "2013.05.17 14:23:05"; the colons of the time stay.
        s[4] = '.';
        s[7] = '.';
        return "(" + s + ")";
    } catch (...) {
        return {};
    }
}
