// SPDX-License-Identifier: MIT
#pragma once
// One edit state of a file. Never changed once pushed onto a history; shared by the history and
// any reader (a worker) that took it, so it lives until the last of them lets go.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

bool Near(double a, double b);

class State {
public:
    State() = default;
    State(const State& other, bool keepCrop);
    State(const State&) = default;
    virtual ~State() = default;

    virtual bool NeedsLevels() const;
    // other may be null.
    virtual bool SameGeometry(const State* other) const;

    int32_t turns = 0;                         // quarter turns to the left, not reduced
    double angle = 0.0;                        // radians, positive counter-clockwise
    std::optional<std::array<double, 4>> crop; // x0, y0, x1, y1
    bool autoLevels = false;
    double gamma = 1.0;
};

using StatePtr = std::shared_ptr<const State>;
