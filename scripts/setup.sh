#!/usr/bin/env bash
# Installs the Debian packages that are missing, and says what it installs:
#   scripts/setup.sh run     what building and running vesk-tui need
#   scripts/setup.sh [test]  that and what the tests, fuzzing, benchmarks and the package need
set -euo pipefail

run_packages=(
  g++ make cmake pkg-config
  libutf8proc-dev      # cell widths, character classes, case mapping
  libdtl-dev           # line diff of the changes view (header-only)
  libncurses-dev       # libtinfo: what the terminal can show, from its terminfo entry
  lld                  # links the code the start runs side by side (tui/vesk-tui.order)
)
test_packages=(
  libgtest-dev libgmock-dev
  libvterm-dev         # terminal emulator read by the end-to-end tests
  ncurses-term         # the terminfo entries beyond the basic ones (xterm-direct), tested against
  clang libclang-rt-14-dev  # fuzz targets (libFuzzer)
  clang-format         # the sources' layout, checked by the test command
  clang-tidy-14 clang-tools-14  # the naming rule: clang-tidy, run-clang-tidy, clang-apply-replacements
  libbenchmark-dev
  nlohmann-json3-dev   # benchmark yardstick only
  libsimdjson-dev      # benchmark yardstick only: the fastest JSON parse to measure against
  valgrind             # callgrind: the functions the start runs (scripts/startup-order.sh)
  man-db groff-base mandoc  # render and lint the manual page
  # the Debian package: dpkg-buildpackage and debhelper (dh_bash-completion comes with
  # bash-completion), lintian, and readelf to look at the binary
  dpkg-dev debhelper bash-completion lintian file binutils
)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
