#include "runtime/width.h"

namespace rt {

// Placeholders until cell widths land.
int CodePointWidth(char32_t) { return 1; }
int CellWidth(std::string_view line) { return static_cast<int>(line.size()); }
std::string CutToWidth(std::string_view line, int width) {
  return std::string(line.substr(0, static_cast<size_t>(width < 0 ? 0 : width)));
}

}  // namespace rt
