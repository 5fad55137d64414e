// SPDX-License-Identifier: MIT
// A held key: the auto-repeat presses that queue up while the window's thread renders count as
// one step; a fresh press always acts, and keys keep their order.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "fcform/mainform.h"
#include "recordingengine.h"

namespace {

std::string PathOf(int k)
{
    return "/pics/img" + std::to_string(100 + k) + ".jpg";
}

// Logs what the window asked for, in order. The first render or gamma step runs whileBusy
// before answering: what it posts is input that queued up while the window's thread was busy.
class BusyEngine : public RecordingEngine {
public:
    std::function<void()> whileBusy;
    std::vector<std::string> log;

    const Bitmap* Prepare(const std::string& prev, const std::string& cur,
                          const std::string& next) override
    {
        for (int k = 0; k < 20; ++k) {
            if (PathOf(k) == cur)
                log.push_back("row " + std::to_string(k));
        }
        Busy();
        return RecordingEngine::Prepare(prev, cur, next);
    }

    bool ChangeGamma(double step) override
    {
        log.push_back(step > 0 ? "+" : "-");
        Busy();
        return true;
    }

private:
    void Busy()
    {
        if (auto busy = std::exchange(whileBusy, {}))
            busy();
    }
};

struct Key {
    Qt::Key key;
    const char* text;
    bool repeat; // an auto-repeat press of a held key
};

constexpr Key down{Qt::Key_Down, "", false};
constexpr Key downHeld{Qt::Key_Down, "", true};
constexpr Key upFresh{Qt::Key_Up, "", false};
constexpr Key upHeld{Qt::Key_Up, "", true};
constexpr Key endFresh{Qt::Key_End, "", false};
constexpr Key plus{Qt::Key_Plus, "+", false};
constexpr Key plusHeld{Qt::Key_Plus, "+", true};
constexpr Key minusFresh{Qt::Key_Minus, "-", false};
constexpr Key letterHeld{Qt::Key_I, "i", true}; // every row's name starts with it

void Post(QObject* to, const Key& k)
{
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, k.key, Qt::NoModifier,
                                                  QString::fromLatin1(k.text), k.repeat));
}

class HeldKeyTest : public testing::Test {
protected:
    void SetUp() override
    {
        form.engine = std::make_unique<BusyEngine>();
        engine = static_cast<BusyEngine*>(form.engine.get());
        for (int k = 0; k < 20; ++k)
            form.lbxFiles->addItem(new FileItem(PathOf(k)));
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        form.lbxFiles->setFocus();
        form.lbxFiles->setSelectedIndex(0);
    }

    // Pumps events until the log holds `want` entries (bounded), then some more rounds, so
    // that a step that should not have run shows up in the log too.
    void Pump(size_t want)
    {
        for (int i = 0; i < 1000 && engine->log.size() < want; ++i)
            QCoreApplication::processEvents();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

    MainForm form;
    BusyEngine* engine = nullptr;
};

TEST_F(HeldKeyTest, KeysQueuedBehindABusyStepRunInOrderWithRepeatsFolded)
{
    struct Case {
        const char* what;
        Key first;               // typed while idle
        std::vector<Key> queued; // arrived while the first one's step was busy
        std::vector<std::string> want;
        int wantRow;
    };
    const std::vector<Case> cases = {
        {"nothing queued", down, {}, {"row 1"}, 1},
        {"repeats of a held Down count as one",
         down,
         {downHeld, downHeld, downHeld, downHeld, downHeld},
         {"row 1", "row 2"},
         2},
        {"fresh presses each move", down, {down, down}, {"row 1", "row 2", "row 3"}, 3},
        {"a fresh press between repeats splits them",
         down,
         {downHeld, downHeld, downHeld, down, downHeld, downHeld, downHeld},
         {"row 1", "row 2", "row 3", "row 4"},
         4},
        {"a fresh press waits for the pending repeat",
         down,
         {downHeld, downHeld, downHeld, upFresh},
         {"row 1", "row 2", "row 1"},
         1},
        {"a repeat of another key waits for the pending one",
         down,
         {downHeld, downHeld, downHeld, upHeld, upHeld, upHeld},
         {"row 1", "row 2", "row 1"},
         1},
        {"End after held Down",
         down,
         {downHeld, downHeld, endFresh},
         {"row 1", "row 2", "row 19"},
         19},
        {"a held + steps gamma once",
         plus,
         {plusHeld, plusHeld, plusHeld, plusHeld},
         {"+", "+"},
         0},
        {"a fresh - after a held +", plus, {plusHeld, plusHeld, minusFresh}, {"+", "+", "-"}, 0},
        {"a held + after held Down",
         down,
         {downHeld, downHeld, plusHeld, plusHeld},
         {"row 1", "row 2", "+"},
         2},
        {"a held letter never moves the selection",
         down,
         {letterHeld, letterHeld, letterHeld},
         {"row 1"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form.lbxFiles->setSelectedIndex(0);
        engine->log.clear();
        engine->whileBusy = [this, &c] {
            for (const Key& k : c.queued)
                Post(form.lbxFiles, k);
        };
        QTest::keyClick(form.lbxFiles, c.first.key, Qt::NoModifier);
        Pump(c.want.size());
        EXPECT_EQ(engine->log, c.want);
        EXPECT_EQ(form.lbxFiles->selectedIndex(), c.wantRow);
    }
}

TEST_F(HeldKeyTest, EveryRepeatThatArrivesWhileIdleMoves)
{
    for (size_t i = 1; i <= 3; ++i) {
        Post(form.lbxFiles, downHeld);
        Pump(i);
        ASSERT_EQ(engine->log.size(), i);
        EXPECT_EQ(form.lbxFiles->selectedIndex(), static_cast<int>(i));
    }
    EXPECT_EQ(engine->log, (std::vector<std::string>{"row 1", "row 2", "row 3"}));
}

TEST_F(HeldKeyTest, ARepeatPendingWhenTheWindowClosesRendersNothing)
{
    engine->whileBusy = [this] {
        Post(form.lbxFiles, downHeld);
        Post(form.lbxFiles, downHeld);
        QMetaObject::invokeMethod(
            &form, [this] { form.close(); }, Qt::QueuedConnection);
    };
    QTest::keyClick(form.lbxFiles, Qt::Key_Down);
    Pump(2);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(engine->log, std::vector<std::string>{"row 1"});
}

} // namespace
