// Turns frames of screen text into the bytes that bring the terminal from one to the next.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rt {

/// Remembers what is on the screen and draws each new frame by rewriting only the cells
/// that changed: the runs of them in a changed line, or the whole line where that takes
/// fewer bytes. Pure: it produces bytes and does no I/O.
class Renderer {
 public:
  /// The bytes that draw view (lines split at "\n") on a terminal of cols x rows cells;
  /// empty when the screen already shows it. A line is cut to cols cells, lines past rows
  /// are dropped, and nothing written makes the terminal wrap or scroll; the bytes leave the
  /// terminal with no attributes set. The first frame, and the first after a size change
  /// or Invalidate, clears the screen and draws in full.
  std::string Frame(std::string_view view, int cols, int rows);

  /// Forgets what is on the screen, so the next frame is drawn in full.
  void Invalidate() { valid = false; }

  /// The bytes that put the cursor on the line below the last frame drawn (scrolling if
  /// that frame filled the screen), for leaving a run that kept the main screen.
  std::string CursorBelow() const;

 private:
  std::vector<std::string> shown;
  int shownCols = 0;
  int shownRows = 0;
  bool valid = false;
};

}  // namespace rt
