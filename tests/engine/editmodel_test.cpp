// SPDX-License-Identifier: MIT
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "imageprocessor/state.h"
#include "imageprocessor/transformations.h"

namespace {

// Checks one picture's edit settings and their undo history. Each accepted edit pushes a new State
// derived from the current one, Undo pops one and UndoAll puts a single default in place of them
// all. Turns are counted until a free angle is in force, and from then on they are folded into
// that angle. States already pushed do not change, so a holder of Current() may keep reading one
// after it has left the history, also on another thread. Most expected values are compared
// exactly, so the order of rounding matters.
constexpr long double kHalfPi = std::numbers::pi_v<long double> / 2;

// The angle the model must store: extended-precision sum, rounded to a double once.
double PlusQuarterTurns(double angle, int q)
{
    // The sum stays in long double until the final cast. Rounding pi/2 to a double first would
    // round twice and could miss the stored value by one last digit.
    return static_cast<double>(static_cast<long double>(angle) + q * kHalfPi);
}

void ExpectDefault(const State& s)
{
    EXPECT_EQ(s.turns, 0);
    EXPECT_EQ(s.angle, 0.0);
    EXPECT_FALSE(s.crop.has_value());
    EXPECT_FALSE(s.autoLevels);
    EXPECT_EQ(s.gamma, 1.0);
}

using Crop4 = std::array<double, 4>;

} // namespace

// The limit itself is outside: a difference of 0.0005 is near, one of 0.001 is not, in either
// order of the arguments.
TEST(Near, IsStrictAtOneThousandth)
{
    EXPECT_TRUE(Near(1.0, 1.0));
    EXPECT_TRUE(Near(0.1, 0.1005));
    EXPECT_TRUE(Near(-0.1005, -0.1));
    EXPECT_FALSE(Near(0.0, 0.001));
    EXPECT_FALSE(Near(0.001, 0.0));
    EXPECT_FALSE(Near(0.0, 0.0011));
}

// The flag governs the crop alone; turns, angle, levels and gamma are copied either way. The turns
// stay 5 and are not reduced to 1.
TEST(State, CopyTakesTheCropOnlyWhenAsked)
{
    State s;
    s.turns = 5;
    s.angle = 0.25;
    s.crop = Crop4{0.1, 0.2, 0.3, 0.4};
    s.autoLevels = true;
    s.gamma = 1.5;
    for (bool keepCrop : {false, true}) {
        const State n(s, keepCrop);
        EXPECT_EQ(n.turns, 5);
        EXPECT_EQ(n.angle, 0.25);
        EXPECT_TRUE(n.autoLevels);
        EXPECT_EQ(n.gamma, 1.5);
        EXPECT_EQ(n.crop.has_value(), keepCrop);
        if (keepCrop) {
            EXPECT_EQ(*n.crop, *s.crop);
        }
    }
}

TEST(State, NeedsLevels)
{
    struct Case {
        bool autoLevels;
        double gamma;
        bool needs;
    } cases[] = {
        {false, 1.0, false},   {false, 1.0005, false}, {false, 0.9995, false},
        {false, 1.0625, true}, {false, 0.9375, true},  {false, 1.002, true},
        {true, 1.0, true},     {true, 2.0, true},
    };
    for (const auto& c : cases) {
        State s;
        s.autoLevels = c.autoLevels;
        s.gamma = c.gamma;
        EXPECT_EQ(s.NeedsLevels(), c.needs) << c.autoLevels << " " << c.gamma;
    }
}

TEST(State, SameGeometry)
{
    State base;
    base.turns = 1;
    base.angle = 0.2;
    base.crop = Crop4{0.1, 0.2, 0.8, 0.9};

    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers and the table
        // can hold them.
        void (*change)(State&);
        bool same;
    } cases[] = {
        {"identical", [](State&) {}, true},
        {"levels and gamma differ",
         [](State& s) {
             s.autoLevels = true;
             s.gamma = 2.5;
         },
         true},
        {"angle 0.0005 away", [](State& s) { s.angle += 0.0005; }, true},
        {"angle 0.002 away", [](State& s) { s.angle += 0.002; }, false},
        {"one more turn", [](State& s) { s.turns = 2; }, false},
        {"four more turns", [](State& s) { s.turns = 5; }, false},
        {"no crop", [](State& s) { s.crop.reset(); }, false},
        {"crop 0.0005 away", [](State& s) { (*s.crop)[3] += 0.0005; }, true},
        {"crop 0.002 away", [](State& s) { (*s.crop)[2] -= 0.002; }, false},
    };
    for (const auto& c : cases) {
        State other(base, true);
        c.change(other);
        // Asked in both directions, as the answer must not depend on which State is the receiver.
        EXPECT_EQ(base.SameGeometry(&other), c.same) << c.what;
        EXPECT_EQ(other.SameGeometry(&base), c.same) << c.what;
    }
    EXPECT_FALSE(base.SameGeometry(nullptr));

    // Turns are compared as stored, not modulo four: 0 and 4 show the picture the same way up yet
    // count as different geometry.
    State zero, four;
    four.turns = 4;
    EXPECT_FALSE(zero.SameGeometry(&four));
    State a, b;
    EXPECT_TRUE(a.SameGeometry(&b));
}

