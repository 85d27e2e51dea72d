#include "tui/search.h"

#include <algorithm>

#include "runtime/text.h"
#include "runtime/utf8.h"

namespace tui {
namespace {

bool isASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowerASCII(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when item contains folded, a needle already folded. Most items are ASCII: they are
// compared byte by byte without a folded copy.
bool contains(std::string_view item, std::string_view folded, bool foldedIsASCII) {
  if (foldedIsASCII && isASCII(item)) {
    const auto hit = std::search(item.begin(), item.end(), folded.begin(), folded.end(),
                                 [](char a, char b) { return lowerASCII(a) == b; });
    return hit != item.end();
  }
  return FoldCase(item).find(folded) != std::string::npos;
}

}  // namespace

std::string FoldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const rt::Utf8Char ch = rt::DecodeUtf8(text.substr(i));
    if (ch.status != rt::Utf8Valid) {  // not UTF-8: kept as it is
      out += text[i++];
      continue;
    }
    const char32_t cp = ch.cp;
    i += ch.length;
    if (cp < 0x80) {
      out += lowerASCII(static_cast<char>(cp));
      continue;
    }
    for (const char32_t folded : rt::CaseFolding(cp))
      rt::AppendUtf8(out, folded);
  }
  return out;
}

std::optional<std::int64_t> FindItem(const pf::TextList& items, std::int64_t from,
                                     std::string_view needle, bool forward) {
  if (!items || items->empty() || needle.empty()) return std::nullopt;
  const std::string folded = FoldCase(needle);
  const bool foldedIsASCII = isASCII(folded);
  const auto n = static_cast<std::int64_t>(items->size());
  from = std::clamp<std::int64_t>(from, 0, n - 1);
  for (std::int64_t step = 1; step <= n; ++step) {
    const std::int64_t i = ((forward ? from + step : from - step) % n + n) % n;
    if (contains((*items)[static_cast<size_t>(i)], folded, foldedIsASCII)) return i;
  }
  return std::nullopt;
}

}  // namespace tui
