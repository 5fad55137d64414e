// SPDX-License-Identifier: MIT
// Edit commands, the one-letter keys and the size boxes, on a real window over a recording engine.
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "fcform/mainform.h"
#include "fcform/mypicturebox.h"
#include "imageprocessor/targetsize.h"
#include "platform/console.h"
#include "platform/guard.h"
#include "testsupport.h"

namespace {

// Answers every operation without a picture file behind it and writes down what it was asked.
class RecordingEngine : public ImageProcessor {
public:
    RecordingEngine() : ImageProcessor({}) {}

    // The texts stand in call order. Tests clear the list before a case and compare it whole, so a
    // second or unexpected call fails as surely as a missing one.
    std::vector<std::string> calls;
    // The result of each recorded operation that returns a bool. Crop returns a pointer and pays
    // no attention to it.
    bool answer = true;
    // CurrentBitmap hands out this object's address, so tests can tell by pointer whether the
    // window took the engine's picture.
    BitmapPtr current = SolidBitmap(40, 30);
    bool hasCurrent = false; // false: CurrentBitmap gives none, so a save does nothing

    // The call is written down before the answer is given, so a refused operation leaves the same
    // trace as an accepted one.
    bool Record(const std::string& call)
    {
        calls.push_back(call);
        return answer;
    }

    // There is no range check here: a text such as "SetTargetSize 800x900" in calls means that the
    // window itself let the numbers through.
    bool SetTargetSize(int32_t w, int32_t h) override
    {
        return Record("SetTargetSize " + std::to_string(w) + "x" + std::to_string(h));
    }
    // This and the other unrecorded overrides keep calls down to commands, whatever the window
    // asks for while it is shown and painted.
    const Bitmap* GetThumb(const std::string&) override { return nullptr; }
    void Start() override {}
    void PostJob(JobPtr) override {}
    void Stop() override {}
    const Bitmap* Prepare(const std::string&, const std::string&, const std::string&) override
    {
        return nullptr;
    }
    void PrefetchThumb(const std::string&) override {}
    bool Save(const std::string& out, std::string&) override { return Record("Save " + out); }
    const Bitmap* CurrentBitmap() const override { return hasCurrent ? current.get() : nullptr; }
    std::string CurrentName() const override { return {}; }
    bool TurnLeft() override { return Record("TurnLeft"); }
    bool TurnRight() override { return Record("TurnRight"); }
    bool Undo() override { return Record("Undo"); }
    bool UndoAll() override { return Record("UndoAll"); }
    // The angle is dropped, so tests learn that a rotation was asked for, but not by how much.
    bool RotateBy(double) override { return Record("RotateBy"); }
    // Null is the only result, so after a crop the window never gets a new picture from this
    // engine.
    const Bitmap* Crop(double, double, double, double) override
    {
        Record("Crop");
        return nullptr;
    }
    std::string DateOf(const std::string&) override { return {}; }
    bool AutoLevels() override { return Record("AutoLevels"); }
    // std::to_string prints six decimals: a step of 0.0625 is recorded as "0.062500", the form
    // that both tables below expect.
    bool ChangeGamma(double step) override { return Record("ChangeGamma " + std::to_string(step)); }
};

// Gives each test a fresh, active window whose engine has been exchanged for the recording one.
// Reported errors are gathered along the way and fail the test at its end.
class CommandsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // This has to come before the window is built, because the constructor reads the stored
        // settings. With a fresh directory a test starts from the defaults and leaves the user's
        // settings alone.
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        SetErrorReporter([this](const std::string& text) { errors.push_back(text); });
        form = std::make_unique<MainForm>();
        auto recording = std::make_unique<RecordingEngine>();
        // The raw pointer is taken before the move below gives the engine to the form. It is good
        // only as long as the form keeps that engine.
        engine = recording.get();
        // The exchange happens before the window is shown, so from its first showing on it talks
        // to the recording engine.
        form->engine = std::move(recording);
        form->show();
        form->activateWindow();
        // An inactive window gives its children no real keyboard focus, and most tests here depend
        // on focus. A failed assertion in SetUp also keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void TearDown() override
    {
        // The window goes while the reporter still gathers, so an error raised during its
        // destruction counts too. From here on engine points at nothing valid.
        form.reset();
        // The reporter's lambda holds this fixture's address, so it has to be replaced before the
        // fixture is gone.
        SetErrorReporter({});
        // The streamed part is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(errors.empty()) << errors.front();
    }

