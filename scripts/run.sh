#!/usr/bin/env bash
# Sets up what is missing, builds vesk-tui and starts it; arguments go to vesk-tui.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" run

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_TESTS=OFF -DVESK_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vesk-tui

# Without the sandbox tool there is nothing real to look after: run in a demo home with
# stand-ins for the tool, the wrapper and the agent.
if ! command -v vesk >/dev/null 2>&1; then
  demo="$build/demo-home"
  demo_path="$("$root/scripts/demo.sh" "$demo")"
  notice="vesk not found: starting in a demo home at $demo"
  echo "$notice"
  status=0
  HOME="$demo" PATH="$demo_path" "$build/tui/vesk-tui" "$@" || status=$?
  # The full screen has hidden the notice by now: say again what ran.
  echo "$notice"
  exit "$status"
fi
exec "$build/tui/vesk-tui" "$@"
