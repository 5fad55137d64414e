// SPDX-License-Identifier: MIT
// Horizon marks and crop corners: the nearest-mark rule, the mouse buttons, the overlay, and
// what Horizon and Crop hand the engine.
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "fcform/mainform.h"
#include "fcform/mypicturebox.h"
#include "platform/guard.h"
#include "testsupport.h"

namespace {

// Fractions of the picture's width and height as OnCrop passes them. They are kept unrounded and
// unclamped, so a test can see values below 0 or above 1.
struct Fractions {
    double x0, y0, x1, y1;
};

// Records what Horizon and Crop ask for; everything else answers as without a picture.
class MarksEngine : public ImageProcessor {
public:
    // The base gets an empty argument because these overrides answer from fixed fields and load no
    // files.
    MarksEngine() : ImageProcessor({}) {}

    std::vector<double> angles;
    std::vector<Fractions> crops;
    // False plays an engine that refuses the rotation without throwing. OnHorizon then has to keep
    // the marks and the picture shown.
    bool rotateAnswer = true;
    // Makes both RotateBy and Crop throw. The arguments are recorded before the throw, so a failed
    // call still counts as a request.
    bool fail = false;
    BitmapPtr current = SolidBitmap(60, 40);
    // A bitmap apart from current, so comparing addresses tells whether the box shows the result
    // of Crop or of CurrentBitmap.
    BitmapPtr cropped = SolidBitmap(30, 20);

    bool RotateBy(double angle) override
    {
        angles.push_back(angle);
        if (fail)
            throw std::runtime_error("rotation failed");
        return rotateAnswer;
    }
    const Bitmap* Crop(double x0, double y0, double x1, double y1) override
    {
        crops.push_back({x0, y0, x1, y1});
        if (fail)
            throw std::runtime_error("crop failed");
        // Ownership stays with this engine. The form receives a bare pointer, valid as long as the
        // engine lives.
        return cropped.get();
    }
    const Bitmap* CurrentBitmap() const override { return current.get(); }
    const Bitmap* GetThumb(const std::string&) override { return nullptr; }
    void Start() override {}
    void Stop() override {}
    bool SetTargetSize(int32_t, int32_t) override { return false; }
};

// Gives each test a MainForm whose engine is replaced by a recording MarksEngine. Most tests call
// the form's handlers directly, with no visible window and no event loop; those that need focus,
// real mouse events or repaints call ShowWindow first. Marks are in picture box coordinates, and
// the form's fields are read directly to check them.
class MarksTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The config directory and the error reporter are in place before the form is constructed,
        // so whatever its constructor reads there or reports ends up in this fixture.
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        SetErrorReporter([this](const std::string& text) { errors.push_back(text); });
        form = std::make_unique<MainForm>();
        auto e = std::make_unique<MarksEngine>();
        // The form owns the engine once it is moved in. This bare pointer is for inspection only
        // and dangles after form.reset() in TearDown.
        engine = e.get();
        form->engine = std::move(e);
    }

    void TearDown() override
    {
        // The form goes first, while the reporter still collects, so an error reported during its
        // destruction is counted too. The reporter is then emptied because its lambda holds this
        // fixture, which is about to be destroyed.
        form.reset();
        SetErrorReporter({});
        // The message is evaluated only when the check fails, so front() is not reached on an
        // empty vector.
        EXPECT_TRUE(errors.empty()) << errors.front();
    }

    void ShowWindow()
    {
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void Press(Qt::MouseButton button, Qt::MouseButtons held, int x, int y)
    {
        // The button that went down and the set of buttons held are separate arguments, since the
        // form decides a press by the first and a move by the second. The event goes straight to
        // the handler, so no window has to be visible.
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(x, y), QPointF(x, y), button, held,
                      Qt::NoModifier);
        form->OnPicMouseDown(&e);
    }

    void Move(Qt::MouseButtons held, int x, int y)
    {
        // Qt reports NoButton as the changed button of a move, so only the held set can tell the
        // form what is being dragged.
        QMouseEvent e(QEvent::MouseMove, QPointF(x, y), QPointF(x, y), Qt::NoButton, held,
                      Qt::NoModifier);
        form->OnPicMouseMove(&e);
    }

    void Release() { form->OnPicMouseUp(); }

    // The focus somewhere else than the list, so a command must bring it back.
    void FocusAway()
    {
        form->txtOutFile->setFocus();
        ASSERT_TRUE(form->txtOutFile->hasFocus());
    }

    // The overlay alone, painted over black.
    QImage PaintMarks(int width = 800, int height = 600)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter g(&image);
        // Painting is not read-only: OnPicPaint also reorders cropCorners so that the one with the
        // smaller x comes first. Tests call this helper for that effect as well as for the pixels.
        form->OnPicPaint(g);
        return image;
    }

    // The picture box as it paints itself, marks included.
    QImage GrabBox()
    {
        QImage out(form->picBox->size(), QImage::Format_RGB32);
        out.fill(Qt::black);
        // render() runs the box's own paint event, so the picture is drawn first and the form's
        // overlay on top, unlike PaintMarks, which has the overlay alone.
        form->picBox->render(&out);
        return out;
    }

    void ShowInBox(const Bitmap* b, int width, int height, int mode)
    {
        // Sets the box by hand instead of through ShowPicture, which would fit and centre it. That
        // lets a test choose a box size unrelated to the picture. The position has no influence on
        // the marks, which count from the box's own corner.
        form->picBox->setImage(b);
        form->picBox->setGeometry(196, 40, width, height);
        form->picBox->setSizeMode(mode);
    }

    using Marks = std::array<Vec, 2>;
    // The two kinds of mark use different unset values. A horizon mark at (0, 0) is unset, so the
    // origin can't hold one; a crop corner is unset when negative, so the origin is a valid
    // corner.
    static constexpr Marks noHorizon{Vec{0, 0}, Vec{0, 0}};
    static constexpr Marks noCorners{Vec{-1, -1}, Vec{-1, -1}};

    TempDir config;
    std::vector<std::string> errors;
    std::unique_ptr<MainForm> form;
    MarksEngine* engine = nullptr;
};