    // Marks that h and c would hand to the engine, over a picture in the box.
    void PlaceMarks()
    {
        // The values differ from the cleared ones, {0, 0} for the horizon and {-1, -1} for the
        // crop, so MarksCleared is false until a command resets them.
        form->horizonMarks = {Vec{100, 200}, Vec{500, 180}};
        form->cropCorners = {Vec{10, 10}, Vec{50, 50}};
        form->picBox->setImage(&shownBefore);
    }

    // Holds only when both pairs are reset, each to its own cleared value. False therefore means
    // that at least one mark is left, not that all four are untouched.
    bool MarksCleared() const
    {
        return form->horizonMarks[0] == Vec{0, 0} && form->horizonMarks[1] == Vec{0, 0} &&
               form->cropCorners[0] == Vec{-1, -1} && form->cropCorners[1] == Vec{-1, -1};
    }

    // Waits up to five seconds for the focus to arrive. A failed assertion here leaves only this
    // helper; the calling test is marked as failed but goes on.
    void Focus(QWidget* w)
    {
        w->setFocus();
        ASSERT_TRUE(WaitUntil([w] { return w->hasFocus(); }, 5000));
    }

    TempDir config;
    std::vector<std::string> errors;
    std::unique_ptr<MainForm> form;
    RecordingEngine* engine = nullptr;
    // The picture box gets this object's address, so it must live as long as the form shows it;
    // TearDown destroys the form first.
    Bitmap shownBefore{20, 10};
};

// One edit command with the exact text it must leave in calls. That text is expected whether the
// engine accepts or refuses.
struct EditCase {
    const char* name;
    std::function<void(MainForm&)> run;
    const char* call;
    bool resetsMarks;
};

const EditCase editCases[] = {
    {"OnTurnLeft", [](MainForm& f) { f.OnTurnLeft(); }, "TurnLeft", true},
    {"OnTurnRight", [](MainForm& f) { f.OnTurnRight(); }, "TurnRight", true},
    {"OnUndo", [](MainForm& f) { f.OnUndo(); }, "Undo", false},
    {"OnUndoAll", [](MainForm& f) { f.OnUndoAll(); }, "UndoAll", false},
    {"OnAutoLevel", [](MainForm& f) { f.OnAutoLevel(); }, "AutoLevels", false},
    {"StepGamma up", [](MainForm& f) { f.StepGamma(+0.0625); }, "ChangeGamma 0.062500", false},
    {"StepGamma down", [](MainForm& f) { f.StepGamma(-0.0625); }, "ChangeGamma -0.062500", false},
};

// Runs each command twice on the same window, first with the engine accepting and then refusing.
// Marks, picture and focus are set up again for each run, so no run leans on the one before.
TEST_F(CommandsTest, EditCommandsShowTheCurrentPictureOnlyWhenTheEngineAccepts)
{
    // Without this CurrentBitmap would be null, and an accepted command would have no picture to
    // bring into the box.
    engine->hasCurrent = true;
    for (const EditCase& c : editCases) {
        for (bool answer : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (answer ? " accepted" : " refused"));
            engine->answer = answer;
            engine->calls.clear();
            PlaceMarks();
            // The focus starts in a text box, so finding it on the list afterwards is the
            // command's doing.
            Focus(form->txtOutFile);

            c.run(*form);

            EXPECT_EQ(engine->calls, std::vector<std::string>{c.call});
            // Compared by address: an accepted command brings in the engine's 40 x 30 bitmap, a
            // refused one leaves the 20 x 10 one in the box.
            EXPECT_EQ(form->picBox->image(), answer ? engine->current.get() : &shownBefore);
            // Only a quarter turn moves the picture under the marks, accepted or not.
            EXPECT_EQ(MarksCleared(), c.resetsMarks);
            EXPECT_TRUE(form->lbxFiles->hasFocus());
        }
    }
}

