// SPDX-License-Identifier: MIT
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include "imageprocessor/bitmap.h"
#include "imageprocessor/imageprocessor.h"
#include "imageprocessor/levels.h"
#include "imageprocessor/picturecache.h"
#include "imageprocessor/targetsize.h"
#include "imageprocessor/turn.h"
#include "platform/console.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace {

// Mid-range values, so automatic levels and gamma change every picture.
QRgb Pattern(int x, int y)
{
    // Red runs from 60 to 177, green from 70 to 175 and blue from 90 to 189, so no channel touches
    // 0 or 255. Red follows x and green follows y, so a turned or mirrored picture differs from
    // the plain one.
    return qRgb(60 + (x * 3) % 120, 70 + (y * 5) % 110, 90 + ((x + y) * 7) % 100);
}

std::string WritePicture(const TempDir& dir, const std::string& name, int width, int height,
                         const std::function<QRgb(int, int)>& pixel = Pattern)
{
    // PNG keeps the pixels exactly, so renders can be compared bit by bit. The check is an EXPECT
    // because ASSERT macros do not compile in a function that returns a value; a failed save is
    // reported and the test goes on.
    const QImage img = MakeImage(width, height, pixel);
    const std::string path = dir.file(name);
    EXPECT_TRUE(img.save(QString::fromStdString(path), "PNG"));
    return path;
}

// Gives each test its own folder, engine and console recorder. The stored target size and
// pictureCache live outside the fixture, so they are set anew before each test and the size is put
// back afterwards.
class Engine : public testing::Test {
protected:
    void SetUp() override
    {
        StoreTargetSize(1200, 900);
        pictureCache = std::make_unique<PictureCache>();
    }
    void TearDown() override { StoreTargetSize(1200, 900); }

    // Makes path the current picture, rendered through its history as a prepare would.
    void Show(const std::string& path)
    {
        // Slot 1 holds the current picture, slots 0 and 2 its neighbours. Rendering uses the
        // target size in force, so a test that wants another size must store it before calling
        // Show.
        engine.pics[1] = std::make_unique<Pic>(path, engine.Render(path, *History(path)), 0);
    }
    std::shared_ptr<Transformations> History(const std::string& path)
    {
        // Asking twice for one path answers the same shared object, so edits made through the
        // engine show up here. A history without edits has depth 1.
        return engine.TransformationsFor(path);
    }
    StatePtr Top(const std::string& path) { return History(path)->Current(); }
    // Only the cache can render path from now on: the file and its decoded picture are gone.
    void LoseSource(const std::string& path)
    {
        fs::remove(path);
        pictureCache = std::make_unique<PictureCache>();
    }
    // A render from the source writes one such line and a render from the levels cache none. The
    // count covers what was recorded since the last console.Clear().
    std::size_t Resizes() const { return console.CountStartingWith("resized in"); }

    // Members are destroyed in reverse order, so dir outlives the engine whose pictures are named
    // by paths in it.
    TempDir dir;
    ImageProcessor engine{nullptr};
    ConsoleRecorder console;
};

} // namespace