TEST(Transformations, StartsWithOneDefaultStateThatUndoKeeps)
{
    Transformations t;
    EXPECT_EQ(t.Depth(), 1u);
    ExpectDefault(*t.Current());
    // The bottom state cannot be popped; Undo answers false and leaves the depth at 1, so
    // Current() has a State to return.
    EXPECT_FALSE(t.Undo());
    EXPECT_EQ(t.Depth(), 1u);
    ExpectDefault(*t.Current());
}

TEST(Transformations, UndoPopsOneStateAtATime)
{
    Transformations t;
    t.Rotate90(1);
    t.Rotate90(1);
    EXPECT_EQ(t.Current()->turns, 2);
    EXPECT_TRUE(t.Undo());
    EXPECT_EQ(t.Current()->turns, 1);
    EXPECT_TRUE(t.Undo());
    ExpectDefault(*t.Current());
    EXPECT_FALSE(t.Undo());
    EXPECT_EQ(t.Depth(), 1u);
}

// Below a free angle the count simply adds up, 3 + 3 = 6, without wrapping at four. Only folding
// into an angle looks at the remainder.
TEST(Transformations, TurnsAreStoredUnreduced)
{
    Transformations t;
    t.Rotate90(3);
    EXPECT_EQ(t.Current()->turns, 3);
    t.Rotate90(3);
    EXPECT_EQ(t.Current()->turns, 6);

    Transformations four;
    for (int i = 0; i < 4; ++i)
        four.Rotate90(1);
    EXPECT_EQ(four.Current()->turns, 4);
    // Four turns are a whole turn: nothing to fold into the angle.
    four.RotateBy(0.1);
    EXPECT_EQ(four.Current()->turns, 4);
    EXPECT_EQ(four.Current()->angle, 0.1);
}

TEST(Transformations, TurnsFoldIntoTheAngleOnceOneIsInForce)
{
    Transformations t;
    t.Rotate90(1);
    t.RotateBy(0.1);
    // The waiting quarter turn joins the first free angle, giving 0.1 + pi/2, about 1.6708, and
    // the count returns to 0.
    const double folded = PlusQuarterTurns(0.1, 1);
    EXPECT_EQ(t.Current()->turns, 0);
    EXPECT_EQ(t.Current()->angle, folded);
    EXPECT_NEAR(t.Current()->angle, 0.1 + std::numbers::pi / 2, 1e-15);

    t.Rotate90(3);
    // With an angle in force, Rotate90 adds its turns straight to the angle and the count stays 0.
    EXPECT_EQ(t.Current()->turns, 0);
    EXPECT_EQ(t.Current()->angle, PlusQuarterTurns(folded, 3));

    t.RotateBy(-0.05);
    // No turns are waiting here, so this is a plain double addition, and the expected value is
    // computed the same way.
    EXPECT_EQ(t.Current()->angle, PlusQuarterTurns(folded, 3) + -0.05);
}

// Sums where the extended value nearest pi/2 and its lower neighbour round to different doubles.
TEST(Transformations, FoldedTurnsUseTheNearestExtendedHalfPi)
{
    // The order picks the method that folds: with turnFirst, RotateBy takes in the waiting turns;
    // otherwise Rotate90 adds its turns to an angle already there. Both must round alike.
    struct Case {
        int32_t turns;
        double angle;
        bool turnFirst;
        double stored;
    };
    const Case cases[] = {
        {1, -0.002631, true, 1.5681653267948967},
        {2, -0.00232, true, 3.1392726535897935},
        {3, -0.002175, true, 4.7102139803846903},
        {1, -0.00116, false, 1.5696363267948967},
        {3, 0.001072, false, 4.7134609803846903},
    };
    for (const Case& c : cases) {
        Transformations t;
        if (c.turnFirst) {
            t.Rotate90(c.turns);
            t.RotateBy(c.angle);
        } else {
            t.RotateBy(c.angle);
            t.Rotate90(c.turns);
        }
        // Exact comparison is the point: a result one representable double away must fail, which a
        // tolerance would hide.
        EXPECT_EQ(t.Current()->angle, c.stored) << c.turns << " turns, angle " << c.angle;
        EXPECT_EQ(t.Current()->turns, 0);
    }
}