struct KeyCase {
    char typed;
    Qt::KeyboardModifiers modifiers;
    const char* call; // "" for none
};

// The character's case decides, not the Shift flag: 'L' does nothing with or without it. Ctrl
// keeps l and a from acting, while the keypad flag makes no difference to the signs.
const KeyCase keyCases[] = {
    {'g', Qt::NoModifier, ""}, // the save; without a current picture it writes nothing
    {'l', Qt::NoModifier, "TurnLeft"},
    {'r', Qt::NoModifier, "TurnRight"},
    {'h', Qt::NoModifier, "RotateBy"},
    {'c', Qt::NoModifier, "Crop"},
    {'a', Qt::NoModifier, "AutoLevels"},
    {'+', Qt::NoModifier, "ChangeGamma 0.062500"},
    {'-', Qt::NoModifier, "ChangeGamma -0.062500"},
    {'+', Qt::KeypadModifier, "ChangeGamma 0.062500"},
    {'-', Qt::KeypadModifier, "ChangeGamma -0.062500"},
    {'G', Qt::ShiftModifier, ""},
    {'L', Qt::ShiftModifier, ""},
    {'R', Qt::ShiftModifier, ""},
    {'H', Qt::ShiftModifier, ""},
    {'C', Qt::ShiftModifier, ""},
    {'A', Qt::ShiftModifier, ""},
    {'L', Qt::NoModifier, ""}, // Caps Lock
    {'l', Qt::ControlModifier, ""},
    {'a', Qt::ControlModifier, ""},
    {'x', Qt::NoModifier, ""},
    {'u', Qt::NoModifier, ""}, // Undo has no key
    {'=', Qt::NoModifier, ""},
    {'_', Qt::NoModifier, ""},
};

TEST_F(CommandsTest, KeyTableRunsLowerCaseLettersAndTheSigns)
{
    for (const KeyCase& k : keyCases) {
        SCOPED_TRACE(std::string("typed '") + k.typed + "' modifiers " +
                     std::to_string(k.modifiers.toInt()));
        engine->calls.clear();
        // The marks are placed again for each key, because l and r clear them and h and c further
        // down would then have nothing to work with.
        PlaceMarks();
        Focus(form->lbxFiles);

        QTest::keyClick(form->lbxFiles, k.typed, k.modifiers);

        // An empty text becomes an empty vector, so the rows without a command also fail if the
        // engine is asked for anything.
        const std::vector<std::string> expected =
            *k.call ? std::vector<std::string>{k.call} : std::vector<std::string>{};
        EXPECT_EQ(engine->calls, expected);
    }
}

// The upper-case key goes first, while the box is still in its initial stretch mode. If Z switched
// too, the first check would already see centerImage.
TEST_F(CommandsTest, ZKeySwitchesTheViewAndItsUpperCaseDoesNot)
{
    Focus(form->lbxFiles);
    QTest::keyClick(form->lbxFiles, 'Z', Qt::ShiftModifier);
    EXPECT_EQ(form->picBox->sizeMode(), MyPictureBox::stretchImage);
    QTest::keyClick(form->lbxFiles, 'z');
    EXPECT_EQ(form->picBox->sizeMode(), MyPictureBox::centerImage);
}

TEST_F(CommandsTest, SaveKeyReachesTheSaveCommand)
{
    engine->hasCurrent = true;
    engine->answer = true;
    // The name lies in the test's own directory, where no such file exists, so the save does not
    // stop at a question about overwriting.
    form->txtOutFile->setText(QString::fromStdString(config.file("out07.jpg")));
    Focus(form->lbxFiles);

    QTest::keyClick(form->lbxFiles, 'g');

    EXPECT_EQ(engine->calls, std::vector<std::string>{"Save " + config.file("out07.jpg")});
}

