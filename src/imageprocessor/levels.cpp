#include "imageprocessor/levels.h"
#include <stdexcept>
bool ChangeLevels(Bitmap&, bool, double) { throw std::logic_error("not built yet"); }
