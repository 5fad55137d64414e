#include "imageprocessor/datetext.h"
#include <stdexcept>
bool IsDateChar(uint8_t) { throw std::logic_error("not built yet"); }
std::string FindDate(std::string_view) { throw std::logic_error("not built yet"); }
std::string ReadDateText(const std::string&) { throw std::logic_error("not built yet"); }