TEST_F(CommandsTest, EveryCharacterTypedInTheListIsHandled)
{
    for (const char* name : {"apple.jpg", "garden.jpg", "lake.jpg", "xmas.jpg"}) {
        auto* item = new FileItem(config.file(name));
        item->setText(QString::fromLatin1(name)); // what the list's own type-ahead would match
        form->lbxFiles->addItem(item);
    }
    // From row 0 a type-ahead would be visible: g would jump to row 1, l to row 2 and x to row 3.
    form->lbxFiles->setSelectedIndex(0);
    Focus(form->lbxFiles);

    // The set mixes command letters (g, l), letters without a command (x, q) and capitals. The
    // selection has to stay put for all of them, not just for those that do something.
    for (char typed : {'g', 'x', 'l', 'G', 'X', 'q'}) {
        SCOPED_TRACE(std::string("typed ") + typed);
        QTest::keyClick(form->lbxFiles, typed);
        EXPECT_EQ(form->lbxFiles->selectedIndex(), 0);
    }

    // Keys that type no character still move through the list.
    QTest::keyClick(form->lbxFiles, Qt::Key_Down);
    EXPECT_EQ(form->lbxFiles->selectedIndex(), 1);

    // The rows are searchable, so a typed letter that got through would have moved the selection.
    form->lbxFiles->keyboardSearch(QStringLiteral("x"));
    EXPECT_EQ(form->lbxFiles->selectedIndex(), 3);
}

// Calls OnKeyPress directly to check its return value, which is true when the list is to see no
// more of the key.
TEST_F(CommandsTest, OnlyTheListMarksTypedCharactersHandled)
{
    // Control characters count as typed text as well: Esc carries 0x1b, Return a carriage return
    // and Ctrl+G the byte 0x07, and the list's handler claims each of them.
    const struct {
        int key;
        const char* text;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {Qt::Key_X, "x", Qt::NoModifier},       {Qt::Key_G, "g", Qt::NoModifier},
        {Qt::Key_L, "L", Qt::ShiftModifier},    {Qt::Key_Escape, "\x1b", Qt::NoModifier},
        {Qt::Key_Return, "\r", Qt::NoModifier}, {Qt::Key_G, "\x07", Qt::ControlModifier},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.text);
        QKeyEvent e(QEvent::KeyPress, k.key, k.modifiers, QString::fromLatin1(k.text));
        EXPECT_TRUE(form->OnKeyPress(form->lbxFiles, &e));
        // These are the window and, apart from the list, the very controls from which Esc clears
        // the marks in the next test.
        for (QObject* other : std::initializer_list<QObject*>{
                 form.get(), form->picBox, form->btnUndoAll, form->btnHorizonLineup, form->btnSave,
                 form->btnZoom, form->btnBrowse, form->btnCrop}) {
            // Each receiver gets its own event, so nothing that an earlier handler set on an event
            // can influence the next result.
            QKeyEvent again(QEvent::KeyPress, k.key, k.modifiers, QString::fromLatin1(k.text));
            EXPECT_FALSE(form->OnKeyPress(other, &again)) << other->objectName().toStdString();
        }
    }
    // Tab moves the focus on; it is no typed text for the list.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    EXPECT_FALSE(form->OnKeyPress(form->lbxFiles, &tab));
}

TEST_F(CommandsTest, EscClearsTheMarksFromTheKeyControlsOnly)
{
    struct Target {
        const char* name;
        QWidget* widget;
        bool clears;
    };
    const Target targets[] = {
        {"lbxFiles", form->lbxFiles, true},
        {"picBox", form->picBox, true},
        {"btnUndoAll", form->btnUndoAll, true},
        {"btnHorizonLineup", form->btnHorizonLineup, true},
        {"btnSave", form->btnSave, true},
        {"btnZoom", form->btnZoom, true},
        {"btnBrowse", form->btnBrowse, true},
        {"btnCrop", form->btnCrop, true},
        {"txtWidth", form->txtWidth, false},
        {"txtHeight", form->txtHeight, false},
        {"txtOutFile", form->txtOutFile, false},
        {"btnTurnLeft", form->btnTurnLeft, false},
        {"btnTurnRight", form->btnTurnRight, false},
        {"btnAuto", form->btnAuto, false},
        {"btnUndo", form->btnUndo, false},
        {"btnHelp", form->btnHelp, false},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        // An earlier target may have cleared the marks, so they are placed anew. Otherwise the
        // text boxes and turn buttons, which must leave them alone, would find them already gone.
        PlaceMarks();
        Focus(t.widget);
        QTest::keyClick(t.widget, Qt::Key_Escape);
        EXPECT_EQ(MarksCleared(), t.clears);
    }
}

