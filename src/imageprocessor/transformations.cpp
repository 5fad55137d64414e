// SPDX-License-Identifier: MIT
#include "imageprocessor/transformations.h"

#include <numbers>
#include <utility>

namespace {

// The extended value nearest pi/2 (a decimal literal of its 20 printed digits rounds to the
// value below); each sum is rounded once, to the double that is stored.
constexpr long double kHalfPi = 0xC.90FDAA22168C235p-3L;
static_assert(kHalfPi == std::numbers::pi_v<long double> / 2);

double AddQuarterTurns(double angle, int32_t q)
{
    return static_cast<double>(static_cast<long double>(angle) + q * kHalfPi);
}

} // namespace

// Immutable once linked, except that a dying node may take its successor's link so that a long
// chain is unlinked in a loop rather than by one nested destructor per node.
struct Transformations::Node {
    Node(StatePtr s, std::shared_ptr<const Node> n) : state(std::move(s)), next(std::move(n)) {}
    ~Node();

    const StatePtr state;
    mutable std::shared_ptr<const Node> next;
};

Transformations::Node::~Node()
{
    std::shared_ptr<const Node> rest = std::move(next);
    // Readers are handed States, never nodes, so a count of one means nothing else reaches rest.
    while (rest && rest.use_count() == 1)
        rest = std::move(rest->next);
}

Transformations::Transformations()
    : top_(std::make_shared<const Node>(std::make_shared<const State>(), nullptr))
{}

Transformations::~Transformations() = default;

StatePtr Transformations::Current() const
{
    std::scoped_lock guard(lock_);
    return top_->state;
}

void Transformations::Push(State next)
{
    auto state = std::make_shared<const State>(std::move(next));
    std::scoped_lock guard(lock_);
    top_ = std::make_shared<const Node>(std::move(state), top_);
}

void Transformations::Rotate90(int32_t q)
{
    State n(*Current(), false);
    if (n.angle != 0.0)
        n.angle = AddQuarterTurns(n.angle, q);
    else
        n.turns += q;
    Push(std::move(n));
}

void Transformations::RotateBy(double a)
{
    State n(*Current(), false);
    n.angle = n.angle + a;
    // Once an angle is in force it carries every quarter turn, so the render needs one rotation.
    const int32_t t = n.turns & 3;
    if (t != 0) {
        n.angle = AddQuarterTurns(n.angle, t);
        n.turns = 0;
    }
    Push(std::move(n));
}

void Transformations::Crop(double x0, double y0, double x1, double y1)
{
    const StatePtr c = Current();
    State n(*c, false);
    if (c->crop) {
        const auto [cx0, cy0, cx1, cy1] = *c->crop;
        n.crop = std::array<double, 4>{cx0 + (cx1 - cx0) * x0, cy0 + (cy1 - cy0) * y0,
                                       cx0 + (cx1 - cx0) * x1, cy0 + (cy1 - cy0) * y1};
    } else {
        n.crop = std::array<double, 4>{x0, y0, x1, y1};
    }
    n.autoLevels = false;
    Push(std::move(n));
}

void Transformations::AutoLevels()
{
    const StatePtr c = Current();
    if (c->autoLevels)
        return;
    State n(*c, true);
    n.autoLevels = true;
    Push(std::move(n));
}

void Transformations::ChangeGamma(double d)
{
    const StatePtr c = Current();
    const double gamma = c->gamma + d;
    if (gamma < 0.001)
        return;
    State n(*c, true);
    n.gamma = gamma;
    Push(std::move(n));
}

bool Transformations::Undo()
{
    std::shared_ptr<const Node> popped; // released after the lock
    std::scoped_lock guard(lock_);
    if (!top_->next)
        return false;
    popped = top_;
    top_ = popped->next;
    return true;
}

void Transformations::UndoAll()
{
    auto fresh = std::make_shared<const Node>(std::make_shared<const State>(), nullptr);
    std::shared_ptr<const Node> old; // released after the lock
    std::scoped_lock guard(lock_);
    old = std::exchange(top_, std::move(fresh));
}

std::size_t Transformations::Depth() const
{
    std::shared_ptr<const Node> node;
    {
        std::scoped_lock guard(lock_);
        node = top_;
    }
    std::size_t depth = 0;
    for (const Node* n = node.get(); n != nullptr; n = n->next.get())
        ++depth;
    return depth;
}
