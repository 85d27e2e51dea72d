// Large generated profiles for the benchmarks.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "profile/profile.h"

namespace bench {

/// How the generated items are laid out: paths over all nine lists (200,000 of them make
/// about 10 MB) or all in one list, or short names over all nine lists, the shape with the
/// most memory per file byte (each text a 32-byte string plus its own allocation, its line
/// in the file barely longer than the text).
enum class Shape { shapeSpread, shapeOneList, shapeShortNames };

/// A profile of count items in the given shape; one in fifty of the paths has a character
/// to escape or a non-ASCII letter; 100 variables besides.
inline pf::Profile GeneratedProfile(Shape shape, size_t count) {
  pf::Profile p;
  p.Meta = {"scrivlet-velmora", "a generated profile for measuring"};
  p.Workdir.Access = "rw";
  p.Network.Block = true;
  pf::TextList* lists[] = {
      &p.Groups.Include, &p.Commands.Allow, &p.Commands.Deny,       &p.FS.Allow,    &p.FS.Read,
      &p.FS.Write,       &p.FS.Deny,        &p.Network.AllowDomain, &p.Env.DenyVars};
  for (pf::TextList* list : lists)
    list->Edit();
  for (size_t i = 0; i < count; ++i) {
    std::string item;
    if (shape == Shape::shapeShortNames) {
      item = std::to_string(1'000'000 + i);
      item = "tool-name-" + item.substr(1);  // 16 bytes: just too long to fit in place
    } else {
      item = "/home/user/proj-" + std::to_string(i % 97) + "/mod-" + std::to_string(i % 13) +
             "/file-" + std::to_string(i) + ".txt";
      if (i % 50 == 0) item += i % 100 == 0 ? " <caf\xC3\xA9 & co>" : "\ttab\"quote\"";
    }
    lists[shape == Shape::shapeOneList ? 1 : i % 9]->Edit().push_back(std::move(item));
  }
  p.Env.SetVars.emplace();
  for (int i = 0; i < 100; ++i)
    (*p.Env.SetVars)["VAR_" + std::to_string(i)] = "value " + std::to_string(i);
  return p;
}

}  // namespace bench