TEST_F(CommandsTest, LettersTypedIntoATextBoxAreText)
{
    form->txtOutFile->setText(QStringLiteral("/tmp/a"));
    Focus(form->txtOutFile);
    // Each of these seven characters is a command when typed in the list. setText leaves the
    // cursor at the end, so here they are appended to the name.
    QTest::keyClicks(form->txtOutFile, QStringLiteral("lrhca+-"));
    EXPECT_EQ(form->txtOutFile->text(), QStringLiteral("/tmp/alrhca+-"));
    EXPECT_TRUE(engine->calls.empty());
}

// The texts pass two stages. If either is not a whole 32-bit number, there is no line and no call;
// if both are, the line appears, but the engine is asked only when both are above zero.
struct SizeCase {
    const char* width;
    const char* height;
    const char* line;       // null: no line at all
    const char* targetSize; // null: the engine is not asked
};

// The edges of the number range are covered from both sides: 2147483647 is taken and 2147483648 is
// not, while -2147483648 is still a number, so it gets its line but no call. Leading zeros stay
// decimal, and "-0" is printed as 0.
const SizeCase sizeCases[] = {
    {"800", "900", "new target size: 800x900", "SetTargetSize 800x900"},
    {"0800", "900", "new target size: 800x900", "SetTargetSize 800x900"},
    {"+800", "900", "new target size: 800x900", "SetTargetSize 800x900"},
    {"1200", "+0600", "new target size: 1200x600", "SetTargetSize 1200x600"},
    {"2147483647", "1", "new target size: 2147483647x1", "SetTargetSize 2147483647x1"},
    {"-5", "900", "new target size: -5x900", nullptr},
    {"800", "0", "new target size: 800x0", nullptr},
    {"-0", "900", "new target size: 0x900", nullptr},
    {"-2147483648", "900", "new target size: -2147483648x900", nullptr},
    {"800 ", "900", nullptr, nullptr},
    {" 800", "900", nullptr, nullptr},
    {"", "900", nullptr, nullptr},
    {"800", "", nullptr, nullptr},
    {"2147483648", "900", nullptr, nullptr},
    {"-2147483649", "900", nullptr, nullptr},
    {"99999999999999999999999", "900", nullptr, nullptr},
    {"+", "900", nullptr, nullptr},
    {"-", "900", nullptr, nullptr},
    {"+-8", "900", nullptr, nullptr},
    {"8e2", "900", nullptr, nullptr},
    {"0x20", "900", nullptr, nullptr},
    {"800", "9OO", nullptr, nullptr},
    {"\xd9\xa8\xd9\xa0\xd9\xa0", "900", nullptr, nullptr}, // Arabic-Indic 800
    {"８００", "900", nullptr, nullptr},                   // full-width 800
};

TEST_F(CommandsTest, SizeBoxTexts)
{
    for (const SizeCase& c : sizeCases) {
        SCOPED_TRACE(std::string("'") + c.width + "' x '" + c.height + "'");
        engine->calls.clear();
        form->txtWidth->setText(QString::fromUtf8(c.width));
        form->txtHeight->setText(QString::fromUtf8(c.height));
        // A new recorder for each case, made just before the call, keeps the counts to this case
        // alone.
        ConsoleRecorder console;

        form->OnMaxSizeChanged();

        // Counting by prefix also catches a line with the wrong numbers, which the exact count
        // below would not see.
        EXPECT_EQ(console.CountStartingWith("new target size: "), c.line ? 1u : 0u);
        if (c.line) {
            EXPECT_EQ(console.Count(c.line), 1u);
        }
        const std::vector<std::string> expected =
            c.targetSize ? std::vector<std::string>{c.targetSize} : std::vector<std::string>{};
        EXPECT_EQ(engine->calls, expected);
        // The boxes keep what was typed.
        EXPECT_EQ(form->txtWidth->text(), QString::fromUtf8(c.width));
        EXPECT_EQ(form->txtHeight->text(), QString::fromUtf8(c.height));
    }
}

