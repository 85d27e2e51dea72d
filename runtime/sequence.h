// What two sequences have in common at their ends.
#pragma once

#include <cstddef>

namespace rt {

/// How many elements a and b share at their start, and then at their end in what is left:
/// the run between them is all that differs. Any two indexable sequences whose elements
/// compare with ==.
struct CommonEnds {
  size_t head = 0;
  size_t tail = 0;
};

/// The common ends of a and b.
template <class A, class B>
CommonEnds CommonEndsOf(const A& a, const B& b) {
  CommonEnds ends;
  while (ends.head < a.size() && ends.head < b.size() && a[ends.head] == b[ends.head])
    ++ends.head;
  while (ends.tail < a.size() - ends.head && ends.tail < b.size() - ends.head &&
         a[a.size() - 1 - ends.tail] == b[b.size() - 1 - ends.tail])
    ++ends.tail;
  return ends;
}

}  // namespace rt