// The low two bits of -1 are 3, so the stored angle is 0.2 + 3 * pi/2, about 4.912, and not 0.2 -
// pi/2. Both point the same way, but the stored numbers differ.
TEST(Transformations, NegativeTurnsFoldAsTheirLowTwoBits)
{
    Transformations t;
    t.Rotate90(-1);
    EXPECT_EQ(t.Current()->turns, -1);
    t.RotateBy(0.2);
    EXPECT_EQ(t.Current()->turns, 0);
    EXPECT_EQ(t.Current()->angle, PlusQuarterTurns(0.2, 3));
}

// Adding 0.3 and then -0.3 gives exactly 0.0, so no angle is in force and the next quarter turn is
// counted rather than folded.
TEST(Transformations, AnExactlyZeroAngleCountsAsNone)
{
    Transformations t;
    t.RotateBy(0.3);
    t.RotateBy(-0.3);
    ASSERT_EQ(t.Current()->angle, 0.0);
    t.Rotate90(1);
    EXPECT_EQ(t.Current()->turns, 1);
    EXPECT_EQ(t.Current()->angle, 0.0);
}

TEST(Transformations, CropsCompose)
{
    Transformations t;
    t.Crop(0.25, 0.25, 0.75, 0.75);
    EXPECT_EQ(*t.Current()->crop, (Crop4{0.25, 0.25, 0.75, 0.75}));
    t.Crop(0.25, 0.25, 0.75, 0.75);
    // A new crop is given in fractions of the current one. That one starts at 0.25 and is 0.5
    // wide, so the edges become 0.25 + 0.25 * 0.5 = 0.375 and 0.25 + 0.75 * 0.5 = 0.625. These are
    // binary fractions, so the comparison can be exact.
    EXPECT_EQ(*t.Current()->crop, (Crop4{0.375, 0.375, 0.625, 0.625}));
    t.Crop(0.0, 0.5, 0.5, 1.0);
    // The first and third numbers belong to one axis, the second and fourth to the other. On a
    // span of 0.25 from 0.375, the half mark is 0.5, which gives 0.375 to 0.5 on one and 0.5 to
    // 0.625 on the other.
    EXPECT_EQ(*t.Current()->crop, (Crop4{0.375, 0.5, 0.5, 0.625}));
    // Stored as given: no clamping, no reordering.
    Transformations raw;
    raw.Crop(-0.5, 1.5, 0.2, 0.1);
    EXPECT_EQ(*raw.Current()->crop, (Crop4{-0.5, 1.5, 0.2, 0.1}));
}

TEST(Transformations, RotationsDropTheCrop)
{
    void (*rotations[])(Transformations&) = {
        [](Transformations& t) { t.Rotate90(1); },
        [](Transformations& t) { t.RotateBy(0.1); },
    };
    for (auto rotate : rotations) {
        Transformations t;
        t.Crop(0.25, 0.25, 0.75, 0.75);
        rotate(t);
        EXPECT_FALSE(t.Current()->crop.has_value());
        t.Crop(0.1, 0.2, 0.3, 0.4);
        // Stored as given, which shows the old crop is really gone: composed with it, the first
        // edge would be 0.25 + 0.1 * 0.5 = 0.3.
        EXPECT_EQ(*t.Current()->crop, (Crop4{0.1, 0.2, 0.3, 0.4}));
    }
}

// Auto levels must come before the crop for this to show anything; asked for after a crop, it
// stays on, as the next test checks.
TEST(Transformations, CropSwitchesAutoLevelsOffAndKeepsTheRest)
{
    Transformations t;
    t.Rotate90(1);
    t.AutoLevels();
    t.ChangeGamma(0.0625);
    t.Crop(0.1, 0.1, 0.9, 0.9);
    const StatePtr s = t.Current();
    EXPECT_FALSE(s->autoLevels);
    EXPECT_EQ(s->gamma, 1.0625);
    EXPECT_EQ(s->turns, 1);
}

