#!/usr/bin/env bash
# The conventions of a command, checked on a built binary (the build's, or the one a
# package installed): what --help and --version print, that a failed write of either is a
# failure, "--" as the end of the options, a start without a terminal reported as a
# failure on standard error, "--check" without a terminal, and the bash completion of the
# options.
#   command_test.sh BINARY VERSION COMPLETION_FILE
set -euo pipefail
bin="$1"
version="$2"
completion="$3"
failed=0
fail() {
  echo "command_test: $*" >&2
  failed=1
}
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home"

# run NAME EXPECTED_STATUS EXPECTED_OUT EXPECTED_ERR STDOUT -- ARGS...: runs the binary in
# a session of its own (so without a controlling terminal), standard input /dev/null, a
# scratch home and no sandbox tool on the search path; EXPECTED_OUT "usage" stands for
# the usage's first line and "-" for the output that STDOUT does not keep.
run() {
  local name="$1" want_status="$2" want_out="$3" want_err="$4" stdout="$5"
  shift 6
  local status=0
  env -i HOME="$scratch/home" PATH=/usr/bin:/bin LC_ALL=C.UTF-8 \
    setsid -w "$bin" "$@" </dev/null >"$stdout" 2>"$scratch/err" || status=$?
  local out
  out="$(cat "$scratch/out" 2>/dev/null || true)"
  [ "$stdout" = "$scratch/out" ] || out="-"
  if [ "$want_out" = usage ]; then
    want_out="$usage"
    out="$(head -n 1 <<<"$out")"
  fi
  [ "$status" = "$want_status" ] || fail "$name: exit status $status, not $want_status"
  [ "$out" = "$want_out" ] || fail "$name: printed '$out', not '$want_out'"
  [ "$(cat "$scratch/err")" = "$want_err" ] ||
    fail "$name: said '$(cat "$scratch/err")' on standard error, not '$want_err'"
  rm -f "$scratch/out"
}

usage="Usage: vesk-tui [--help | --version | --check [--json]]"
no_terminal="Error: open /dev/tty: no such device or address"
full="vesk-tui: write error: no space left on device"
refused() { echo "vesk-tui: unknown argument '$1' (try --help)"; }
out="$scratch/out"
run "--version" 0 "vesk-tui $version" "" "$out" -- --version
run "-V" 0 "vesk-tui $version" "" "$out" -- -V
run "--help" 0 usage "" "$out" -- --help
run "--version -- " 0 "vesk-tui $version" "" "$out" -- --version --
run "--version on a full device" 1 - "$full" /dev/full -- --version
run "--help on a full device" 1 - "$full" /dev/full -- --help
run "no terminal" 1 "" "$no_terminal" "$out" --
run "-- and no terminal" 1 "" "$no_terminal" "$out" -- --
run "-- --help" 2 "" "$(refused --help)" "$out" -- -- --help
run "a mistyped option" 2 "" "$(refused --verison)" "$out" -- --verison
# The checks need no terminal; in the scratch home without the tool every one fails.
run "--check on a full device" 1 - "$full" /dev/full -- --check
run "--json alone" 2 "" "vesk-tui: --json goes with --check (try --help)" "$out" -- --json
status=0
env -i HOME="$scratch/home" PATH=/usr/bin:/bin LC_ALL=C.UTF-8 \
  setsid -w "$bin" --check </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" = 1 ] || fail "--check: exit status $status, not 1"
[ "$(head -n 2 "$scratch/out")" = "$(printf '%s\n' '✗ vesk installed  not found in PATH' \
  '  to fix: install the sandbox tool, or add its directory to PATH')" ] ||
  fail "--check printed '$(cat "$scratch/out")'"
[ "$(grep -c '^✗ ' "$scratch/out")" = 6 ] || fail "--check: not six failing checks"
[ ! -s "$scratch/err" ] || fail "--check said '$(cat "$scratch/err")' on standard error"

# complete WORDS...: what the completion offers for the last word.
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _vesk_tui
    [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}"' bash "$completion" "$@"
}
[ "$(bash -c 'source "$1"; complete -p vesk-tui' bash "$completion")" = "complete -F _vesk_tui vesk-tui" ] ||
  fail "the completion is not registered for vesk-tui"
check_completion() {
  local want="$1"
  shift
  local got
  got="$(complete_words "$@" | LC_ALL=C sort | tr '\n' ' ')"
  [ "$got" = "$want" ] || fail "completing '$*': '$got', not '$want'"
}
check_completion "-- --check --help --json --version -V -h " vesk-tui ""
check_completion "--version " vesk-tui --v
check_completion "--check " vesk-tui --c
check_completion "-- --check --help --json --version " vesk-tui -V --
check_completion "" vesk-tui -- ""
check_completion "" vesk-tui x

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "command_test: $bin behaves as a command"