TEST_F(CommandsTest, NewTargetSizeShowsThePictureWhenTheEngineAccepts)
{
    engine->hasCurrent = true;
    form->picBox->setImage(&shownBefore);
    form->txtWidth->setText(QStringLiteral("1000"));
    form->txtHeight->setText(QStringLiteral("700"));

    // The refusal has to come first, while the box still shows shownBefore. The texts are the same
    // for both calls, so the engine's answer alone makes the difference.
    engine->answer = false; // nothing changed
    form->OnMaxSizeChanged();
    EXPECT_EQ(form->picBox->image(), &shownBefore);

    engine->answer = true;
    form->OnMaxSizeChanged();
    EXPECT_EQ(form->picBox->image(), engine->current.get());
}

TEST_F(CommandsTest, LeavingASizeBoxSetsTheTargetSize)
{
    form->txtHeight->setText(QStringLiteral("900"));
    Focus(form->txtWidth);
    // With the old text selected, the typed digits replace it; otherwise they would be added to
    // the stored width.
    form->txtWidth->selectAll();
    QTest::keyClicks(form->txtWidth, QStringLiteral("800"));
    EXPECT_TRUE(engine->calls.empty()); // typing alone changes nothing

    ConsoleRecorder console;
    // Taking the focus out of the width box is what sets off the change. The recorder above starts
    // after the typing, so it sees only what this move causes.
    Focus(form->lbxFiles);

    EXPECT_EQ(console.Count("new target size: 800x900"), 1u);
    EXPECT_EQ(engine->calls, std::vector<std::string>{"SetTargetSize 800x900"});
    // The size boxes leave the focus where it went.
    EXPECT_TRUE(form->lbxFiles->hasFocus());
}

// The window's own engine, before any folder was opened.
class WithoutPictureTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        // The target size is stored outside the window, so a value from another test could still
        // be there. It is set before the window is built and put back after the window is gone.
        StoreTargetSize(1200, 900);
        SetErrorReporter([this](const std::string& text) { errors.push_back(text); });
        form = std::make_unique<MainForm>();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void TearDown() override
    {
        form.reset();
        SetErrorReporter({});
        StoreTargetSize(1200, 900);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }

    TempDir config;
    std::vector<std::string> errors;
    std::unique_ptr<MainForm> form;
};

TEST_F(WithoutPictureTest, CommandsShowNothingButTurnsStillClearTheMarks)
{
    for (char typed : {'l', 'r', 'a', '+', '-', 'h', 'c'}) {
        SCOPED_TRACE(std::string("typed ") + typed);
        // The marks are filled in for each key, since l and r clear them. For h and c they matter
        // most: those find marks to use and still have to leave them in place.
        form->horizonMarks = {Vec{100, 200}, Vec{500, 180}};
        form->cropCorners = {Vec{10, 10}, Vec{50, 50}};
        form->lbxFiles->setFocus();
        QTest::keyClick(form->lbxFiles, typed);
        const bool turned = typed == 'l' || typed == 'r';
        EXPECT_EQ((form->horizonMarks[0] == Vec{0, 0}), turned);
        EXPECT_EQ((form->cropCorners[0] == Vec{-1, -1}), turned);
        EXPECT_EQ(form->picBox->image(), nullptr);
    }
    // These are called directly because undo has no letter key. The focus is first moved to a text
    // box, so its return to the list is the command's work.
    for (auto command : {&MainForm::OnUndo, &MainForm::OnUndoAll}) {
        form->txtOutFile->setFocus();
        ASSERT_TRUE(form->txtOutFile->hasFocus());
        (form.get()->*command)();
        EXPECT_EQ(form->picBox->image(), nullptr);
        EXPECT_TRUE(form->lbxFiles->hasFocus());
    }
}

