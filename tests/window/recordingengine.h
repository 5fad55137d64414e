// SPDX-License-Identifier: MIT
#pragma once
// An engine stand-in for window tests: it records what the window asks of it and answers from
// what the test put in. Saving writes a small file, so a name that cannot be opened for writing
// (a folder, an empty name) fails as it would for the real engine.
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "imageprocessor/imageprocessor.h"
#include "testsupport.h"

struct PrepareCall {
    std::string previous, current, next;
    bool operator==(const PrepareCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const PrepareCall& c)
{
    return os << "Prepare(\"" << c.previous << "\", \"" << c.current << "\", \"" << c.next << "\")";
}

class RecordingEngine : public ImageProcessor {
public:
    RecordingEngine() : ImageProcessor(nullptr) {}

    int starts = 0;
    std::function<void()> onStart; // runs inside Start
    std::vector<PrepareCall> prepares;
    std::vector<std::string> prefetches;
    std::vector<std::string> dateAsks;
    std::map<std::string, std::string> dateTexts; // DateOf's answers; "" for the rest
    std::map<std::string, BitmapPtr> thumbFor;    // GetThumb's answers; none for the rest
    int thumbAsks = 0;
    BitmapPtr current; // CurrentBitmap
    std::string currentName;
    std::vector<std::string> saves;
    bool saveThrows = false;

    void Start() override
    {
        ++starts;
        if (onStart)
            onStart();
    }

    const Bitmap* Prepare(const std::string& prev, const std::string& cur,
                          const std::string& next) override
    {
        prepares.push_back({prev, cur, next});
        current = FilledBitmap(40, 30, 0x00808080);
        currentName = cur;
        return current.get();
    }

    std::string DateOf(const std::string& path) override
    {
        dateAsks.push_back(path);
        const auto it = dateTexts.find(path);
        return it == dateTexts.end() ? std::string() : it->second;
    }

    const Bitmap* GetThumb(const std::string& path) override
    {
        ++thumbAsks;
        const auto it = thumbFor.find(path);
        return it == thumbFor.end() ? nullptr : it->second.get();
    }

    void PrefetchThumb(const std::string& path) override { prefetches.push_back(path); }

    const Bitmap* CurrentBitmap() const override { return current.get(); }
    std::string CurrentName() const override { return currentName; }

    bool Save(const std::string& outPath, std::string& srcPath) override
    {
        saves.push_back(outPath);
        if (saveThrows)
            throw std::runtime_error("disk on fire");
        std::FILE* f = std::fopen(outPath.c_str(), "wb");
        if (f == nullptr)
            return false;
        std::fputs("jpeg", f);
        std::fclose(f);
        srcPath = currentName;
        return true;
    }
};
