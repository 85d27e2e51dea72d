// A context's keys as one table of bindings: the keys, the action they stand for, and the
// texts that tell a user about them. Code finds a key's action in the table, and the help
// and hint lines are built from the same rows, so they cannot disagree.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "runtime/key.h"

namespace rt {

/// The most keys one binding has.
inline constexpr size_t maxBindingKeys = 2;

/// One row of a context's table.
template <class Action>
struct Binding {
  /// The keys, unused places left as the unnamed key (which no binding has).
  std::array<Key, maxBindingKeys> keys;
  Action action;
  /// What the keys do, as the help says it; null for a binding that shares the help line
  /// of the binding before it, its keys written after that one's with join between.
  const char* help = nullptr;
  const char* join = ", ";
  /// The binding's piece of its context's hint line ("l:launch"); null for none.
  const char* hint = nullptr;
  /// The places (bits that the context gives meaning to) where its texts are shown.
  unsigned shown = ~0U;

  /// True when key is one of this binding's keys.
  constexpr bool Has(const Key& key) const {
    if (key.code == KeyCode::none) return false;
    for (const Key& k : keys) {
      if (k == key) return true;
    }
    return false;
  }
};

/// The action of the first binding in table that has key; none when no binding has it.
template <class Action, size_t N>
constexpr std::optional<Action> ActionOf(const std::array<Binding<Action>, N>& table,
                                         const Key& key) {
  for (const Binding<Action>& b : table) {
    if (b.Has(key)) return b.action;
  }
  return std::nullopt;
}

/// The binding's keys by name, " / " between them ("j / down").
template <class Action>
std::string KeysText(const Binding<Action>& b) {
  std::string text;
  for (const Key& k : b.keys) {
    if (k.code == KeyCode::none) continue;
    if (!text.empty()) text += " / ";
    text += k.Name();
  }
  return text;
}

/// The keys of the first binding in table with action, by name; "" when none has it.
template <class Action, size_t N>
std::string KeysOf(const std::array<Binding<Action>, N>& table, Action action) {
  for (const Binding<Action>& b : table) {
    if (b.action == action) return KeysText(b);
  }
  return "";
}

/// One line of help: the keys by name and what they do.
struct KeyHelp {
  std::string keys;
  std::string what;
};

/// Appends the help of the bindings of table shown at place whose action keep takes: a line
/// for each binding with a text, the keys of one without it joined to the line before.
template <class Action, size_t N, class Keep>
void AppendHelp(std::vector<KeyHelp>& out, const std::array<Binding<Action>, N>& table,
                unsigned place, Keep keep) {
  for (const Binding<Action>& b : table) {
    if ((b.shown & place) == 0 || !keep(b.action)) continue;
    if (b.help == nullptr && !out.empty()) {
      out.back().keys += b.join + KeysText(b);
    } else {
      out.push_back({KeysText(b), b.help == nullptr ? "" : b.help});
    }
  }
}

/// The same for every action.
template <class Action, size_t N>
void AppendHelp(std::vector<KeyHelp>& out, const std::array<Binding<Action>, N>& table,
                unsigned place) {
  AppendHelp(out, table, place, [](Action) { return true; });
}

/// Appends to line the hint pieces of the bindings shown at place, sep between them
/// (before the first too when line is not empty).
template <class Action, size_t N>
void AppendHints(std::string& line, const std::array<Binding<Action>, N>& table, unsigned place,
                 const char* sep) {
  for (const Binding<Action>& b : table) {
    if (b.hint == nullptr || (b.shown & place) == 0) continue;
    if (!line.empty()) line += sep;
    line += b.hint;
  }
}

/// Appends the hint pieces of the bindings of table shown at place, in table order.
template <class Action, size_t N>
void AppendHintPieces(std::vector<std::string>& pieces, const std::array<Binding<Action>, N>& table,
                      unsigned place) {
  for (const Binding<Action>& b : table) {
    if (b.hint != nullptr && (b.shown & place) != 0) pieces.emplace_back(b.hint);
  }
}

}  // namespace rt
