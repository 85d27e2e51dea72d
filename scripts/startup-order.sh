#!/usr/bin/env bash
# Writes tui/vesk-tui.order anew: the functions of vesk-tui that its start runs, up to its
# first frame and the work that ends soon after it, as callgrind sees them in a Release
# build. The link lays them out side by side at the head of the code (tui/CMakeLists.txt),
# so the start maps a few hundred KiB of the binary instead of nearly all of it. Run it
# after a change to what the start runs, and commit the list with the change:
#   scripts/startup-order.sh [BUILD_DIR]   (default build-rel, configured as Release)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-rel}"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${VESK_ORDER_JOBS:-$(nproc)}" --target vesk-tui startup_trace >/dev/null

valgrind="$(command -v valgrind)" || {
  echo "startup-order: needs valgrind (scripts/setup.sh test installs it)" >&2
  exit 1
}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Two seconds past the first frame: the profile's read and the checks have ended by then.
"$build/bench/startup_trace" 2000 "$valgrind" --tool=callgrind --demangle=no \
  --compress-strings=no --compress-pos=no --log-file="$work/log.%p" \
  --callgrind-out-file="$work/out.%p" "$build/tui/vesk-tui"

list="$root/tui/vesk-tui.order"
{
  echo "# The functions of vesk-tui that its start runs, laid out together by the link."
  echo "# Written by scripts/startup-order.sh; a name that no longer exists is passed over."
  # A function's own lines follow "fn=", under the object ("ob=") it is in; callgrind marks
  # recursion levels with "'N" and names code without a symbol by its address.
  awk '/^ob=/ { ob = substr($0, 4) }
       /^fn=/ && ob ~ /\/vesk-tui$/ { name = substr($0, 4); sub(/'"'"'.*/, "", name); print name }' \
    "$work"/out.* | grep -v -e '^(' -e '^0x' | LC_ALL=C sort -u
} >"$list"
echo "startup-order: $(grep -vc '^#' "$list") functions in $list"