TEST(Transformations, AutoLevelsAndGammaKeepTheCrop)
{
    Transformations t;
    t.Crop(0.25, 0.25, 0.75, 0.75);
    t.AutoLevels();
    t.ChangeGamma(0.0625);
    const StatePtr s = t.Current();
    ASSERT_TRUE(s->crop.has_value());
    EXPECT_EQ(*s->crop, (Crop4{0.25, 0.25, 0.75, 0.75}));
    EXPECT_TRUE(s->autoLevels);
    EXPECT_EQ(s->gamma, 1.0625);
    EXPECT_EQ(t.Depth(), 4u);
}

TEST(Transformations, AutoLevelsTwiceAddsOneState)
{
    Transformations t;
    t.AutoLevels();
    const StatePtr first = t.Current();
    t.AutoLevels();
    EXPECT_EQ(t.Depth(), 2u);
    // Compares pointers, not contents: the second call must leave the same State on top, so one
    // Undo is enough to take auto levels off.
    EXPECT_EQ(t.Current(), first);
}

TEST(Transformations, GammaStepsDownStopAtOneSixteenth)
{
    Transformations t;
    for (int i = 0; i < 20; ++i)
        t.ChangeGamma(-0.0625);
    // From 1.0, fifteen steps of 1/16 reach 0.0625, and with the starting state that makes 16. The
    // sixteenth step would give 0, so it and the later ones are refused and push nothing, which is
    // why a single Undo goes back to 0.125.
    EXPECT_EQ(t.Depth(), 16u);
    EXPECT_EQ(t.Current()->gamma, 0.0625);
    EXPECT_TRUE(t.Undo());
    EXPECT_EQ(t.Current()->gamma, 0.125);
}

TEST(Transformations, AGammaOfExactlyOneThousandthIsAccepted)
{
    Transformations t;
    // Halving steps are exact, and from 2^-9 a step onto a double near 0.001 is exact too.
    for (double step = 0.5; step >= 0.001953125; step /= 2)
        t.ChangeGamma(-step);
    // The loop takes off 2^-1 down to 2^-9, and 1 minus their sum is 2^-9.
    ASSERT_EQ(t.Current()->gamma, 0.001953125);
    const std::size_t depth = t.Depth();

    // Aims at the largest double below 0.001, which must be refused without a push; the next call
    // aims at 0.001 itself, which is the lowest gamma allowed.
    t.ChangeGamma(std::nextafter(0.001, 0.0) - 0.001953125);
    EXPECT_EQ(t.Depth(), depth);
    t.ChangeGamma(0.001 - 0.001953125);
    EXPECT_EQ(t.Depth(), depth + 1);
    EXPECT_EQ(t.Current()->gamma, 0.001);
    t.ChangeGamma(-1e-12);
    EXPECT_EQ(t.Depth(), depth + 1);
}

TEST(Transformations, GammaUpAndDownNeedsNoLevels)
{
    Transformations t;
    t.ChangeGamma(0.0625);
    EXPECT_TRUE(t.Current()->NeedsLevels());
    t.ChangeGamma(-0.0625);
    EXPECT_EQ(t.Current()->gamma, 1.0);
    EXPECT_FALSE(t.Current()->NeedsLevels());
    // Returning to 1.0 is an edit of its own, not an undo: both steps were pushed above the
    // default.
    EXPECT_EQ(t.Depth(), 3u);
    for (int i = 0; i < 40; ++i)
        t.ChangeGamma(0.0625);
    EXPECT_EQ(t.Current()->gamma, 3.5); // no upper limit
}

TEST(Transformations, PushedStatesNeverChange)
{
    Transformations t;
    t.Crop(0.25, 0.25, 0.75, 0.75);
    // Held across later edits: if one of them altered the State in place instead of pushing a
    // changed copy, the checks below would see it.
    const StatePtr cropped = t.Current();
    t.AutoLevels();
    t.Crop(0.5, 0.5, 1.0, 1.0);
    t.RotateBy(0.3);
    EXPECT_EQ(*cropped->crop, (Crop4{0.25, 0.25, 0.75, 0.75}));
    EXPECT_FALSE(cropped->autoLevels);
    EXPECT_EQ(cropped->angle, 0.0);
}

