#!/usr/bin/env bash
# The manual page renders through man-db without a warning, lints clean with groff (and
# with mandoc where it is installed), has its sections in the usual order, and names the program's version.
#   man_test.sh PAGE VERSION
set -euo pipefail
page="$1"
version="$2"
failed=0
fail() {
  echo "man_test: $*" >&2
  failed=1
}

if ! out="$(groff -ww -z -man "$page" 2>&1)" || [ -n "$out" ]; then
  fail "groff -ww reports:"$'\n'"$out"
fi
if command -v mandoc >/dev/null; then
  if ! out="$(mandoc -T lint "$page" 2>&1)" || [ -n "$out" ]; then
    fail "mandoc -T lint reports:"$'\n'"$out"
  fi
fi

err="$(mktemp)"
trap 'rm -f "$err"' EXIT
if ! rendered="$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man --warnings=w -l "$page" 2>"$err")"; then
  fail "man -l failed"
fi
if [ -s "$err" ]; then
  fail "man -l warns:"$'\n'"$(cat "$err")"
fi
# The sections, all of them and in the usual order.
sections="$(grep -Ex '[A-Z][A-Z ]*[A-Z]' <<<"$rendered" || true)"
want="$(printf '%s\n' NAME SYNOPSIS DESCRIPTION OPTIONS KEYS "EXIT STATUS" ENVIRONMENT FILES BUGS \
  "SEE ALSO")"
[ "$sections" = "$want" ] || fail "the sections are"$'\n'"$sections"$'\n'"not"$'\n'"$want"
wide="$(awk 'length > 80' <<<"$rendered")"
[ -z "$wide" ] || fail "rendered lines wider than 80 columns:"$'\n'"$wide"

grep -q "^\.TH VESK-TUI 1 [0-9-]* \"vesk-tui $version\"" "$page" ||
  fail "the title line does not name version $version: $(grep '^\.TH' "$page")"

if [ "$failed" -ne 0 ]; then exit 1; fi