// qRgb sets full alpha, and pixel() on a Format_RGB32 image returns full alpha too, so the values
// can be compared without masking.
const QRgb red = qRgb(255, 0, 0);
const QRgb yellow = qRgb(255, 255, 0);

TEST_F(MarksTest, TheWindowStartsWithoutMarks)
{
    EXPECT_EQ(form->horizonMarks, noHorizon);
    EXPECT_EQ(form->cropCorners, noCorners);
    EXPECT_FALSE(form->mouseHeld);
}

// One step of the nearest rule: the pair before, the point set, and the pair expected after. It
// serves both horizon marks and crop corners.
struct NearestCase {
    const char* what;
    std::array<Vec, 2> before;
    Vec point;
    std::array<Vec, 2> after;
};

// The results fit one rule: an unset mark counts as distance 0, the smaller distance wins, and a
// tie goes to mark 0. With marks (10, 10) and unset, the point (50, 50) goes to mark 1, though
// (10, 10) is a real mark. On (10, 10) itself both distances are 0, so mark 0 takes it and mark 1
// stays unset. For (55, 40) both squared distances are 45² + 30² = 2925, again a tie.
TEST_F(MarksTest, HorizonMarkNearestRule)
{
    const NearestCase cases[] = {
        {"both unset: mark 0", {Vec{0, 0}, Vec{0, 0}}, {5, 5}, {Vec{5, 5}, Vec{0, 0}}},
        {"mark 1 unset takes it", {Vec{10, 10}, Vec{0, 0}}, {50, 50}, {Vec{10, 10}, Vec{50, 50}}},
        {"on mark 0 is a tie", {Vec{10, 10}, Vec{0, 0}}, {10, 10}, {Vec{10, 10}, Vec{0, 0}}},
        {"mark 0 unset takes it", {Vec{0, 0}, Vec{10, 10}}, {50, 50}, {Vec{50, 50}, Vec{10, 10}}},
        {"nearer mark 1", {Vec{10, 10}, Vec{100, 10}}, {90, 12}, {Vec{10, 10}, Vec{90, 12}}},
        {"nearer mark 0", {Vec{10, 10}, Vec{100, 10}}, {20, 8}, {Vec{20, 8}, Vec{100, 10}}},
        {"equal distances: mark 0",
         {Vec{10, 10}, Vec{100, 10}},
         {55, 40},
         {Vec{55, 40}, Vec{100, 10}}},
        {"a point at the origin unsets",
         {Vec{10, 10}, Vec{100, 10}},
         {0, 0},
         {Vec{0, 0}, Vec{100, 10}}},
        {"outside the box", {Vec{10, 10}, Vec{100, 10}}, {-30, 5}, {Vec{-30, 5}, Vec{100, 10}}},
    };
    for (const NearestCase& c : cases) {
        SCOPED_TRACE(c.what);
        form->horizonMarks = c.before;
        form->SetHorizonMark(c.point.x, c.point.y);
        EXPECT_EQ(form->horizonMarks, c.after);
        // Setting one kind of mark must leave the other kind alone; the crop test checks the
        // reverse.
        EXPECT_EQ(form->cropCorners, noCorners);
    }
}

