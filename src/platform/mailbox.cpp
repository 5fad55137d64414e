// SPDX-License-Identifier: MIT
#include "platform/mailbox.h"

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace mbox {
namespace detail {

namespace {

// Every thread spawned here. A thread is joined at the next spawn once it has ended, else when
// its owner ends (so the GUI thread's workers are joined before static objects go at process
// end), else at process end.
struct Spawned {
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
        const ThreadState* owner;
    };
    std::mutex lock;
    std::vector<Entry> threads;

    // Joins outside the lock: a thread still in its clean-up may come here itself.
    template <class Pred>
    void JoinIf(Pred pred)
    {
        std::vector<Entry> picked;
        {
            std::scoped_lock guard(lock);
            for (auto it = threads.begin(); it != threads.end();) {
                if (pred(*it)) {
                    picked.push_back(std::move(*it));
                    it = threads.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& e : picked)
            if (e.thread.joinable() && e.thread.get_id() != std::this_thread::get_id())
                e.thread.join();
            else if (e.thread.joinable())
                e.thread.detach();
    }

    ~Spawned()
    {
        JoinIf([](const Entry&) { return true; });
    }
};

Spawned& SpawnedThreads()
{
    static Spawned spawned;
    return spawned;
}

// Marks the mailbox ended so later messages are dropped. The waiting ones are destroyed after
// the lock is let go: their destructors may do anything, even send.
void EndMailbox(ThreadState& state)
{
    std::deque<Envelope> dropped;
    {
        std::scoped_lock guard(state.lock);
        state.ended = true;
        dropped.swap(state.queue);
    }
}

// The calling thread's mailbox and the threads it owns; when the thread ends, its children
// hear OwnerTerminated and later messages to it are dropped.
struct Self_ {
    std::shared_ptr<ThreadState> state = std::make_shared<ThreadState>();
    std::vector<std::weak_ptr<ThreadState>> children; // this thread's alone

    // Ends the mailbox, tells the children and waits for them; a second call only ends the
    // mailbox again.
    void End()
    {
        EndMailbox(*state);
        for (auto& weak : children)
            if (auto child = weak.lock())
                Deliver(Tid(child),
                        Envelope{typeid(OwnerTerminated),
                                 std::make_shared<OwnerTerminated>(OwnerTerminated{Tid(state)})});
        if (!children.empty()) {
            children.clear();
            const ThreadState* self = state.get();
            SpawnedThreads().JoinIf([self](const Spawned::Entry& e) { return e.owner == self; });
        }
    }

    ~Self_() { End(); }
};

Self_& SelfHolder()
{
    thread_local Self_ self;
    return self;
}

} // namespace

ThreadState& Self()
{
    return *SelfHolder().state;
}

void Deliver(const Tid& to, Envelope envelope)
{
    ThreadState* target = to.state();
    if (target == nullptr)
        return;
    {
        std::scoped_lock guard(target->lock);
        if (target->ended)
            return; // envelope is destroyed after the lock is let go
        target->queue.push_back(std::move(envelope));
    }
    // to keeps the state alive, so notifying outside the lock is safe.
    target->arrived.notify_all();
}

} // namespace detail

Tid ThisTid()
{
    return Tid(detail::SelfHolder().state);
}

Tid SpawnLinked(std::function<void(Tid)> fn, Tid arg)
{
    Tid owner = ThisTid();
    auto ready = std::make_shared<std::promise<Tid>>();
    auto future = ready->get_future();
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto& spawned = detail::SpawnedThreads();
    spawned.JoinIf([](const detail::Spawned::Entry& e) { return e.done->load(); });
    {
        std::scoped_lock guard(spawned.lock);
        spawned.threads.reserve(spawned.threads.size() + 1); // no throw once the thread runs
        std::thread thread(
            [fn = std::move(fn), arg = std::move(arg), owner, ready, done]() mutable {
                Tid self = ThisTid();
                ready->set_value(self);
                ready.reset();
                try {
                    fn(std::move(arg));
                } catch (...) {
                    // However the thread ends, its owner hears of it.
                }
                fn = nullptr; // whatever the function held goes before the owner hears of the end
                detail::EndMailbox(detail::Self());
                Send(owner, LinkTerminated{self});
                // Only a thread whose children are joined counts as done: a child spawning now
                // would otherwise join this thread while this thread joins the child.
                detail::SelfHolder().End();
                done->store(true);
            });
        spawned.threads.push_back({std::move(thread), done, owner.state()});
    }
    Tid child = future.get();
    detail::SelfHolder().children.push_back(child.shared());
    return child;
}

} // namespace mbox