TEST_F(Engine, WithoutACurrentPictureEveryCommandAnswersNothingAndKeepsNoHistory)
{
    // The empty slot has to come first: the second round fills pics[1] with a Pic that has a name
    // but no bitmap, and nothing clears it again.
    for (const bool emptySlot : {true, false}) {
        SCOPED_TRACE(emptySlot ? "no slot" : "a slot without a bitmap");
        if (!emptySlot)
            engine.pics[1] = std::make_unique<Pic>(dir.file("a.png"), nullptr, 0);
        EXPECT_FALSE(engine.TurnLeft());
        EXPECT_FALSE(engine.TurnRight());
        EXPECT_FALSE(engine.RotateBy(0.1));
        EXPECT_FALSE(engine.AutoLevels());
        EXPECT_FALSE(engine.ChangeGamma(0.0625));
        EXPECT_FALSE(engine.Undo());
        EXPECT_FALSE(engine.UndoAll());
        EXPECT_EQ(engine.Crop(0.1, 0.1, 0.9, 0.9), nullptr);
        EXPECT_EQ(engine.CurrentBitmap(), nullptr);
        // In the second round the Pic was made with the path of a.png, yet without a bitmap its
        // name is not reported.
        EXPECT_EQ(engine.CurrentName(), "");
        // Starting from a stale value shows that a failed Save clears src instead of leaving it
        // alone.
        std::string src = "stale";
        EXPECT_FALSE(engine.Save(dir.file("out.jpg"), src));
        EXPECT_EQ(src, "");
        // The commands must find out that there is no picture before they ask for a history, or an
        // entry would be left behind here.
        EXPECT_TRUE(engine.transforms.empty());
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

TEST_F(Engine, TheSizeInForceChangesNothing)
{
    const std::string path = WritePicture(dir, "a.png", 40, 30);
    Show(path);
    const Bitmap* before = engine.CurrentBitmap();
    // Drops what Show wrote, so that the empty list below speaks for SetTargetSize alone. The
    // unchanged bitmap address shows that nothing was rendered.
    console.Clear();
    EXPECT_FALSE(engine.SetTargetSize(1200, 900));
    EXPECT_EQ(engine.CurrentBitmap(), before);
    EXPECT_TRUE(console.Lines().empty());
}

TEST_F(Engine, ANewSizeWithoutAPictureIsKeptForTheNextRender)
{
    const std::string path = WritePicture(dir, "a.png", 400, 300);
    // The answer is false because nothing was rendered, although the size is stored.
    EXPECT_FALSE(engine.SetTargetSize(200, 100));
    EXPECT_EQ(LoadTargetSize(), (Size{200, 100}));
    Show(path);
    // The tighter side decides: 200/400 is 0.5 and 100/300 is 0.333, so 400 x 300 shrinks by a
    // third to 133 x 100.
    EXPECT_EQ(engine.CurrentBitmap()->width(), 133);
    EXPECT_EQ(engine.CurrentBitmap()->height(), 100);
}

TEST_F(Engine, ANewSizeRendersTheCurrentPictureFromItsSourceAndKeepsTheNeighbours)
{
    const std::string path = WritePicture(dir, "a.png", 400, 300);
    StoreTargetSize(200, 150);
    Show(path);
    // Fills the levels cache with a 200 pixel wide entry, which must not serve the 100 x 100
    // render below.
    ASSERT_TRUE(engine.AutoLevels());
    ASSERT_EQ(engine.levelsBmp->width(), 200);
    engine.pics[0] = std::make_unique<Pic>(dir.file("prev.png"), SolidBitmap(200, 150), 0);
    engine.pics[2] = std::make_unique<Pic>(dir.file("next.png"), SolidBitmap(150, 200), 0);
    console.Clear();

    EXPECT_TRUE(engine.SetTargetSize(100, 100));
    // One resize means the picture was rendered from its source, once, and the neighbours not at
    // all. 400 x 300 fits 100 x 100 at a scale of 0.25, giving 100 x 75.
    EXPECT_EQ(Resizes(), 1u);
    EXPECT_EQ(engine.CurrentBitmap()->width(), 100);
    EXPECT_EQ(engine.CurrentBitmap()->height(), 75);
    ASSERT_TRUE(engine.levelsBmp);
    EXPECT_EQ(engine.levelsBmp->width(), 100);
    EXPECT_EQ(engine.levelsName, path);
    EXPECT_EQ(engine.pics[0]->bmp->width(), 200);
    EXPECT_EQ(engine.pics[2]->bmp->height(), 200);
    // Depth 2 is the unedited state plus the levels step; a change of size is no edit.
    EXPECT_EQ(History(path)->Depth(), 2u);
}

TEST_F(Engine, LevelsAndGammaStepsOfOneFileRenderFromTheCache)
{
    const std::string path = WritePicture(dir, "a.png", 400, 300);
    StoreTargetSize(200, 150);
    Show(path);
    console.Clear();
    ASSERT_TRUE(engine.AutoLevels());
    // The plain render made by Show left no entry to use, so the first levels step still goes to
    // the source and fills the cache.
    EXPECT_EQ(Resizes(), 1u);
    EXPECT_EQ(engine.levelsName, path);
    const BitmapPtr levelled = CopyBitmap(*engine.CurrentBitmap());
    LoseSource(path);
    console.Clear();

    // Levels are already on, so the history stays at depth 2, but the answer is true because the
    // picture is rendered again. With the source gone, matching pixels can only come from the
    // cache.
    EXPECT_TRUE(engine.AutoLevels());
    EXPECT_EQ(History(path)->Depth(), 2u);
    EXPECT_TRUE(SameBitmap(*engine.CurrentBitmap(), *levelled));

    EXPECT_TRUE(engine.ChangeGamma(0.0625));
    EXPECT_EQ(History(path)->Depth(), 3u);
    // The entry holds the pixels before levels and gamma. Applying both to a copy, with gamma 1 +
    // 0.0625, must therefore give what the engine shows.
    BitmapPtr expected = CopyBitmap(*engine.levelsBmp);
    ChangeLevels(*expected, true, 1.0625);
    EXPECT_TRUE(SameBitmap(*engine.CurrentBitmap(), *expected));
    EXPECT_EQ(Resizes(), 0u);
}

TEST_F(Engine, AGammaStepBelowTheLimitRendersAgainWithoutAnEdit)
{
    const std::string path = WritePicture(dir, "a.png", 40, 30);
    Show(path);
    // Gamma starts at 1, and 15 steps of 1/16 leave 1 - 0.9375 = 0.0625, exact in binary. One more
    // step would reach 0, so it is not recorded: the depth stays at 1 + 15 = 16.
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(engine.ChangeGamma(-0.0625));
    ASSERT_DOUBLE_EQ(Top(path)->gamma, 0.0625);
    const Bitmap* before = engine.CurrentBitmap();
    EXPECT_TRUE(engine.ChangeGamma(-0.0625));
    EXPECT_EQ(History(path)->Depth(), 16u);
    // Comparing addresses relies on the new bitmap being built while the old one still exists;
    // memory freed first could be handed out again at the same address.
    EXPECT_NE(engine.CurrentBitmap(), before);
}

// The cache accepts angles within 0.001 of its entry's, so a tiny turn is not shown until the
// picture is next rendered from its source.
TEST_F(Engine, ARotationWithinTheToleranceShowsTheCachedUnrotatedRender)
{
    const std::string path = WritePicture(dir, "a.png", 400, 300);
    Show(path);
    ASSERT_TRUE(engine.AutoLevels());
    const BitmapPtr levelled = CopyBitmap(*engine.CurrentBitmap());
    LoseSource(path);

    EXPECT_TRUE(engine.RotateBy(0.0005));
    // The angle is recorded in the history although the picture looks the same: 0.0005 lies within
    // the tolerance of the entry's angle 0.
    EXPECT_DOUBLE_EQ(Top(path)->angle, 0.0005);
    EXPECT_TRUE(SameBitmap(*engine.CurrentBitmap(), *levelled));
}

TEST_F(Engine, ARenderWithoutLevelsNeitherUsesNorChangesTheCache)
{
    const std::string path = WritePicture(dir, "a.png", 40, 30);
    Show(path);
    ASSERT_TRUE(engine.AutoLevels());
    const Bitmap* entry = engine.levelsBmp.get();
    // Back at the unedited state there are no levels, so the picture comes from the source and the
    // entry stays for a later levels step.
    ASSERT_TRUE(engine.Undo());
    EXPECT_EQ(engine.levelsBmp.get(), entry);
    // A crop switches levels off: rendered from the source, the entry stays.
    ASSERT_TRUE(engine.AutoLevels());
    // Read again so that the check after the crop does not depend on whether the second AutoLevels
    // kept the entry or replaced it.
    entry = engine.levelsBmp.get();
    ASSERT_NE(engine.Crop(0.0, 0.0, 0.5, 0.5), nullptr);
    EXPECT_EQ(engine.levelsBmp.get(), entry);
    EXPECT_EQ(engine.CurrentBitmap()->width(), 20);
}

TEST_F(Engine, UndoWithoutEditsRendersNothingAndUndoAllRendersAgain)
{
    const std::string path = WritePicture(dir, "a.png", 40, 30);
    Show(path);
    const BitmapPtr plain = CopyBitmap(*engine.CurrentBitmap());
    const Bitmap* before = engine.CurrentBitmap();
    // With only the unedited state left, Undo answers false and keeps the very same bitmap.
    // UndoAll renders and answers true even then.
    EXPECT_FALSE(engine.Undo());
    EXPECT_EQ(engine.CurrentBitmap(), before);
    EXPECT_TRUE(engine.UndoAll());
    EXPECT_NE(engine.CurrentBitmap(), before);
    EXPECT_EQ(History(path)->Depth(), 1u);

    ASSERT_TRUE(engine.TurnLeft());
    ASSERT_TRUE(engine.AutoLevels());
    // The turn and the levels step bring the depth to 3. Undo takes off the levels and UndoAll the
    // turn.
    EXPECT_TRUE(engine.Undo());
    EXPECT_TRUE(engine.UndoAll());
    EXPECT_EQ(History(path)->Depth(), 1u);
    EXPECT_TRUE(SameBitmap(*engine.CurrentBitmap(), *plain));
}

TEST_F(Engine, QuarterTurnsTurnTheWayTheyAreNamed)
{
    const std::string path = WritePicture(dir, "a.png", 40, 30);
    Show(path);
    const BitmapPtr plain = CopyBitmap(*engine.CurrentBitmap());

    ASSERT_TRUE(engine.TurnLeft());
    EXPECT_TRUE(SameBitmap(*engine.CurrentBitmap(), *RotateLeft(*plain)));
    ASSERT_TRUE(engine.TurnRight());
    // A left and a right turn add up to 4 quarter turns rather than returning to 0, so rendering
    // has to treat a full circle as no turn. The next right turn starts from that 4.
    EXPECT_EQ(Top(path)->turns, 4);
    EXPECT_TRUE(SameBitmap(*engine.CurrentBitmap(), *plain)) << "4 turns render as none";
    ASSERT_TRUE(engine.TurnRight());
    EXPECT_TRUE(SameBitmap(*engine.CurrentBitmap(), *RotateRight(*plain)));
}

TEST_F(Engine, CropAnswersTheNewCurrentBitmap)
{
    const std::string path = WritePicture(dir, "a.png", 40, 30);
    Show(path);
    // The arguments are fractions of the picture in the order left, top, right, bottom: 0.25 to
    // 0.75 of 40 pixels leaves 20 columns, and 0 to 1 keeps all 30 rows.
    const Bitmap* cropped = engine.Crop(0.25, 0.0, 0.75, 1.0);
    ASSERT_NE(cropped, nullptr);
    EXPECT_EQ(cropped, engine.CurrentBitmap());
    EXPECT_EQ(cropped->width(), 20);
    EXPECT_EQ(cropped->height(), 30);
}

TEST_F(Engine, AFreeRotationIsRenderedFromTheSource)
{
    const std::string path = WritePicture(dir, "a.png", 40, 30);
    Show(path);
    ASSERT_TRUE(engine.RotateBy(0.3));
    EXPECT_DOUBLE_EQ(Top(path)->angle, 0.3);
    // The result is narrower than the source, so a free rotation cuts the picture down instead of
    // growing it to hold the turned corners.
    EXPECT_LT(engine.CurrentBitmap()->width(), 40);
}

TEST_F(Engine, PathsDifferingInCaseAreDifferentFiles)
{
    const std::string lower = WritePicture(dir, "pic.png", 40, 30);
    // Swapping x and y gives the second file other pixels, so a mix-up of the two would be
    // visible. Both files can exist only on a file system that tells case apart.
    const std::string upper =
        WritePicture(dir, "PIC.png", 40, 30, [](int x, int y) { return Pattern(y, x); });
    EXPECT_EQ(History(lower), History(lower));
    EXPECT_NE(History(lower), History(upper));

    Show(lower);
    ASSERT_TRUE(engine.AutoLevels());
    ASSERT_TRUE(engine.TurnLeft());
    EXPECT_EQ(History(lower)->Depth(), 3u);
    EXPECT_EQ(History(upper)->Depth(), 1u);

    // The entry of the other file is not taken for this one.
    Show(lower);
    // Takes off the quarter turn and leaves the levels on, so the copy below is the levelled
    // picture of the lower-case file alone.
    ASSERT_TRUE(engine.Undo());
    const BitmapPtr lowerLevelled = CopyBitmap(*engine.CurrentBitmap());
    Show(upper);
    ASSERT_TRUE(engine.AutoLevels());
    EXPECT_EQ(engine.levelsName, upper);
    EXPECT_FALSE(SameBitmap(*engine.CurrentBitmap(), *lowerLevelled));
}

TEST_F(Engine, AFileThatCannotBeDecodedRendersAsThePlaceholder)
{
    const std::string path = dir.file("broken.jpg");
    std::ofstream(path) << "no picture";
    Show(path);
    // A solid square looks the same after a turn, so the placeholder can be compared unchanged
    // after TurnLeft as well.
    EXPECT_TRUE(SameBitmap(*engine.CurrentBitmap(), *SolidBitmap(100, 100)));
    EXPECT_TRUE(engine.TurnLeft());
    EXPECT_TRUE(SameBitmap(*engine.CurrentBitmap(), *SolidBitmap(100, 100)));
}

TEST_F(Engine, SaveWritesTheCurrentBitmapAndChangesNothing)
{
    const std::string path = WritePicture(dir, "a.png", 400, 300);
    StoreTargetSize(200, 150);
    Show(path);
    ASSERT_TRUE(engine.AutoLevels());
    const Bitmap* current = engine.CurrentBitmap();
    console.Clear();

    // The second round shows that a save leaves the engine ready for another. The files measure
    // 200 x 150, the rendered size, not the 400 x 300 of the source.
    for (const char* name : {"one.jpg", "two.jpg"}) {
        std::string src;
        EXPECT_TRUE(engine.Save(dir.file(name), src)) << name;
        EXPECT_EQ(src, path);
        const QImage saved(QString::fromStdString(dir.file(name)));
        EXPECT_EQ(saved.width(), 200);
        EXPECT_EQ(saved.height(), 150);
    }
    std::string src = "stale";
    EXPECT_FALSE(engine.Save(dir.file("missing/out.jpg"), src));
    EXPECT_EQ(src, "");
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));

    EXPECT_EQ(engine.CurrentBitmap(), current);
    EXPECT_EQ(History(path)->Depth(), 2u);
    // Neither the two good saves nor the failed one writes a console line, and none of them
    // renders.
    EXPECT_TRUE(console.Lines().empty());
}

TEST_F(Engine, ADateTextIsReadOncePerPath)
{
    const std::string dated = dir.file("dated.jpg");
    // The explicit length keeps the NUL after "Exif", where a plain literal would end. In the
    // answer the colons between year, month and day become dots and the text gets brackets.
    std::ofstream(dated, std::ios::binary) << std::string("Exif\0", 5) + "2013:05:17 14:23:05";
    const std::string later = dir.file("later.jpg");

    EXPECT_EQ(engine.DateOf(dated), "(2013.05.17 14:23:05)");
    EXPECT_EQ(engine.DateOf(later), "");
    std::ofstream(dated, std::ios::binary) << std::string("Exif\0", 5) + "2020:01:01 00:00:00";
    std::ofstream(later, std::ios::binary) << std::string("Exif\0", 5) + "2020:01:01 00:00:00";
    EXPECT_EQ(engine.DateOf(dated), "(2013.05.17 14:23:05)");
    // The empty answer for a file that did not exist is remembered too, so a file that appears
    // later under that path is not read. Both paths therefore count in dates.
    EXPECT_EQ(engine.DateOf(later), "");
    EXPECT_EQ(engine.dates.size(), 2u);
}