// The same rule with the other unset value. For (-3, 70) and (10, 10), the point (12, 11) is far
// closer to corner 1, with squared distance 5 against 3706, yet corner 0 takes it because a
// negative x makes it unset.
TEST_F(MarksTest, CropCornerNearestRule)
{
    const Vec unset{-1, -1};
    const NearestCase cases[] = {
        {"both unset: corner 0", {unset, unset}, {5, 5}, {Vec{5, 5}, unset}},
        {"the origin is a corner", {unset, unset}, {0, 0}, {Vec{0, 0}, unset}},
        {"corner 1 unset takes it", {Vec{0, 0}, unset}, {50, 50}, {Vec{0, 0}, Vec{50, 50}}},
        {"on corner 0 is a tie", {Vec{10, 10}, unset}, {10, 10}, {Vec{10, 10}, unset}},
        // The state after a paint: every point goes to corner 0.
        {"corner 0 unset takes it", {unset, Vec{10, 10}}, {12, 11}, {Vec{12, 11}, Vec{10, 10}}},
        {"negative x is unset", {Vec{-3, 70}, Vec{10, 10}}, {12, 11}, {Vec{12, 11}, Vec{10, 10}}},
        {"nearer corner 1", {Vec{10, 10}, Vec{100, 90}}, {90, 80}, {Vec{10, 10}, Vec{90, 80}}},
        {"nearer corner 0", {Vec{10, 10}, Vec{100, 90}}, {30, 30}, {Vec{30, 30}, Vec{100, 90}}},
        {"equal distances: corner 0",
         {Vec{10, 10}, Vec{100, 10}},
         {55, 0},
         {Vec{55, 0}, Vec{100, 10}}},
    };
    for (const NearestCase& c : cases) {
        SCOPED_TRACE(c.what);
        form->cropCorners = c.before;
        form->SetCropCorner(c.point.x, c.point.y);
        EXPECT_EQ(form->cropCorners, c.after);
        EXPECT_EQ(form->horizonMarks, noHorizon);
    }
}

// The press fills mark 0 and the first move fills the unset mark 1. The second move to (500, 180)
// is nearer to (300, 190) than to (100, 200), so mark 1 follows the pointer and mark 0 stays where
// the drag began.
TEST_F(MarksTest, RightDragSetsTheHorizonAndHorizonHandsTheEngineItsAngle)
{
    Press(Qt::RightButton, Qt::RightButton, 100, 200);
    Move(Qt::RightButton, 300, 190);
    Move(Qt::RightButton, 500, 180);
    Release();
    EXPECT_EQ(form->horizonMarks, (Marks{Vec{100, 200}, Vec{500, 180}}));

    form->OnHorizon();
    ASSERT_EQ(engine->angles.size(), 1u);
    // The angle runs from the left mark to the right one: dy = 180 - 200 = -20 and dx = 500 - 100
    // = 400. Exact equality holds only if the form calls atan2 on these same differences. The next
    // check pins the value in radians on its own.
    EXPECT_EQ(engine->angles[0], std::atan2(-20.0, 400.0));
    EXPECT_NEAR(engine->angles[0], -0.0499584, 1e-7);

    // The marks have no order.
    form->horizonMarks = {Vec{500, 180}, Vec{100, 200}};
    // Swapped marks must give the same angle. Taking the difference in array order would make dx
    // -400 and turn the picture by nearly half a circle.
    form->OnHorizon();
    ASSERT_EQ(engine->angles.size(), 2u);
    EXPECT_EQ(engine->angles[1], engine->angles[0]);

    // A right mark lower on the screen turns the other way.
    form->horizonMarks = {Vec{100, 200}, Vec{500, 230}};
    form->OnHorizon();
    ASSERT_EQ(engine->angles.size(), 3u);
    EXPECT_EQ(engine->angles[2], std::atan2(30.0, 400.0));
}

