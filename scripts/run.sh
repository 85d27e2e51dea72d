#!/usr/bin/env bash
# Sets up what is missing, builds vesk-tui and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_TESTS=OFF -DVESK_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vesk-tui
exec "$build/tui/vesk-tui"
