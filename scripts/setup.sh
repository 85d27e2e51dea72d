#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent: installs only what is missing and says what it installs.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libutf8proc-dev      # cell widths, character classes, case mapping
  libgtest-dev libgmock-dev
  libbenchmark-dev
  libvterm-dev         # terminal emulator read by the end-to-end tests
  nlohmann-json3-dev   # benchmark yardstick only
  clang libclang-rt-14-dev  # fuzz targets (libFuzzer)
)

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
