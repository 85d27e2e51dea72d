// Comment stripping and decoding of arbitrary bytes; what loads must survive a round trip.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tui/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const rt::Result<tui::Profile> loaded = tui::DecodeProfile(tui::stripJSONCComments(bytes));
  if (!loaded.Ok()) return 0;
  const std::string encoded = tui::EncodeProfile(loaded.Value());
  const rt::Result<tui::Profile> again = tui::DecodeProfile(encoded);
  if (!again.Ok() || !(again.Value() == loaded.Value())) std::abort();
  if (tui::EncodeProfile(again.Value()) != encoded) std::abort();
  return 0;
}
