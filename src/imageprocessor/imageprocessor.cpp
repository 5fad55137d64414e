// SPDX-License-Identifier: MIT
#include "imageprocessor/imageprocessor.h"

#include <exception>
#include <utility>

#include <QTimer>

#include "config.h"
#include "imageprocessor/datetext.h"
#include "imageprocessor/levels.h"
#include "imageprocessor/resize.h"
#include "imageprocessor/rotate.h"
#include "imageprocessor/targetsize.h"
#include "imageprocessor/turn.h"

// Keeps a list of edits for each path and turns it into the bitmap held by the current slot. An
// edit looks up the Transformations of the current path, changes it and has Render build a fresh
// bitmap, which replaces the slot's. Render keeps one result from before levels and gamma, so that
// a change of those alone skips the geometry steps; SetTargetSize drops it. Without a current
// bitmap, edits change nothing and answer false or null.
ImageProcessor::ImageProcessor(ThumbReady cb)
    : thumbReady(std::move(cb)), writer(std::make_unique<JpegWriter>())
{}

// Here, where QTimer is complete.
ImageProcessor::~ImageProcessor() = default;

// A slot can exist while its bitmap is absent; callers then see no picture at all, so they may
// dereference bmp freely.
Pic* ImageProcessor::Current() const
{
    Pic* cur = pics[1].get();
    return cur && cur->bmp ? cur : nullptr;
}

bool ImageProcessor::SetTargetSize(int32_t width, int32_t height)
{
    if (LoadTargetSize() == Size{width, height})
        return false;
    StoreTargetSize(width, height);
    // The cached render has the old target size, and its key holds only path and geometry, so it
    // would still match after the change.
    levelsState.reset();
    levelsBmp.reset();
    levelsName.clear();
    Pic* cur = Current();
    // The new size is stored even so; false only says that no bitmap was rendered again.
    if (!cur)
        return false;
    const std::string path = cur->name;
    cur->SetBitmap(Render(path, *TransformationsFor(path)));
    return true;
}

bool ImageProcessor::Save(const std::string& outPath, std::string& srcPath)
{
    // Cleared first, so srcPath is non-empty only after the write succeeded.
    srcPath.clear();
    Pic* cur = Current();
    if (!cur)
        return false;
    try {
        writer->Write(*cur->bmp, outPath, config::jpegQuality);
    } catch (const std::exception&) {
        return false;
    }
    srcPath = cur->name;
    return true;
}

const Bitmap* ImageProcessor::CurrentBitmap() const
{
    const Pic* cur = Current();
    return cur ? cur->bmp.get() : nullptr;
}

std::string ImageProcessor::CurrentName() const
{
    const Pic* cur = Current();
    return cur ? cur->name : std::string();
}

bool ImageProcessor::TurnLeft()
{
    return ModifyCurrent([](Transformations& t) { t.Rotate90(1); });
}

bool ImageProcessor::TurnRight()
{
    // Three quarter turns one way equal one the other way.
    return ModifyCurrent([](Transformations& t) { t.Rotate90(3); });
}

bool ImageProcessor::Undo()
{
    Pic* cur = Current();
    if (!cur)
        return false;
    const std::string path = cur->name;
    const auto t = TransformationsFor(path);
    if (!t->Undo())
        return false;
    cur->SetBitmap(Render(path, *t));
    return true;
}

// Unlike Undo, renders again and answers true even when there was nothing to undo.
bool ImageProcessor::UndoAll()
{
    Pic* cur = Current();
    if (!cur)
        return false;
    const std::string path = cur->name;
    const auto t = TransformationsFor(path);
    t->UndoAll();
    cur->SetBitmap(Render(path, *t));
    return true;
}

bool ImageProcessor::RotateBy(double angle)
{
    return ModifyCurrent([angle](Transformations& t) { t.RotateBy(angle); });
}

const Bitmap* ImageProcessor::Crop(double x0, double y0, double x1, double y1)
{
    Pic* cur = Current();
    if (!cur)
        return nullptr;
    const std::string path = cur->name;
    const auto t = TransformationsFor(path);
    t->Crop(x0, y0, x1, y1);
    cur->SetBitmap(Render(path, *t));
    return cur->bmp.get();
}

std::string ImageProcessor::DateOf(const std::string& path)
{
    if (const auto it = dates.find(path); it != dates.end())
        return it->second;
    std::string text = ReadDateText(path);
    // Empty text is kept too, so a file without a date is read only once.
    dates.emplace(path, text);
    return text;
}

bool ImageProcessor::AutoLevels()
{
    return ModifyCurrent([](Transformations& t) { t.AutoLevels(); });
}

bool ImageProcessor::ChangeGamma(double step)
{
    return ModifyCurrent([step](Transformations& t) { t.ChangeGamma(step); });
}

std::shared_ptr<Transformations> ImageProcessor::TransformationsFor(const std::string& path)
{
    // A path seen for the first time gets a null entry here, filled at once, so callers never
    // receive null.
    auto& t = transforms[path];
    if (!t)
        t = std::make_shared<Transformations>();
    return t;
}

BitmapPtr ImageProcessor::Render(const std::string& path, Transformations& t)
{
    const StatePtr s = t.Current();
    const bool levels = s->NeedsLevels();
    BitmapPtr r;
    // Geometry and path must both match; gamma may differ, as the cached pixels predate it.
    if (levels && levelsBmp && path == levelsName && s->SameGeometry(levelsState.get())) {
        // A copy, because ChangeLevels below rewrites its bitmap in place and the cache must stay
        // unlevelled.
        r = CopyBitmap(*levelsBmp);
    } else {
        BitmapPtr b = GetBitmap(path);
        b = ApplyTurns(std::move(b), t);
        // Turns come before the rotation and crop, and the fit to the target size comes last, so
        // it is the cropped part that gets fitted.
        b = RotateThenCrop(std::move(b), s->angle, s->crop);
        r = Resize(std::move(b));
        if (levels) {
            // The key goes first, so an entry left half made by a failed copy is never matched.
            levelsState.reset();
            ReplaceWithCopy(levelsBmp, *r);
            levelsName = path;
            levelsState = std::make_unique<State>(*s, true);
        }
    }
    if (levels)
        ChangeLevels(*r, s->autoLevels, s->gamma);
    return r;
}

BitmapPtr ImageProcessor::ApplyTurns(BitmapPtr b, const Transformations& t)
{
    return TurnBitmap(std::move(b), t.Current()->turns);
}

bool ImageProcessor::ModifyCurrent(const std::function<void(Transformations&)>& edit)
{
    Pic* cur = Current();
    if (!cur)
        return false;
    const std::string path = cur->name;
    const auto t = TransformationsFor(path);
    edit(*t);
    cur->SetBitmap(Render(path, *t));
    return true;
}
