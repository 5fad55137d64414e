// SPDX-License-Identifier: MIT
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "imageprocessor/bitmap.h"
#include "platform/mailbox.h"
#include "testsupport.h"

namespace {

// Exercises the mailbox functions with real threads: sending, selective receiving, linked spawning
// and the notices sent when a thread ends. A test usually sends to its own thread or spawns a
// linked child, then receives by message type. Messages no handler takes stay queued, so tests
// that spawn also take the child's end notice, lest it remain in the mailbox of the thread running
// them. That notice doubles as a synchronisation point, because it arrives after everything the
// child sent.
struct Ping {
    int n = 0;
};
struct Pong {
    int n = 0;
};
// Carries no data; its type alone tells a receiving thread to finish.
struct Stop {};

// Counts how many of its kind are alive, so a test sees whether a dropped message was released.
struct Counted {
    // The message holds one reference to the token, so a use count back at 1 proves that the
    // message was destroyed.
    explicit Counted(std::shared_ptr<int> token) : token(std::move(token)) {}
    std::shared_ptr<int> token;
};

// Takes the mailbox's own lock, since another thread may be adding to the queue while it is
// counted. The Tid must refer to a real thread.
std::size_t Waiting(const mbox::Tid& tid)
{
    std::scoped_lock guard(tid.state()->lock);
    return tid.state()->queue.size();
}

// Blocks until an end notice arrives and returns the thread it names. Other messages are passed
// over and keep their place, which lets callers inspect them afterwards.
mbox::Tid AwaitLinkTerminated()
{
    mbox::Tid ended;
    mbox::Receive([&](const mbox::LinkTerminated& n) { ended = n.tid; });
    return ended;
}

TEST(Mailbox, ReceiveTakesOldestAcceptedAndLeavesOthersInOrder)
{
    const mbox::Tid self = mbox::ThisTid();
    mbox::Send(self, 1);
    mbox::Send(self, std::string("a"));
    mbox::Send(self, 2);
    mbox::Send(self, std::string("b"));
    mbox::Send(self, 3.5);

    std::vector<std::string> got;
    auto text = [&](std::string s) { got.push_back("s:" + s); };
    auto number = [&](int i) { got.push_back("i:" + std::to_string(i)); };
    auto real = [&](double d) { got.push_back("d:" + std::to_string(static_cast<int>(d * 10))); };

    // The queue starts as 1, a, 2, b, 3.5. Text takes a and real takes 3.5, leaving 1, 2, b for
    // the two-handler receives, which take them strictly by age.
    mbox::Receive(text);
    mbox::Receive(real); // the newest message, past two it does not take
    // Handler order does not matter, message age does.
    mbox::Receive(text, number);
    mbox::Receive(text, number);
    mbox::Receive(number, text);
    EXPECT_EQ(got, (std::vector<std::string>{"s:a", "d:35", "i:1", "i:2", "s:b"}));
    EXPECT_EQ(Waiting(self), 0u);
}

TEST(Mailbox, FirstHandlerTakingTheTypeRuns)
{
    mbox::Send(mbox::ThisTid(), Ping{7});
    int first = 0;
    int second = 0;
    // Both handlers accept a Ping, so the order in which they are listed decides, and only one may
    // run for a message.
    mbox::Receive([&](Ping p) { first = p.n; }, [&](const Ping& p) { second = p.n; });
    EXPECT_EQ(first, 7);
    EXPECT_EQ(second, 0);
}

TEST(Mailbox, ZeroTimeOutNeverWaits)
{
    const mbox::Tid self = mbox::ThisTid();
    int got = 0;
    auto number = [&](int i) { got = i; };
    EXPECT_FALSE(mbox::ReceiveNow(number));

    mbox::Send(self, std::string("not for this receive"));
    EXPECT_FALSE(mbox::ReceiveNow(number));
    EXPECT_EQ(Waiting(self), 1u) << "a message no handler takes stays waiting";

    mbox::Send(self, 4);
    EXPECT_TRUE(mbox::ReceiveNow(number));
    EXPECT_EQ(got, 4);
    EXPECT_FALSE(mbox::ReceiveNow(number));

    // The string was passed over by several receives for an int and must still be there, intact.
    std::string text;
    EXPECT_TRUE(mbox::ReceiveNow([&](std::string s) { text = s; }));
    EXPECT_EQ(text, "not for this receive");
}

TEST(Mailbox, MoveOnlyMessageReachesEveryKindOfHandler)
{
    const mbox::Tid self = mbox::ThisTid();
    Bitmap* sent = nullptr;
    auto send = [&] {
        BitmapPtr b = FilledBitmap(3, 2, 0x123456);
        // The address is noted before the move, because b no longer owns the bitmap afterwards.
        sent = b.get();
        mbox::Send(self, std::move(b));
    };
    BitmapPtr kept;
    send();
    mbox::Receive([&](BitmapPtr b) { kept = std::move(b); });
    EXPECT_EQ(kept.get(), sent) << "no pixel is copied";
    // The previous bitmap is still owned by kept while the new one is allocated, so their
    // addresses differ and the next check cannot pass on a stale pointer.
    send();
    mbox::Receive([&](BitmapPtr& b) { kept = std::move(b); });
    EXPECT_EQ(kept.get(), sent);
    send();
    mbox::Receive([&](BitmapPtr&& b) { kept = std::move(b); });
    EXPECT_EQ(kept.get(), sent);
}

TEST(Mailbox, SpawnPassesArgumentAndNoticesEndOnReturn)
{
    const mbox::Tid self = mbox::ThisTid();
    const mbox::Tid child =
        mbox::SpawnLinked([](mbox::Tid to) { mbox::Send(to, std::string("hello")); }, self);
    std::string text;
    mbox::Receive([&](std::string s) { text = s; });
    EXPECT_EQ(text, "hello");
    EXPECT_EQ(AwaitLinkTerminated(), child);
    EXPECT_NE(child, self);
}

TEST(Mailbox, NoticesEndOnException)
{
    // The job ignores its argument, so an empty Tid fills the place. An exception that leaves the
    // job must end only that thread and produce the same notice as a normal return.
    const mbox::Tid child =
        mbox::SpawnLinked([](mbox::Tid) { throw std::runtime_error("job failed"); }, mbox::Tid());
    EXPECT_EQ(AwaitLinkTerminated(), child);
}

TEST(Mailbox, NoticeComesAfterEverythingTheThreadSent)
{
    const mbox::Tid child = mbox::SpawnLinked(
        [](mbox::Tid to) {
            for (int i = 0; i < 100; ++i)
                mbox::Send(to, Ping{i});
        },
        mbox::ThisTid());
    // Taking only the notice first must still find it behind the pings.
    EXPECT_EQ(AwaitLinkTerminated(), child);
    // The notice was queued last, so all the pings are already here and a receive that does not
    // wait is enough.
    for (int i = 0; i < 100; ++i) {
        int n = -1;
        ASSERT_TRUE(mbox::ReceiveNow([&](Ping p) { n = p.n; }));
        EXPECT_EQ(n, i);
    }
}

TEST(Mailbox, OwnerEndingNotifiesChild)
{
    std::atomic<bool> noticed{false};
    bool pingedFirst = false;
    mbox::Tid ownerTid;
    mbox::Tid noticeFrom;
    // A plain std::thread becomes an owner simply by spawning, and its end must still be announced
    // to the child.
    std::thread owner([&] {
        ownerTid = mbox::ThisTid();
        const mbox::Tid child = mbox::SpawnLinked(
            [&](mbox::Tid) {
                // What the owner sent before it ended still comes first.
                mbox::Receive([&](Ping) { pingedFirst = true; },
                              [&](const mbox::OwnerTerminated&) {});
                // Had the owner's notice come before the ping, the first receive would have used
                // it up and pingedFirst would stay false.
                mbox::Receive([&](const mbox::OwnerTerminated& n) { noticeFrom = n.tid; });
                // Set last, since the test waits for this flag before it reads the plain variables
                // written above and before its locals go away.
                noticed = true;
                // Its own end notice goes to the ended owner and is dropped.
            },
            mbox::Tid());
        mbox::Send(child, Ping{});
    });
    owner.join();
    EXPECT_TRUE(WaitUntil([&] { return noticed.load(); }));
    EXPECT_TRUE(pingedFirst);
    EXPECT_EQ(noticeFrom, ownerTid);
}

// A thread that spawns when its owner has just ended must not wait for that owner while the
// owner waits for it.
TEST(Mailbox, SpawnRightAfterOwnerEndedDoesNotDeadlock)
{
    std::atomic<bool> spawned{false};
    const mbox::Tid owner = mbox::SpawnLinked(
        [&](mbox::Tid) {
            mbox::SpawnLinked(
                [&](mbox::Tid) {
                    // Waiting for this notice makes sure the owner has ended before the inner
                    // spawn, which is the moment under test.
                    mbox::Receive([](const mbox::OwnerTerminated&) {});
                    mbox::SpawnLinked([](mbox::Tid) {}, mbox::Tid());
                    spawned = true;
                },
                mbox::Tid());
        },
        mbox::Tid());
    EXPECT_EQ(AwaitLinkTerminated(), owner);
    EXPECT_TRUE(WaitUntil([&] { return spawned.load(); }));
}

TEST(Mailbox, SendToEndedThreadIsDroppedAndReleased)
{
    // The job returns at once, and waiting for its notice guarantees that the send below meets an
    // ended thread.
    const mbox::Tid child = mbox::SpawnLinked([](mbox::Tid) {}, mbox::Tid());
    EXPECT_EQ(AwaitLinkTerminated(), child);
    auto token = std::make_shared<int>(0);
    mbox::Send(child, Counted(token));
    // The Tid still leads to the mailbox state after the thread has ended, so its queue can be
    // checked.
    EXPECT_EQ(Waiting(child), 0u);
    EXPECT_EQ(token.use_count(), 1) << "the dropped message is released at once";
    mbox::Send(mbox::Tid(), Ping{}); // to nobody: nothing happens
}

TEST(Mailbox, MessagesLeftWaitingAreReleasedWhenThreadEnds)
{
    auto token = std::make_shared<int>(0);
    // The child takes only Stop, so the Counted message sent earlier is still queued when the
    // thread ends.
    mbox::Tid child = mbox::SpawnLinked([](mbox::Tid) { mbox::Receive([](Stop) {}); }, mbox::Tid());
    mbox::Send(child, Counted(token));
    mbox::Send(child, Stop{});
    EXPECT_EQ(AwaitLinkTerminated(), child);
    // Read right after the notice, so the leftover messages have to be released before the notice
    // is sent.
    EXPECT_EQ(token.use_count(), 1);
}

TEST(Mailbox, UnboundedAndFirstInFirstOut)
{
    constexpr int kCount = 200000;
    const mbox::Tid self = mbox::ThisTid();
    // The sender finishes all its sends before anyone receives: a send never blocks.
    const mbox::Tid child = mbox::SpawnLinked(
        [](mbox::Tid to) {
            for (int i = 0; i < kCount; ++i)
                mbox::Send(to, Ping{i});
        },
        self);
    EXPECT_EQ(AwaitLinkTerminated(), child);
    // The notice has already been taken out, so exactly the pings remain.
    EXPECT_EQ(Waiting(self), static_cast<std::size_t>(kCount));
    int expected = 0;
    bool inOrder = true;
    // The handler does all the work and the loop ends when no Ping is left. After the first wrong
    // number the && stops advancing expected, so the count check fails too unless the error was in
    // the last ping.
    while (mbox::ReceiveNow([&](Ping p) { inOrder = inOrder && p.n == expected++; })) {
    }
    EXPECT_EQ(expected, kCount);
    EXPECT_TRUE(inOrder);
}

// Two threads bounce a counter; a lost wake-up would hang here (the test run's time limit
// catches it), a lost or reordered message shows as a wrong count.
TEST(Mailbox, PingPongLosesNoWakeUp)
{
    constexpr int kRounds = 20000;
    const mbox::Tid self = mbox::ThisTid();
    const mbox::Tid partner = mbox::SpawnLinked(
        [](mbox::Tid back) {
            bool done = false;
            // Each Ping is answered with its number plus one, and the loop runs until Stop
            // arrives.
            while (!done)
                mbox::Receive([&](Ping p) { mbox::Send(back, Pong{p.n + 1}); },
                              [&](Stop) { done = true; });
        },
        self);
    int n = 0;
    // One message is in flight at a time, so both sides keep going to sleep and being woken. Every
    // round adds 1, which brings n to kRounds.
    for (int i = 0; i < kRounds; ++i) {
        mbox::Send(partner, Ping{n});
        mbox::Receive([&](Pong p) { n = p.n; });
    }
    // Without this the partner would wait for ever and its end notice would never come.
    mbox::Send(partner, Stop{});
    EXPECT_EQ(AwaitLinkTerminated(), partner);
    EXPECT_EQ(n, kRounds);
}

TEST(Mailbox, WaitingReceiveSkipsMessagesArrivingMeanwhile)
{
    const mbox::Tid self = mbox::ThisTid();
    const mbox::Tid child = mbox::SpawnLinked(
        [](mbox::Tid to) {
            mbox::Send(to, Ping{1});
            mbox::Send(to, Ping{2});
            mbox::Send(to, Pong{3});
        },
        self);
    int pong = 0;
    // The pings may arrive before or during this wait; either way they must neither end it nor be
    // lost.
    mbox::Receive([&](Pong p) { pong = p.n; });
    EXPECT_EQ(pong, 3);
    EXPECT_EQ(AwaitLinkTerminated(), child);
    std::vector<int> pings;
    while (mbox::ReceiveNow([&](Ping p) { pings.push_back(p.n); })) {
    }
    EXPECT_EQ(pings, (std::vector<int>{1, 2}));
}

TEST(Mailbox, ManySendersToOneMailbox)
{
    constexpr int kSenders = 8;
    constexpr int kEach = 5000;
    const mbox::Tid self = mbox::ThisTid();
    std::vector<mbox::Tid> children;
    for (int s = 0; s < kSenders; ++s)
        children.push_back(mbox::SpawnLinked(
            [s](mbox::Tid to) {
                // The number holds both sender and position: sender 3 at position 7 sends 15007,
                // which the receiver splits by dividing by 5000 into 3 and remainder 7.
                for (int i = 0; i < kEach; ++i)
                    mbox::Send(to, Ping{s * kEach + i});
            },
            self));
    std::vector<int> next(kSenders, 0);
    bool ordered = true;
    int ended = 0;
    int received = 0;
    // Each sender's notice follows its pings, so once all the notices are in, no ping can be
    // outstanding.
    while (ended < kSenders)
        mbox::Receive(
            [&](Ping p) {
                const int s = p.n / kEach;
                ordered = ordered && p.n % kEach == next[static_cast<std::size_t>(s)]++;
                ++received;
            },
            [&](const mbox::LinkTerminated&) { ++ended; });
    EXPECT_EQ(received, kSenders * kEach);
    EXPECT_TRUE(ordered) << "each sender's messages arrive in the order sent";
}

} // namespace