TEST_F(WithoutPictureTest, SizeBoxesSetTheTargetSizeBeforeAnyPicture)
{
    form->txtWidth->setText(QStringLiteral("800"));
    form->txtHeight->setText(QStringLiteral("900"));
    form->OnMaxSizeChanged();
    // Read back from the store rather than from the boxes, so this shows that the size was really
    // taken over without a picture.
    EXPECT_EQ(LoadTargetSize(), (Size{800, 900}));
    EXPECT_EQ(form->picBox->image(), nullptr);

    // Refused values leave the size alone.
    ConsoleRecorder console;
    // The height box still holds 900, so the line reads -5x900. It is printed before the refusal,
    // and the stored size stays at 800 x 900.
    form->txtWidth->setText(QStringLiteral("-5"));
    form->OnMaxSizeChanged();
    EXPECT_EQ(console.Count("new target size: -5x900"), 1u);
    EXPECT_EQ(LoadTargetSize(), (Size{800, 900}));
}

// The window's own engine with one real picture current.
class WithPictureTest : public WithoutPictureTest {
protected:
    void SetUp() override
    {
        WithoutPictureTest::SetUp();
        // A fatal failure in the base's SetUp returns only from that function, so without this
        // check the set-up would go on with a window that never became active.
        if (HasFatalFailure())
            return;
        // The picture is exactly as large as the 1200 x 900 target, so it comes out of the engine
        // unscaled.
        const QImage picture =
            MakeImage(1200, 900, [](int x, int y) { return qRgb(x % 256, y % 256, 128); });
        path = config.file("photo.bmp");
        ASSERT_TRUE(picture.save(QString::fromStdString(path)));
        form->engine->Start();
        // The picture goes straight into the box; the list stays empty in these tests.
        form->ShowPicture(form->engine->Prepare("", path, ""));
        ASSERT_NE(form->picBox->image(), nullptr);
        ASSERT_EQ(form->picBox->image()->width(), 1200);
    }

    void TearDown() override
    {
        // The engine has to stop while the form still owns it, because the base's TearDown
        // destroys the form.
        form->engine->Stop();
        WithoutPictureTest::TearDown();
    }

    std::string path;
};

// Each '-' takes off 0.0625, so fifteen steps lead from 1 to 0.0625 and the sixteenth would reach
// 0.
TEST_F(WithPictureTest, EveryGammaStepShowsThePictureAgain)
{
    // Sixteen steps down from gamma 1: the last one is refused by the edit model and still shows.
    for (int step = 1; step <= 16; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // The box is emptied before each step, so a picture in it afterwards was shown by this
        // step and not left over from the last.
        form->ShowPicture(nullptr);
        form->lbxFiles->setFocus();
        QTest::keyClick(form->lbxFiles, '-');
        ASSERT_NE(form->picBox->image(), nullptr);
        // The current bitmap is asked for after the key, since an edit may have put a new one in
        // place of the old.
        EXPECT_EQ(form->picBox->image(), form->engine->CurrentBitmap());
    }
}

// The turned picture is 1200 high with 900 allowed, so it is scaled by 0.75, and its width of 900
// becomes 675.
TEST_F(WithPictureTest, TurnShowsTheTurnedPictureAndClearsTheMarks)
{
    form->horizonMarks = {Vec{100, 200}, Vec{500, 180}};
    form->lbxFiles->setFocus();
    QTest::keyClick(form->lbxFiles, 'l');
    ASSERT_NE(form->picBox->image(), nullptr);
    EXPECT_EQ(form->picBox->image()->width(), 675); // 900 x 1200 within the 1200 x 900 limit
    EXPECT_EQ(form->picBox->image()->height(), 900);
    EXPECT_EQ(form->horizonMarks[0], (Vec{0, 0}));
}

TEST_F(WithPictureTest, ANarrowerSizeBoxRendersThePictureAgain)
{
    form->txtHeight->setText(QStringLiteral("900"));
    form->txtWidth->setFocus();
    form->txtWidth->selectAll();
    QTest::keyClicks(form->txtWidth, QStringLiteral("800"));
    ConsoleRecorder console;
    // Leaving the width box triggers the rendering. The width is now the tighter limit: 800 / 1200
    // scales the height of 900 to 600.
    form->lbxFiles->setFocus();

    EXPECT_EQ(console.Count("new target size: 800x900"), 1u);
    ASSERT_NE(form->picBox->image(), nullptr);
    EXPECT_EQ(form->picBox->image()->width(), 800);
    EXPECT_EQ(form->picBox->image()->height(), 600);
}

} // namespace
