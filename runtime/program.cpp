#include "runtime/program.h"

namespace rt {

// Placeholder until the loop lands.
MaybeError RunBoxed(std::unique_ptr<ModelBox>, const ProgramOptions&) {
  return Error{"runtime not implemented"};
}

}  // namespace rt