// RotateBy's answer decides everything here: true clears both pairs and shows CurrentBitmap, false
// leaves marks and picture as they were. The list gets the focus in both cases.
TEST_F(MarksTest, AcceptedHorizonClearsTheMarksAndShowsThePicture)
{
    ShowWindow();
    for (bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "accepted" : "refused");
        engine->rotateAnswer = accepted;
        const Bitmap before(10, 10);
        form->picBox->setImage(&before);
        const Marks marks{Vec{100, 200}, Vec{500, 180}};
        form->horizonMarks = marks;
        form->cropCorners = {Vec{1, 1}, Vec{9, 9}};
        FocusAway();

        form->OnHorizon();

        EXPECT_EQ(form->horizonMarks, accepted ? noHorizon : marks);
        EXPECT_EQ(form->cropCorners, accepted ? noCorners : (Marks{Vec{1, 1}, Vec{9, 9}}));
        EXPECT_EQ(form->picBox->image(), accepted ? engine->current.get() : &before);
        EXPECT_TRUE(form->lbxFiles->hasFocus());
        // The box holds only the address of this pass's local bitmap, so it is released before the
        // bitmap goes out of scope.
        form->picBox->setImage(nullptr);
    }
}

// Two marks that share an x or a y ask for no rotation, just as an unset mark does. The engine
// must not be called at all, and the marks stay so the user can move one of them.
TEST_F(MarksTest, HorizonNeedsTwoMarksOffOneLine)
{
    ShowWindow();
    const Marks cases[] = {
        {Vec{0, 0}, Vec{0, 0}},         {Vec{100, 200}, Vec{0, 0}},
        {Vec{0, 0}, Vec{100, 200}},     {Vec{100, 200}, Vec{100, 300}}, // one vertical line
        {Vec{100, 200}, Vec{300, 200}},                                 // one horizontal line
    };
    for (const Marks& marks : cases) {
        SCOPED_TRACE(std::to_string(marks[0].x) + "," + std::to_string(marks[0].y) + " " +
                     std::to_string(marks[1].x) + "," + std::to_string(marks[1].y));
        form->horizonMarks = marks;
        FocusAway();
        form->OnHorizon();
        EXPECT_TRUE(engine->angles.empty());
        EXPECT_EQ(form->horizonMarks, marks);
        EXPECT_TRUE(form->lbxFiles->hasFocus());
    }
}

TEST_F(MarksTest, OnlyExactlyOneOfLeftOrRightMarks)
{
    // A press names the button that went down, even with another held.
    Press(Qt::LeftButton, Qt::LeftButton, 10, 10);
    Press(Qt::RightButton, Qt::LeftButton | Qt::RightButton, 200, 100);
    // The right press landed in the horizon marks although left was held too, and the earlier left
    // press stays in corner 0.
    EXPECT_EQ(form->horizonMarks, (Marks{Vec{200, 100}, Vec{0, 0}}));
    EXPECT_EQ(form->cropCorners, (Marks{Vec{10, 10}, Vec{-1, -1}}));
    // A move goes by the whole set held.
    Move(Qt::LeftButton | Qt::RightButton, 300, 300);
    // None of these sets is exactly left or exactly right among the three buttons that count, so
    // no move may change a mark. The positions differ from call to call, so a failure shows which
    // one slipped through.
    Move(Qt::MiddleButton, 310, 310);
    Move(Qt::LeftButton | Qt::MiddleButton, 320, 320);
    Move(Qt::RightButton | Qt::MiddleButton, 330, 330);
    Move(Qt::NoButton, 340, 340);
    Press(Qt::MiddleButton, Qt::MiddleButton, 350, 350);
    Press(Qt::BackButton, Qt::BackButton, 360, 360);
    EXPECT_EQ(form->horizonMarks, (Marks{Vec{200, 100}, Vec{0, 0}}));
    EXPECT_EQ(form->cropCorners, (Marks{Vec{10, 10}, Vec{-1, -1}}));
}

TEST_F(MarksTest, SideButtonsHeldDoNotStopADrag)
{
    // Only left, right and middle count in the set a move reports.
    Press(Qt::RightButton, Qt::RightButton | Qt::BackButton, 100, 200);
    Move(Qt::RightButton | Qt::BackButton, 500, 180);
    EXPECT_EQ(form->horizonMarks, (Marks{Vec{100, 200}, Vec{500, 180}}));
    Release();

    Press(Qt::LeftButton, Qt::LeftButton, 10, 10);
    Move(Qt::LeftButton | Qt::ForwardButton, 60, 70);
    EXPECT_EQ(form->cropCorners, (Marks{Vec{10, 10}, Vec{60, 70}}));
    // Middle does count, so left with middle is no longer a single button, and the side button
    // doesn't change that. Corner 1 stays at (60, 70).
    Move(Qt::LeftButton | Qt::MiddleButton | Qt::BackButton, 80, 90);
    EXPECT_EQ(form->cropCorners, (Marks{Vec{10, 10}, Vec{60, 70}}));
}

