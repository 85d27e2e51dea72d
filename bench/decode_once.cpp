// A contestant of firstframe_bench: a fresh process that loads the profile at its one
// argument as vesk-tui does (pf::LoadProfile) and exits, 0 when it decoded.
#include <cstdlib>

#include "profile/profile.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // Without static destructors or freeing the lists, as vesk-tui ends.
  std::_Exit(pf::LoadProfile(argv[1]).Ok() ? 0 : 1);
}
