#!/usr/bin/env bash
# Builds a throwaway demo home for trying vesk-tui on a machine without the sandbox tool:
#   HOME_DIR/.config/vesk/profiles/scrivlet-velmora.json   a sample profile with comments
#   HOME_DIR/.local/bin/scrivlet                           the stand-in launcher wrapper
#   HOME_DIR/demo-bin/vesk                                 the stand-in sandbox tool
#   HOME_DIR/demo-agent/scrivlet                           a stand-in for the agent itself
#   HOME_DIR/.velmora/                                     the credentials directory
# Prints the PATH to run with: the wrapper first, then the stand-ins, then the system's.
# An existing profile in HOME_DIR is kept, so edits survive from one demo run to the next.
set -euo pipefail
if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 HOME_DIR" >&2
  exit 2
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fixtures="$root/tests/fixtures"
home="$1"

mkdir -p "$home/.config/vesk/profiles" "$home/.local/bin" "$home/demo-bin" \
  "$home/demo-agent" "$home/.velmora"
home="$(cd "$home" && pwd)"

install -m 0755 "$fixtures/bin/vesk" "$home/demo-bin/vesk"
install -m 0755 "$fixtures/wrapper/scrivlet" "$home/.local/bin/scrivlet"
cat >"$home/demo-agent/scrivlet" <<'EOF'
#!/bin/sh
# A stand-in for the agent: the demo's wrapper does not start it.
echo "scrivlet agent stand-in"
EOF
chmod 0755 "$home/demo-agent/scrivlet"

profile="$home/.config/vesk/profiles/scrivlet-velmora.json"
if [ ! -e "$profile" ]; then
  cat >"$profile" <<'EOF'
{
  // The demo profile: comments like this one are dropped when the profile is saved.
  "meta": {
    "name": "scrivlet-velmora",
    "description": "Demo profile for the scrivlet agent"
  },
  "groups": { "include": ["base"] },
  "commands": {
    "allow": ["git", "make", "python3"],
    "deny": ["curl"] /* downloads go through the agent's own tools */
  },
  "workdir": { "access": "rw" },
  "filesystem": {
    "allow": ["~/projects"],
    "read": ["/usr/share/doc"],
    "write": ["/tmp"],
    "deny": ["~/.ssh"]
  },
  "network": {
    "block": false,
    "allow_domain": ["example.org"]
  },
  "environment": {
    "set_vars": { "EDITOR": "vi", "LANG": "C.UTF-8" },
    "deny_vars": ["AWS_SECRET_ACCESS_KEY"]
  }
}
EOF
fi
touch "$home/.velmora/token"

echo "$home/.local/bin:$home/demo-bin:$home/demo-agent:/usr/local/bin:/usr/bin:/bin"