// mouseHeld is the gate: a press sets it, a release clears it, and a move without it is ignored
// whatever buttons it reports.
TEST_F(MarksTest, MarkingNeedsAPressOnTheBox)
{
    Move(Qt::LeftButton, 50, 50); // a drag that began elsewhere
    EXPECT_EQ(form->cropCorners, noCorners);

    Press(Qt::LeftButton, Qt::LeftButton, 10, 10);
    EXPECT_TRUE(form->mouseHeld);
    Release();
    EXPECT_FALSE(form->mouseHeld);
    // After one of two held buttons went up, the other marks nothing.
    Move(Qt::RightButton, 60, 60);
    EXPECT_EQ(form->horizonMarks, noHorizon);
    EXPECT_EQ(form->cropCorners, (Marks{Vec{10, 10}, Vec{-1, -1}}));
}

// Sends events through the widget instead of calling the handlers, so the wiring from the box to
// the form is covered as well.
TEST_F(MarksTest, MouseOnTheBoxDragsAndLeavingEndsTheDrag)
{
    ShowWindow();
    QWidget* box = form->picBox;
    QTest::mousePress(box, Qt::RightButton, Qt::NoModifier, QPoint(100, 200));
    QTest::mouseMove(box, QPoint(500, 180));
    QTest::mouseRelease(box, Qt::RightButton, Qt::NoModifier, QPoint(500, 180));
    EXPECT_EQ(form->horizonMarks, (Marks{Vec{100, 200}, Vec{500, 180}}));
    EXPECT_FALSE(form->mouseHeld);

    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
    EXPECT_TRUE(form->mouseHeld);
    // The pointer doesn't really leave in a test, so the Leave event is sent by hand. It must end
    // the drag even though no release came.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(box, &leave);
    EXPECT_FALSE(form->mouseHeld);
}

// With a button held the box keeps getting moves from outside it; the first one ends the drag.
TEST_F(MarksTest, ADragThatLeavesTheBoxWithTheButtonHeldEndsThere)
{
    ShowWindow();
    QWidget* box = form->picBox;
    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
    QTest::mouseMove(box, QPoint(400, 250));
    // This point is outside the box, so it ends the drag without setting a corner. The move back
    // to (200, 100) then finds mouseHeld false, and corner 1 keeps (400, 250), the last point
    // inside.
    QTest::mouseMove(box, QPoint(-20, 250));
    EXPECT_FALSE(form->mouseHeld);
    QTest::mouseMove(box, QPoint(200, 100));
    QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    EXPECT_EQ(form->cropCorners, (Marks{Vec{300, 200}, Vec{400, 250}}));
}

// Dragging up and to the left leaves the corners in reverse order: corner 0 at (700, 550), corner
// 1 at (100, 50). Only the paint swaps them.
TEST_F(MarksTest, LeftDragDrawsTheRectangleFromItsLeftCorner)
{
    Press(Qt::LeftButton, Qt::LeftButton, 700, 550);
    Move(Qt::LeftButton, 400, 300);
    Move(Qt::LeftButton, 100, 50);
    Release();
    EXPECT_EQ(form->cropCorners, (Marks{Vec{700, 550}, Vec{100, 50}}));

    const QImage image = PaintMarks();
    // The paint leaves corner 0 the left one.
    EXPECT_EQ(form->cropCorners, (Marks{Vec{100, 50}, Vec{700, 550}}));
    for (QPoint onOutline : {QPoint(100, 50), QPoint(400, 50), QPoint(700, 50), QPoint(100, 300),
                             QPoint(700, 300), QPoint(400, 550), QPoint(700, 550)})
        EXPECT_EQ(image.pixel(onOutline), yellow) << onOutline.x() << "," << onOutline.y();
    // Points one pixel outside and inside the edges show that the outline is one pixel wide,
    // includes both corners and isn't filled.
    for (QPoint off : {QPoint(99, 300), QPoint(701, 300), QPoint(400, 49), QPoint(400, 551),
                       QPoint(400, 300), QPoint(101, 51)})
        EXPECT_EQ(image.pixel(off), qRgb(0, 0, 0)) << off.x() << "," << off.y();
}

