// SPDX-License-Identifier: MIT
#include "platform/mailbox.h"

#include <future>
#include <thread>
#include <vector>

namespace mbox {
namespace detail {

namespace {

// Every thread spawned here, joined at process end.
struct Spawned {
    std::mutex lock;
    std::vector<std::thread> threads;
    ~Spawned()
    {
        std::vector<std::thread> all;
        {
            std::scoped_lock guard(lock);
            all.swap(threads);
        }
        for (auto& t : all)
            if (t.joinable())
                t.join();
    }
};

Spawned& SpawnedThreads()
{
    static Spawned spawned;
    return spawned;
}

// The calling thread's mailbox and the threads it owns; when the thread ends, its children
// hear OwnerTerminated and later messages to it are dropped.
struct Self_ {
    std::shared_ptr<ThreadState> state = std::make_shared<ThreadState>();
    std::mutex childrenLock;
    std::vector<std::weak_ptr<ThreadState>> children;

    ~Self_()
    {
        {
            std::scoped_lock guard(state->lock);
            state->ended = true;
            state->queue.clear();
        }
        std::vector<std::weak_ptr<ThreadState>> owned;
        {
            std::scoped_lock guard(childrenLock);
            owned.swap(children);
        }
        for (auto& weak : owned)
            if (auto child = weak.lock())
                Deliver(Tid(child), Envelope{typeid(OwnerTerminated),
                                             std::make_shared<OwnerTerminated>(OwnerTerminated{Tid(state)})});
    }
};

Self_& SelfHolder()
{
    thread_local Self_ self;
    return self;
}

} // namespace

ThreadState& Self() { return *SelfHolder().state; }

void Deliver(const Tid& to, Envelope envelope)
{
    ThreadState* target = to.state();
    if (target == nullptr)
        return;
    {
        std::scoped_lock guard(target->lock);
        if (target->ended)
            return;
        target->queue.push_back(std::move(envelope));
    }
    target->arrived.notify_all();
}

} // namespace detail

Tid ThisTid() { return Tid(detail::SelfHolder().state); }

Tid SpawnLinked(std::function<void(Tid)> fn, Tid arg)
{
    Tid owner = ThisTid();
    auto ready = std::make_shared<std::promise<Tid>>();
    auto future = ready->get_future();
    auto& spawned = detail::SpawnedThreads();
    std::scoped_lock guard(spawned.lock);
    spawned.threads.emplace_back([fn = std::move(fn), arg = std::move(arg), owner, ready]() mutable {
        Tid self = ThisTid();
        ready->set_value(self);
        try {
            fn(std::move(arg));
        } catch (...) {
            // However the thread ends, its owner hears of it.
        }
        {
            auto& state = detail::Self();
            std::scoped_lock lock(state.lock);
            state.ended = true;
            state.queue.clear();
        }
        Send(owner, LinkTerminated{self});
    });
    Tid child = future.get();
    {
        auto& holder = detail::SelfHolder();
        std::scoped_lock lock(holder.childrenLock);
        holder.children.push_back(child.shared());
    }
    return child;
}

} // namespace mbox
