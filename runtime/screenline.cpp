/*
 * Splits a line holding escape sequences into screen cells, so that two lines can be compared
 * column by column. The attributes in force are kept as the SGR text gathered since the last plain
 * reset, and a cell refers to them by index. Its text is a view into the line, which must
 * therefore outlive the result. Whatever does not fit this model clears plain, yet reading goes on
 * to the end.
 */
#include "runtime/internal/screenline.h"

#include "runtime/utf8.h"
#include "runtime/width.h"

namespace rt {
namespace {

constexpr char esc = '\x1b';

bool isSgr(std::string_view seq) {
  // The shortest form is ESC [ m, three bytes; a sequence such as ESC [ > 4 m ends in m too but is
  // refused for its '>'.
  if (seq.size() < 3 || seq[1] != '[' || seq.back() != 'm') return false;
  for (char c : seq.substr(2, seq.size() - 3)) {
    if (!((c >= '0' && c <= '9') || c == ';' || c == ':')) return false;
  }
  return true;
}

// The attributes after one more SGR sequence: a plain reset forgets the rest, anything
// else is added to them.
void applySgr(std::string& pen, std::string_view seq) {
  if (seq == "\x1b[m" || seq == "\x1b[0m") {
    pen.clear();
  } else {
    pen.append(seq);
  }
}

}  // namespace

ScreenLine ReadScreenLine(std::string_view line) {
  ScreenLine out;
  std::string pen;
  size_t textEnd = 0;  // where the last cell's text ends, to tell marks that follow it
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == esc) {
      const size_t length = EscapeLength(line, i);
      const std::string_view seq = line.substr(i, length);
      if (isSgr(seq))
        applySgr(pen, seq);
      else
        out.plain = false;
      if (pen.size() > maxPen) out.plain = false;
      i += length;
      continue;
    }
    const Utf8Char ch = DecodeUtf8(line.substr(i));
    const char32_t cp = ch.cp;
    const size_t length = ch.length;
    if (ch.status != utf8Valid || cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
      out.plain = false;
      i += length;
      continue;
    }
    const std::string_view text = line.substr(i, length);
    const int width = CharWidthAt(line, i, ch);
    if (width == 0) {
      // A combining mark joins the character right before it on screen.
      if (out.cells.empty() || textEnd != i) {
        out.plain = false;
      } else {
        // After a wide character the last cell is its empty right half, so the mark goes to the
        // left half. The view can be lengthened because textEnd has shown that the mark's bytes
        // follow directly.
        LineCell& base = out.cells.back().width == 0 ? out.cells.end()[-2] : out.cells.back();
        base.text = std::string_view(base.text.data(), base.text.size() + length);
      }
    } else {
      if (out.pens.back() != pen) out.pens.push_back(pen);
      const auto penIdx = static_cast<uint32_t>(out.pens.size() - 1);
      out.cells.push_back({text, penIdx, static_cast<uint8_t>(width)});
      // The empty second cell keeps a cell's index equal to its column.
      if (width == 2) out.cells.push_back({{}, penIdx, 0});
    }
    i += length;
    textEnd = i;
  }
  out.endPen = std::move(pen);
  return out;
}

// Jumps from escape to escape without reading the text between; the first one that is not SGR
// gives nullopt, as its effect on the attributes is unknown.
std::optional<std::string> PenAfter(std::string_view line) {
  std::string pen;
  for (size_t i = line.find(esc); i != std::string_view::npos; i = line.find(esc, i)) {
    const size_t length = EscapeLength(line, i);
    const std::string_view seq = line.substr(i, length);
    if (!isSgr(seq)) return std::nullopt;
    applySgr(pen, seq);
    i += length;
  }
  return pen;
}

}  // namespace rt