TEST_F(MarksTest, OneClickDrawsAYellowCrossAndCropWaits)
{
    const Bitmap shown(800, 600);
    // With a picture in the box, the missing corner is the only thing left that can stop OnCrop.
    ShowInBox(&shown, 800, 600, MyPictureBox::stretchImage);
    Press(Qt::LeftButton, Qt::LeftButton, 300, 200);
    Release();

    const QImage image = PaintMarks();
    // The paint orders the corners by x, and the unset -1 is less than 300, so the set corner
    // moves to slot 1. The next click then fills slot 0.
    EXPECT_EQ(form->cropCorners, (Marks{Vec{-1, -1}, Vec{300, 200}}));
    for (QPoint arm :
         {QPoint(300, 200), QPoint(291, 200), QPoint(309, 200), QPoint(300, 191), QPoint(300, 209)})
        EXPECT_EQ(image.pixel(arm), yellow) << arm.x() << "," << arm.y();
    // The arms reach at least 9 pixels from the centre and end before 12, and the space between
    // them stays empty.
    for (QPoint off : {QPoint(312, 200), QPoint(300, 212), QPoint(305, 205)})
        EXPECT_EQ(image.pixel(off), qRgb(0, 0, 0)) << off.x() << "," << off.y();

    form->OnCrop();
    EXPECT_TRUE(engine->crops.empty());
    EXPECT_EQ(form->cropCorners, (Marks{Vec{-1, -1}, Vec{300, 200}}));
}

TEST_F(MarksTest, HorizonMarksAreRedCrossesAndAnUnsetOneIsNotDrawn)
{
    form->horizonMarks = {Vec{100, 200}, Vec{0, 0}};
    const QImage image = PaintMarks();
    for (QPoint arm :
         {QPoint(100, 200), QPoint(91, 200), QPoint(109, 200), QPoint(100, 191), QPoint(100, 209)})
        EXPECT_EQ(image.pixel(arm), red) << arm.x() << "," << arm.y();
    // (5, 0) and (0, 5) would be red if the unset mark were drawn as a cross at the origin.
    for (QPoint off : {QPoint(0, 0), QPoint(5, 0), QPoint(0, 5), QPoint(105, 205)})
        EXPECT_EQ(image.pixel(off), qRgb(0, 0, 0)) << off.x() << "," << off.y();

    form->OnHorizon();
    EXPECT_TRUE(engine->angles.empty());
}

TEST_F(MarksTest, MarksAreDrawnOverThePictureAndOnAnEmptyBox)
{
    ShowWindow();
    form->horizonMarks = {Vec{100, 200}, Vec{400, 150}};
    form->cropCorners = {Vec{500, 100}, Vec{50, 300}};

    // No picture yet.
    QImage box = GrabBox();
    // These points lie on the crosses' vertical arms, 5 pixels off the centre. (200, 100) is on
    // the top edge of the rectangle from x 50 to 500 and y 100 to 300.
    EXPECT_EQ(box.pixel(100, 195), red);
    EXPECT_EQ(box.pixel(400, 155), red);
    EXPECT_EQ(box.pixel(200, 100), yellow);
    // Ordering looks at x only: the left corner comes first although it is the lower one, and no y
    // is exchanged between the two.
    EXPECT_EQ(form->cropCorners, (Marks{Vec{50, 300}, Vec{500, 100}}));

    // Over a picture: a white one, so the marks are told from it.
    const BitmapPtr white = FilledBitmap(1100, 670, 0x00FFFFFF);
    ShowInBox(white.get(), 1100, 670, MyPictureBox::stretchImage);
    box = GrabBox();
    EXPECT_EQ(box.pixel(600, 600), qRgb(255, 255, 255));
    EXPECT_EQ(box.pixel(100, 195), red);
    EXPECT_EQ(box.pixel(50, 200), yellow);

    // Horizon asks the engine, which has no picture: the marks stay.
    engine->rotateAnswer = false;
    form->OnHorizon();
    EXPECT_EQ(engine->angles.size(), 1u);
    EXPECT_EQ(form->horizonMarks, (Marks{Vec{100, 200}, Vec{400, 150}}));
}

TEST_F(MarksTest, EscClearsEveryMarkAndRepaintsAtOnce)
{
    ShowWindow();
    form->horizonMarks = {Vec{100, 200}, Vec{400, 150}};
    form->cropCorners = {Vec{50, 300}, Vec{500, 100}};
    form->lbxFiles->setFocus();
    // The key goes to the list, so the test waits until the list really has the focus.
    ASSERT_TRUE(WaitUntil([this] { return form->lbxFiles->hasFocus(); }, 5000));

    QTest::keyClick(form->lbxFiles, Qt::Key_Escape);

    EXPECT_EQ(form->horizonMarks, noHorizon);
    EXPECT_EQ(form->cropCorners, noCorners);
    const QImage box = GrabBox();
    EXPECT_NE(box.pixel(100, 195), red);
    EXPECT_NE(box.pixel(200, 100), yellow);
}

