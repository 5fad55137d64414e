#include "imageprocessor/state.h"
#include <stdexcept>
bool Near(double, double) { throw std::logic_error("not built yet"); }
State::State(const State&, bool) { throw std::logic_error("not built yet"); }
bool State::NeedsLevels() const { throw std::logic_error("not built yet"); }
bool State::SameGeometry(const State*) const { throw std::logic_error("not built yet"); }
