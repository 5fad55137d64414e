// SPDX-License-Identifier: MIT
#pragma once
// The edit history of one file: a stack of States whose top is the current state; never empty.
// Edits run on the window's thread only; Current may be called from any thread at the same time
// and always sees a whole history (the old top or the new one).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "imageprocessor/state.h"

class Transformations {
public:
    Transformations();
    virtual ~Transformations();
    Transformations(const Transformations&) = delete;
    Transformations& operator=(const Transformations&) = delete;

    virtual StatePtr Current() const;
    virtual void Rotate90(int32_t q);
    virtual void RotateBy(double a);
    virtual void Crop(double x0, double y0, double x1, double y1);
    virtual void AutoLevels();
    virtual void ChangeGamma(double d);
    virtual bool Undo();
    virtual void UndoAll();

    // The number of States held (tests and diagnostics).
    std::size_t Depth() const;

private:
    struct Node;
    void Push(State next);

    mutable std::mutex lock_; // guards top_ only; never held around other work
    std::shared_ptr<const Node> top_;
};