// Counts the paints of a widget, to see that a change asked for one.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST_F(MarksTest, EveryChangeOfAMarkRepaintsTheBox)
{
    ShowWindow();
    PaintCounter counter;
    form->picBox->installEventFilter(&counter);
    const std::function<void()> changes[] = {
        [this] { form->SetHorizonMark(10, 20); },
        [this] { form->SetCropCorner(30, 40); },
        [this] { form->OnClearMarks(); },
    };
    // Let the paints of showing the window pass first.
    form->picBox->update();
    // Paints left over from showing the window could otherwise be counted as the answer to the
    // first change. The count is read again before each change for the same reason.
    ASSERT_TRUE(WaitUntil([&] { return counter.paints > 0; }, 5000));
    for (const auto& change : changes) {
        const int before = counter.paints;
        change();
        EXPECT_TRUE(WaitUntil([&] { return counter.paints > before; }, 5000));
    }
    form->picBox->removeEventFilter(&counter);
}

// The corners are given right to left and not painted in between, so OnCrop has to order them
// itself: x0 = 100 / 800 = 0.125 and x1 = 700 / 800 = 0.875. The divisor is the box, not the 640
// by 480 bitmap.
TEST_F(MarksTest, CropInTheFitModeTakesFractionsOfTheBox)
{
    ShowWindow();
    const Bitmap shown(640, 480); // any size: the stretched picture fills the box
    ShowInBox(&shown, 800, 600, MyPictureBox::stretchImage);
    form->cropCorners = {Vec{700, 550}, Vec{100, 50}};
    form->horizonMarks = {Vec{5, 5}, Vec{9, 7}};
    FocusAway();

    form->OnCrop();

    ASSERT_EQ(engine->crops.size(), 1u);
    const Fractions f = engine->crops[0];
    EXPECT_EQ(f.x0, 0.125);
    EXPECT_EQ(f.y0, 50.0 / 600.0);
    EXPECT_EQ(f.x1, 0.875);
    EXPECT_EQ(f.y1, 550.0 / 600.0);
    EXPECT_EQ(form->cropCorners, noCorners);
    EXPECT_EQ(form->horizonMarks, noHorizon);
    EXPECT_EQ(form->picBox->image(), engine->cropped.get());
    EXPECT_TRUE(form->lbxFiles->hasFocus());
}

// The box shows the middle of a larger picture, so the hidden margin is added first: (1200 - 904)
// / 2 = 148 columns and (900 - 678) / 2 = 111 rows. Corner (903, 677) becomes column 1051 and row
// 788, which are then divided by the picture's size, not the box's.
TEST_F(MarksTest, CropInTheOneToOneModeTakesPictureColumnsAndRows)
{
    const Bitmap shown(1200, 900);
    ShowInBox(&shown, 904, 678, MyPictureBox::centerImage);
    form->cropCorners = {Vec{903, 677}, Vec{0, 0}};

    form->OnCrop();

    ASSERT_EQ(engine->crops.size(), 1u);
    const Fractions f = engine->crops[0];
    EXPECT_EQ(f.x0, 148.0 / 1200.0);
    EXPECT_EQ(f.y0, 111.0 / 900.0);
    EXPECT_EQ(f.x1, 1051.0 / 1200.0);
    EXPECT_EQ(f.y1, 788.0 / 900.0);
}

TEST_F(MarksTest, CropFractionsAreHandedOnUnclamped)
{
    // A box smaller than the picture in the 1:1 mode, and corners outside the box.
    const Bitmap shown(100, 50);
    ShowInBox(&shown, 300, 200, MyPictureBox::centerImage);
    // The 100 by 50 picture sits in the middle of the 300 by 200 box, and both corners fall beside
    // it. x 10 gives column 50 - 140 = -90, and x 290 gives 50 + 140 = 190. Limiting such values
    // is left to the engine.
    form->cropCorners = {Vec{10, 20}, Vec{290, 180}};
    form->OnCrop();
    ASSERT_EQ(engine->crops.size(), 1u);
    // hw 50, hbw 150: column 50 - (150 - x); hh 25, hbh 100: row 25 - (100 - y).
    EXPECT_EQ(engine->crops[0].x0, -90.0 / 100.0);
    EXPECT_EQ(engine->crops[0].y0, -55.0 / 50.0);
    EXPECT_EQ(engine->crops[0].x1, 190.0 / 100.0);
    EXPECT_EQ(engine->crops[0].y1, 105.0 / 50.0);
}

