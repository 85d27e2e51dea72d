#include "runtime/clipboard.h"

namespace rt {

// Placeholder until clipboard reading lands.
std::optional<std::string> ReadClipboard() { return std::nullopt; }

}  // namespace rt