TEST(Transformations, UndoAllLeavesOneFreshDefaultWhileAReaderKeepsItsState)
{
    Transformations t;
    t.Rotate90(1);
    t.Crop(0.25, 0.25, 0.75, 0.75);
    t.AutoLevels();
    const StatePtr held = t.Current();
    // Undo pops the auto levels State that held still points to, leaving the cropped one on top,
    // and AutoLevels pushes a new State above it. The local pointer ends with the lambda, so only
    // the history keeps the cropped State alive and the weak pointer can tell when it is released.
    const std::weak_ptr<const State> below = [&] {
        t.Undo();
        auto s = t.Current();
        t.AutoLevels();
        return std::weak_ptr<const State>(s);
    }();
    t.UndoAll();
    EXPECT_EQ(t.Depth(), 1u);
    ExpectDefault(*t.Current());
    EXPECT_NE(t.Current(), held);
    EXPECT_FALSE(t.Undo());
    // The reader's State is whole; the ones no one holds are gone.
    EXPECT_EQ(held->turns, 1);
    EXPECT_EQ(*held->crop, (Crop4{0.25, 0.25, 0.75, 0.75}));
    EXPECT_TRUE(held->autoLevels);
    EXPECT_TRUE(below.expired());

    // Kept alive on purpose: a freed State's address could be used again, and the comparison below
    // would then prove nothing.
    const StatePtr fresh = t.Current();
    t.UndoAll(); // also on a history of one
    EXPECT_EQ(t.Depth(), 1u);
    EXPECT_NE(t.Current(), fresh);
    ExpectDefault(*t.Current());
}

TEST(Transformations, AVeryLongHistoryIsReleasedWithoutDeepRecursion)
{
    // Deep enough that states freeing one another through nested destructors could exhaust the
    // stack.
    constexpr int kStates = 300000;
    std::weak_ptr<const State> bottom;
    {
        // The inner block matters: the second long history is released by the destructor at its
        // end, the first by UndoAll, so both ways of letting go are tried.
        Transformations t;
        t.Rotate90(1);
        bottom = t.Current();
        for (int i = 1; i < kStates; ++i)
            t.Rotate90(1);
        EXPECT_EQ(t.Depth(), static_cast<std::size_t>(kStates) + 1);
        t.UndoAll();
        EXPECT_TRUE(bottom.expired());
        for (int i = 0; i < kStates; ++i)
            t.ChangeGamma(0.0625);
        bottom = t.Current();
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(t.Undo());
    }
    EXPECT_TRUE(bottom.expired());
}

// A reader on another thread takes Current while the window's thread pushes, pops and resets:
// it always finds a whole State and may keep using it after it left the history.
TEST(Transformations, ReaderSeesWholeStatesWhileTheWriterEdits)
{
    Transformations t;
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<long> faults{0};

    auto reader = [&] {
        // Up to 64 States are held past their time in the history and read again after the loop,
        // to show that popping or resetting does not touch a State someone still holds.
        std::vector<StatePtr> kept;
        while (!stop.load()) {
            const StatePtr s = t.Current();
            if (!s) {
                ++faults;
                continue;
            }
            // The writer only makes States with turns 0..8 and the crop (0.25 .. 0.75) or none.
            if (s->turns < 0 || s->turns > 8 || s->angle != 0.0 || s->gamma != 1.0 ||
                (s->crop && *s->crop != Crop4{0.25, 0.25, 0.75, 0.75}))
                ++faults;
            if (kept.size() < 64)
                kept.push_back(s);
            ++reads;
        }
        for (const auto& s : kept) // long popped or reset away by now
            if (s->turns < 0 || s->turns > 8)
                ++faults;
    };
    std::thread r1(reader), r2(reader);

    // Runs at least 3000 rounds and goes on until the readers have made 1000 reads, so the threads
    // really overlap. The break near a million rounds keeps starved readers from holding the test
    // up forever.
    for (int round = 0; round < 3000 || reads.load() < 1000; ++round) {
        for (int i = 0; i < 8; ++i)
            t.Rotate90(1);
        t.Crop(0.25, 0.25, 0.75, 0.75);
        t.AutoLevels();
        // The two undos remove auto levels and the crop, and the loop after them takes the eight
        // turns down to four, so UndoAll still has several states to release.
        t.Undo();
        t.Undo();
        for (int i = 0; i < 4; ++i)
            t.Undo();
        t.UndoAll();
        if (round > 1000000)
            break;
    }
    stop = true;
    // Both readers must end before the faults are judged, as they check their kept States only
    // after seeing stop.
    r1.join();
    r2.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(t.Depth(), 1u);
}