TEST_F(MarksTest, TwoClicksOnOnePointGiveEqualFractions)
{
    const Bitmap shown(800, 600);
    ShowInBox(&shown, 800, 600, MyPictureBox::stretchImage);
    Press(Qt::LeftButton, Qt::LeftButton, 200, 100);
    Release();
    // The paint is needed here: it moves the first corner to slot 1, so the second click fills
    // slot 0. Without it the second click would tie on corner 0 and leave corner 1 unset. The
    // resulting crop has no area, yet OnCrop still passes it on.
    PaintMarks();
    Press(Qt::LeftButton, Qt::LeftButton, 200, 100);
    Release();
    EXPECT_EQ(form->cropCorners, (Marks{Vec{200, 100}, Vec{200, 100}}));

    form->OnCrop();
    ASSERT_EQ(engine->crops.size(), 1u);
    EXPECT_EQ(engine->crops[0].x0, 0.25);
    EXPECT_EQ(engine->crops[0].x1, 0.25);
    EXPECT_EQ(engine->crops[0].y0, 100.0 / 600.0);
    EXPECT_EQ(engine->crops[0].y1, 100.0 / 600.0);
}

// With something missing, OnCrop changes nothing: no engine call, corners and image as before. The
// list still gets the focus, so that step must not depend on a crop taking place.
TEST_F(MarksTest, CropNeedsAPictureAndTwoCorners)
{
    ShowWindow();
    const Bitmap shown(800, 600);
    const struct {
        const char* what;
        const Bitmap* image;
        Marks corners;
    } cases[] = {
        {"no picture", nullptr, {Vec{10, 10}, Vec{50, 50}}},
        {"no corner", &shown, {Vec{-1, -1}, Vec{-1, -1}}},
        {"corner 0 only", &shown, {Vec{10, 10}, Vec{-1, -1}}},
        {"corner 1 only", &shown, {Vec{-1, -1}, Vec{10, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShowInBox(c.image, 800, 600, MyPictureBox::stretchImage);
        form->cropCorners = c.corners;
        FocusAway();
        form->OnCrop();
        EXPECT_TRUE(engine->crops.empty());
        EXPECT_EQ(form->cropCorners, c.corners);
        EXPECT_EQ(form->picBox->image(), c.image);
        EXPECT_TRUE(form->lbxFiles->hasFocus());
    }
}

// The exception passes through to the caller, but the focus must be set on that path too. The two
// commands differ in order: OnHorizon clears its marks only after the engine accepts, so they
// survive the throw, while OnCrop has already dropped its corners.
TEST_F(MarksTest, AnEngineErrorStillGivesTheListTheFocus)
{
    ShowWindow();
    engine->fail = true;
    const Bitmap shown(800, 600);
    ShowInBox(&shown, 800, 600, MyPictureBox::stretchImage);

    const Marks horizon{Vec{100, 200}, Vec{500, 180}};
    form->horizonMarks = horizon;
    form->cropCorners = {Vec{10, 10}, Vec{50, 50}};
    FocusAway();
    EXPECT_THROW(form->OnHorizon(), std::runtime_error);
    EXPECT_TRUE(form->lbxFiles->hasFocus());
    EXPECT_EQ(form->horizonMarks, horizon);

    FocusAway();
    EXPECT_THROW(form->OnCrop(), std::runtime_error);
    EXPECT_TRUE(form->lbxFiles->hasFocus());
    // The marks were cleared before the engine was asked.
    EXPECT_EQ(form->cropCorners, noCorners);
}

// Marks are stored as box points and turned into fractions only in OnCrop. The same corner (0, 0)
// would give 0 in the stretch mode, but after OnZoom switches to 1:1 it gives 148 / 1200.
TEST_F(MarksTest, MarksStayAcrossZoomAndAreMappedWithTheNewMode)
{
    const Bitmap shown(1200, 900);
    ShowInBox(&shown, 904, 678, MyPictureBox::stretchImage);
    form->cropCorners = {Vec{0, 0}, Vec{903, 677}};
    form->OnZoom();
    EXPECT_EQ(form->cropCorners, (Marks{Vec{0, 0}, Vec{903, 677}}));

    form->OnCrop();
    ASSERT_EQ(engine->crops.size(), 1u);
    EXPECT_EQ(engine->crops[0].x0, 148.0 / 1200.0);
    EXPECT_EQ(engine->crops[0].y1, 788.0 / 900.0);
}

} // namespace
