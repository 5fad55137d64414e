// SPDX-License-Identifier: MIT
#include <algorithm>
#include <stdexcept>

#include "config.h"
#include "imageprocessor/imageprocessor.h"

// Keeps the previous, current and next pictures in slots 0, 1 and 2 of pics, and a map of
// thumbnails that drops the least recently used. Prepare and GetThumb answer from these and post
// jobs for what is lacking; GotPrepared and GotThumb file the results, which may arrive after the
// selection has changed. Returned bitmaps stay owned by the slots or the map, so a later call that
// replaces or drops an entry frees them.
const Bitmap* ImageProcessor::Prepare(const std::string& prev, const std::string& cur,
                                      const std::string& next)
{
    if (pics[1] && pics[1]->name == cur)
        return pics[1]->bmp.get();
    names = {prev, cur, next};

    std::array<std::unique_ptr<Pic>, 3> moved;
    for (std::size_t i = 0; i < moved.size(); ++i) {
        if (names[i].empty())
            continue;
        // Stepping from a, b, c to b, c, d moves b to slot 0 and c to slot 1, so only d needs
        // rendering.
        for (auto& old : pics) {
            if (old && old->name == names[i]) {
                moved[i] = std::move(old);
                break;
            }
        }
    }
    // What did not move goes now, before anything new is rendered.
    pics = std::move(moved);

    // The workers start on the neighbours while this thread renders the current picture.
    if (!next.empty() && !pics[2])
        PostJob(std::make_unique<JPrepare>(next, TransformationsFor(next)));
    if (!prev.empty() && !pics[0])
        PostJob(std::make_unique<JPrepare>(prev, TransformationsFor(prev)));
    if (!pics[1])
        pics[1] = std::make_unique<Pic>(cur, Render(cur, *TransformationsFor(cur)), 0);
    return pics[1]->bmp.get();
}

void ImageProcessor::GotPrepared(Prepared& m)
{
    // Slot 1 is left out, so a late result cannot free the current bitmap whose pointer Prepare
    // returned.
    for (std::size_t i : {0u, 2u}) {
        if (!m.name.empty() && names[i] == m.name) {
            pics[i] = std::make_unique<Pic>(m.name, std::move(m.bmp), 0);
            return;
        }
    }
    // The selection has moved on, or this path is the current one now (rendered already).
    m.bmp.reset();
}

const Bitmap* ImageProcessor::GetThumb(const std::string& path)
{
    ++thumbClock;
    auto found = thumbs.find(path);
    if (found != thumbs.end()) {
        found->second->stamp = thumbClock;
        return found->second->bmp.get();
    }
    PostJob(std::make_unique<JGetThumb>(path, thumbClock));
    return nullptr;
}

void ImageProcessor::GotThumb(ThumbCreated& m)
{
    // A null bitmap is stored too; GetThumb then returns null without posting another job.
    thumbs[m.name] = std::make_unique<Pic>(m.name, std::move(m.bmp), m.stamp);
    if (thumbs.size() > static_cast<std::size_t>(config::cachedThumbs)) {
        auto oldest =
            std::min_element(thumbs.begin(), thumbs.end(), [](const auto& a, const auto& b) {
                return a.second->stamp < b.second->stamp;
            });
        thumbs.erase(oldest);
    }
    if (thumbReady)
        thumbReady(m.name);
}

void ImageProcessor::PrefetchThumb(const std::string& path)
{
    if (!labourDept)
        throw std::logic_error("PrefetchThumb before Start");
    ++thumbClock;
    // Set before HaveWork goes out, so a worker it wakes can find the job.
    labourDept->SetIdleJob(std::make_unique<JGetThumb>(path, thumbClock));
    for (const mbox::Tid& worker : workers)
        mbox::Send(worker, HaveWork{});
}
