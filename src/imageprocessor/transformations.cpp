#include "imageprocessor/transformations.h"
#include <stdexcept>
struct Transformations::Node {};
Transformations::Transformations() {}
Transformations::~Transformations() = default;
StatePtr Transformations::Current() const { throw std::logic_error("not built yet"); }
void Transformations::Rotate90(int32_t) { throw std::logic_error("not built yet"); }
void Transformations::RotateBy(double) { throw std::logic_error("not built yet"); }
void Transformations::Crop(double, double, double, double) { throw std::logic_error("not built yet"); }
void Transformations::AutoLevels() { throw std::logic_error("not built yet"); }
void Transformations::ChangeGamma(double) { throw std::logic_error("not built yet"); }
bool Transformations::Undo() { throw std::logic_error("not built yet"); }
void Transformations::UndoAll() { throw std::logic_error("not built yet"); }
std::size_t Transformations::Depth() const { throw std::logic_error("not built yet"); }
void Transformations::Push(State) { throw std::logic_error("not built yet"); }
