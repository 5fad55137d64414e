// SPDX-License-Identifier: MIT
#pragma once
// Threads with typed mailboxes. Every thread has one unbounded mailbox. Send never blocks;
// Receive takes the oldest waiting message that one of its handlers accepts and leaves the others
// waiting, in order. A thread spawned linked notifies its owner with LinkTerminated when it ends,
// however it ends, and gets OwnerTerminated when its owner ends. The process waits at exit for
// every thread spawned here.
#include <compare>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>

namespace mbox {

namespace detail {
struct ThreadState;
}

// A thread's identity: compares for equality and orders, so it serves as a key of a set.
class Tid {
public:
    Tid() = default;
    explicit Tid(std::shared_ptr<detail::ThreadState> state) : state_(std::move(state)) {}
    bool operator==(const Tid& other) const { return state_ == other.state_; }
    std::strong_ordering operator<=>(const Tid& other) const
    {
        return std::compare_three_way()(state_.get(), other.state_.get());
    }
    explicit operator bool() const { return state_ != nullptr; }
    detail::ThreadState* state() const { return state_.get(); }
    const std::shared_ptr<detail::ThreadState>& shared() const { return state_; }

private:
    std::shared_ptr<detail::ThreadState> state_;
};

struct LinkTerminated {
    Tid tid; // the thread that ended
};
struct OwnerTerminated {
    Tid tid; // the owner that ended
};

namespace detail {

struct Envelope {
    std::type_index type;
    std::shared_ptr<void> value; // holds a T; moved out exactly once
};

struct ThreadState {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<Envelope> queue;
    bool ended = false;
};

void Deliver(const Tid& to, Envelope envelope);
ThreadState& Self();

template <class F>
struct HandlerArg : HandlerArg<decltype(&F::operator())> {};
template <class C, class R, class A>
struct HandlerArg<R (C::*)(A) const> {
    using type = std::remove_cvref_t<A>;
};
template <class C, class R, class A>
struct HandlerArg<R (C::*)(A)> {
    using type = std::remove_cvref_t<A>;
};
template <class R, class A>
struct HandlerArg<R (*)(A)> {
    using type = std::remove_cvref_t<A>;
};

// Index of the first handler taking type, or -1.
template <class... F>
int FirstHandlerFor(std::type_index type)
{
    const std::type_index types[] = {typeid(typename HandlerArg<std::decay_t<F>>::type)...};
    for (std::size_t i = 0; i < sizeof...(F); ++i)
        if (types[i] == type)
            return static_cast<int>(i);
    return -1;
}

// A handler taking T& gets the message as an lvalue; by value, const T& or T&& as an rvalue, so
// move-only messages (a bitmap in a unique_ptr) reach every kind of handler.
template <class H, class T>
void Call(H& handler, T& value)
{
    if constexpr (std::is_invocable_v<H&, T&&>)
        handler(std::move(value));
    else
        handler(value);
}

template <std::size_t I = 0, class... F>
void Dispatch(int index, Envelope& envelope, std::tuple<F&...>& handlers)
{
    if constexpr (I < sizeof...(F)) {
        if (static_cast<int>(I) == index) {
            using T =
                typename HandlerArg<std::decay_t<std::tuple_element_t<I, std::tuple<F...>>>>::type;
            Call(std::get<I>(handlers), *static_cast<T*>(envelope.value.get()));
            return;
        }
        Dispatch<I + 1>(index, envelope, handlers);
    }
}

// Takes the oldest accepted message; waits for one unless wait is false.
template <class... F>
bool ReceiveImpl(bool wait, F&... handlers)
{
    ThreadState& self = Self();
    int index = -1;
    std::unique_lock guard(self.lock);
    std::size_t scanned = 0; // messages already found unacceptable stay so: scan only new ones
    std::deque<Envelope>::iterator found;
    for (;;) {
        for (auto it = self.queue.begin() + static_cast<std::ptrdiff_t>(scanned);
             it != self.queue.end(); ++it, ++scanned) {
            index = FirstHandlerFor<F...>(it->type);
            if (index >= 0) {
                found = it;
                break;
            }
        }
        if (index >= 0)
            break;
        if (!wait)
            return false;
        self.arrived.wait(guard, [&] { return self.queue.size() > scanned; });
    }
    Envelope envelope = std::move(*found);
    self.queue.erase(found);
    guard.unlock();
    std::tuple<F&...> refs(handlers...);
    Dispatch(index, envelope, refs);
    return true;
}

} // namespace detail

// The calling thread's identity (a mailbox is made for it on first use).
Tid ThisTid();

// Starts a thread running fn(arg), owned by and linked to the calling thread. Raises
// std::system_error when the thread cannot be created.
Tid SpawnLinked(std::function<void(Tid)> fn, Tid arg);

// Appends msg to the mailbox of to; a message to a thread that has ended is dropped.
template <class T>
void Send(const Tid& to, T msg)
{
    using V = std::remove_cvref_t<T>;
    detail::Deliver(to, detail::Envelope{typeid(V), std::make_shared<V>(std::move(msg))});
}

// Blocks until a waiting message is accepted by a handler. Each handler is a callable taking one
// message type (by value, reference or rvalue reference); the first handler taking the type runs.
template <class... F>
void Receive(F&&... handlers)
{
    detail::ReceiveImpl(true, handlers...);
}

// Handles one waiting accepted message and answers true, or answers false at once.
template <class... F>
bool ReceiveNow(F&&... handlers)
{
    return detail::ReceiveImpl(false, handlers...);
}

} // namespace mbox
