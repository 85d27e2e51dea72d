// Framed text of any content: every line of the result takes the same cells.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/text.h"
#include "runtime/width.h"
#include "tui/styles.h"

// Renders the input in each of three styles and aborts if two neighbouring lines of a result
// differ in cell width, which makes all its lines equal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text =
      rt::ShowControls(std::string_view(reinterpret_cast<const char*>(data), size), true);
  for (const rt::Style* style : {&tui::boxStyle, &tui::activeTabStyle, &tui::labelStyle}) {
    const std::string framed = style->Render(text);
    int width = -1;
    size_t start = 0;
    // With <= an empty last line is measured too: "ab\n" gives widths 2 and 0, and aborts.
    while (start <= framed.size()) {
      size_t end = framed.find('\n', start);
      if (end == std::string::npos) end = framed.size();
      const int w = rt::CellWidth(std::string_view(framed).substr(start, end - start));
      if (width >= 0 && w != width) std::abort();
      width = w;
      start = end + 1;
    }
  }
  return 0;
}
