// Comment stripping: "//" to the end of the line and "/*" to the next "*/" go, outside
// strings; nothing else changes. The scan looks only at ASCII bytes, which never occur
// inside a multi-byte UTF-8 character.
#include <algorithm>
#include <string>

#include "profile/internal/detail.h"
#include "profile/profile.h"

namespace pf {
namespace {

bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

commentCut cutOf(std::string_view dropped, size_t at) {
  commentCut cut{at, 0, 0};
  for (char c : dropped) {
    if (c == '\n') {
      ++cut.lineFeeds;
      cut.tailChars = 0;
    } else if (!isContinuationByte(c)) {
      ++cut.tailChars;
    }
  }
  return cut;
}

}  // namespace

void stripCommentsInPlace(std::string& bytes, std::vector<commentCut>* cuts) {
  const size_t n = bytes.size();
  size_t in = 0;
  size_t out = 0;  // never passes `in`, so the bytes still to read are untouched
  // Keeps bytes[from, to) and reads on from `to`.
  auto keep = [&](size_t from, size_t to) {
    if (out != from) std::char_traits<char>::move(&bytes[out], &bytes[from], to - from);
    out += to - from;
    in = to;
  };
  bool inString = false;
  while (in < n) {
    if (inString) {
      size_t i = in;
      while (i < n && bytes[i] != '"' && bytes[i] != '\\')
        ++i;
      if (i == n) {
        keep(in, n);
      } else if (bytes[i] == '\\') {
        keep(in, std::min(i + 2, n));  // the escaped byte, whatever it is, goes with it
      } else {
        keep(in, i + 1);
        inString = false;
      }
      continue;
    }
    size_t i = in;
    while (i < n && bytes[i] != '"' && bytes[i] != '/')
      ++i;
    if (i == n) {
      keep(in, n);
    } else if (bytes[i] == '"') {
      keep(in, i + 1);
      inString = true;
    } else if (i + 1 < n && (bytes[i + 1] == '/' || bytes[i + 1] == '*')) {
      keep(in, i);
      size_t end;
      if (bytes[i + 1] == '/') {
        end = bytes.find('\n', i);  // the line feed itself stays
      } else {
        end = bytes.find("*/", i + 2);
        if (end != std::string::npos) end += 2;
      }
      if (end == std::string::npos) end = n;
      if (cuts != nullptr) cuts->push_back(cutOf(std::string_view(bytes).substr(i, end - i), out));
      in = end;
    } else {
      keep(in, i + 1);  // a slash that starts no comment
    }
  }
  bytes.resize(out);
}

std::string stripJSONCComments(std::string_view bytes) {
  std::string result(bytes);
  stripCommentsInPlace(result, nullptr);
  return result;
}

textPosition positionOf(std::string_view stripped, size_t offset,
                        const std::vector<commentCut>& cuts) {
  if (offset > stripped.size()) offset = stripped.size();
  textPosition pos;
  size_t next = 0;  // the first cut not yet passed
  auto passCutsAt = [&](size_t at) {
    for (; next < cuts.size() && cuts[next].at <= at; ++next) {
      if (cuts[next].lineFeeds > 0) {
        pos.line += cuts[next].lineFeeds;
        pos.column = 1 + cuts[next].tailChars;
      } else {
        pos.column += cuts[next].tailChars;
      }
    }
  };
  for (size_t i = 0; i < offset; ++i) {
    passCutsAt(i);
    if (stripped[i] == '\n') {
      ++pos.line;
      pos.column = 1;
    } else if (!isContinuationByte(stripped[i])) {
      ++pos.column;
    }
  }
  passCutsAt(offset);  // the place is after any comment that stood right before it
  return pos;
}

}  // namespace pf
