// Decoding arbitrary bytes, comments and all; what loads must survive a round trip.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "profile/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const rt::Result<pf::Profile> loaded = pf::DecodeProfile(bytes);
  if (!loaded.Ok()) return 0;
  const std::string encoded = pf::EncodeProfile(loaded.Value());
  const rt::Result<pf::Profile> again = pf::DecodeProfile(encoded);
  if (!again.Ok() || !(again.Value() == loaded.Value())) std::abort();
  if (pf::EncodeProfile(again.Value()) != encoded) std::abort();
  return 0;
}
