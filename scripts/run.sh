#!/usr/bin/env bash
# Sets up what is missing, builds vesk-tui and starts it; arguments go to vesk-tui.
#   scripts/run.sh [--fresh-demo] [ARGS...]
# Without the sandbox tool it runs in a demo home, which is kept from one run to the next
# (edits, backups and drafts included); --fresh-demo removes it first.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fresh=0
if [ "${1:-}" = --fresh-demo ]; then
  fresh=1
  shift
fi
"$root/scripts/setup.sh" run

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_TESTS=OFF -DVESK_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vesk-tui

# Without the sandbox tool there is nothing real to look after: run in a demo home with
# stand-ins for the tool, the wrapper and the agent.
if ! command -v vesk >/dev/null 2>&1; then
  demo="$build/demo-home"
  if [ "$fresh" -eq 1 ]; then
    rm -rf "$demo"
  fi
  if [ -e "$demo/.config/vesk/profiles/scrivlet-velmora.json" ]; then
    notice="vesk not found: starting in the demo home at $demo, as the last run left it
(scripts/run.sh --fresh-demo starts it afresh)"
  else
    notice="vesk not found: starting in a new demo home at $demo"
  fi
  demo_path="$("$root/scripts/demo.sh" "$demo")"
  echo "$notice"
  status=0
  # The demo's backups and draft stay in the demo home, whatever XDG_STATE_HOME says.
  env -u XDG_STATE_HOME HOME="$demo" PATH="$demo_path" "$build/tui/vesk-tui" "$@" || status=$?
  # The full screen has hidden the notice by now: say again what ran.
  echo "$notice"
  exit "$status"
fi
if [ "$fresh" -eq 1 ]; then
  echo "scripts/run.sh: --fresh-demo is for the demo home, which is used only without vesk" >&2
  exit 2
fi
exec "$build/tui/vesk-tui" "$@"
