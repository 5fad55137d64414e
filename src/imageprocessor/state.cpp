// SPDX-License-Identifier: MIT
#include "imageprocessor/state.h"

#include <cmath>

// Copies an edit state with or without its crop, and answers two questions about it: whether it
// needs levels work, and whether two states share the same geometry to within 0.001.
bool Near(double a, double b)
{
    return std::fabs(a - b) < 0.001;
}

State::State(const State& other, bool keepCrop)
    : turns(other.turns), angle(other.angle), crop(keepCrop ? other.crop : std::nullopt),
      autoLevels(other.autoLevels), gamma(other.gamma)
{}

bool State::NeedsLevels() const
{
    return autoLevels || std::fabs(gamma - 1.0) > 0.001;
}

bool State::SameGeometry(const State* other) const
{
    if (other == nullptr)
        return false;
    // Turns as stored: 4 and 0 render alike but are kept apart on purpose.
    if (turns != other->turns || !Near(angle, other->angle))
        return false;
    // Both must have a crop or both lack one, which makes it valid to dereference the other crop
    // below.
    if (crop.has_value() != other->crop.has_value())
        return false;
    if (crop)
        for (std::size_t i = 0; i < crop->size(); ++i)
            if (!Near((*crop)[i], (*other->crop)[i]))
                return false;
    return true;
}
