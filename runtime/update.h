// The two Update forms of a model that steps itself in place.
#pragma once

#include <utility>

#include "runtime/message.h"

namespace rt {

/// The base of a model M that writes only `Cmd UpdateInPlace(const Msg&)`, the step
/// applied to itself: it gives M the value forms built on that step, `Update(msg) const&`
/// (a copy steps, this value stays as it is) and `Update(msg) &&` (this value steps and
/// moves into the result), each returning the next M and its Command.
template <class M>
class InPlaceModel {
 public:
  std::pair<M, Cmd> Update(const Msg& msg) const& {
    M next = static_cast<const M&>(*this);
    Cmd cmd = next.UpdateInPlace(msg);
    return {std::move(next), std::move(cmd)};
  }

  std::pair<M, Cmd> Update(const Msg& msg) && {
    M& self = static_cast<M&>(*this);
    Cmd cmd = self.UpdateInPlace(msg);
    return {std::move(self), std::move(cmd)};
  }
};

}  // namespace rt
