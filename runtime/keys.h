// Decoding terminal input bytes into key texts. Pure: no I/O, no clock.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/message.h"

namespace rt {

/// How long a lone Escape (or an unfinished sequence) is held back waiting for more bytes
/// before it is delivered as it stands.
inline constexpr std::chrono::milliseconds escapeWait{40};

/// Turns bytes into KeyEvents. Keeps an unfinished sequence (or UTF-8 character) between
/// calls; the caller calls Flush when escapeWait passes with no new bytes.
class KeyDecoder {
 public:
  /// Feeds bytes as read; returns every key that is complete, in order.
  std::vector<KeyEvent> Feed(std::string_view bytes);
  /// True when bytes are held back waiting for more.
  bool Pending() const { return !pending.empty(); }
  /// Delivers what is held back as it stands (a lone Escape reads "esc").
  std::vector<KeyEvent> Flush();

 private:
  std::string pending;
};

}  // namespace rt
