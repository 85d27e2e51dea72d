#!/usr/bin/env bash
# Sets up what is missing, builds the test configurations and runs every test, one stage
# after another, each under a heading:
#   0. the layout of every C++ source, as .clang-format says (one count);
#   1. the names in every C++ source, as the rule of .clang-tidy says (scripts/naming.sh,
#      one count);
#   2. a short smoke run of every fuzz target (built with clang);
#   3. the loop, the commands, the save (its pieces encoded on threads of their own), the
#      start's read (on a thread of its own) and the shared lists under ThreadSanitizer,
#      in a build of its own;
#   4. the Debian source package and its binary packages, built by dpkg-buildpackage in
#      a copy of the tree (scripts/package.sh), checked with lintian, looked inside,
#      installed into a scratch root, run and removed;
#   5. every test in the main test build (AddressSanitizer, UndefinedBehaviorSanitizer,
#      warnings as errors), the manual page's lint among them.
# Each test that ctest runs counts one, and so do each fuzz target's smoke run and the
# package check; a stage that fails before it counts anything (a build, the set-up)
# counts one failure. Stops at the first stage that fails, naming it; the last line is
# always "N passed, N failed".
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

tally="$(mktemp)"
trap 'rm -f "$tally"' EXIT
passed=0
failed=0

# Adds passed and failed counts to the stage being run.
count() {
  echo "$1 $2" >>"$tally"
}

# Runs ctest with the given arguments, shown as they come, and counts its tests.
counted_ctest() {
  local log rc=0
  log="$(mktemp)"
  ctest "$@" 2>&1 | tee "$log" || rc=$?
  local summary pattern='([0-9]+) tests? failed out of ([0-9]+)'
  summary="$(grep -E "$pattern" "$log" | tail -n 1 || true)"
  if [[ "$summary" =~ $pattern ]]; then
    count "$((BASH_REMATCH[2] - BASH_REMATCH[1]))" "${BASH_REMATCH[1]}"
  fi
  rm -f "$log"
  return "$rc"
}

# Runs the stage function $2 under the heading $1 in a shell of its own that stops at its
# first failure; adds up what it counted; ends the whole run when it fails.
stage() {
  local name="$1" rc=0 p=0 f=0 stage_p=0 stage_f=0
  printf '\n==== %s ====\n' "$name"
  : >"$tally"
  set +e
  (
    set -e
    "$2"
  )
  rc=$?
  set -e
  while read -r p f; do
    stage_p=$((stage_p + p))
    stage_f=$((stage_f + f))
  done <"$tally"
  if [ "$rc" -ne 0 ] && [ "$stage_f" -eq 0 ]; then stage_f=1; fi
  passed=$((passed + stage_p))
  failed=$((failed + stage_f))
  printf '==== %s: %d passed, %d failed ====\n' "$name" "$stage_p" "$stage_f"
  if [ "$rc" -ne 0 ]; then
    printf '\nfailed in the stage "%s"\n%d passed, %d failed\n' "$name" "$passed" "$failed"
    exit 1
  fi
}

setup_stage() {
  "$root/scripts/setup.sh" test
}

format_stage() {
  # Lists the files whose layout differs; clang-format's own report shows how.
  (cd "$root" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror)
  count 1 0
}

naming_stage() {
  # Lists each name against the rule, with where it is declared.
  "$root/scripts/naming.sh"
  count 1 0
}

fuzz_stage() {
  local log rc=0
  log="$(mktemp)"
  "$root/scripts/fuzz.sh" 2>&1 | tee "$log" || rc=$?
  count "$(grep -c '^fuzz: .* passed$' "$log" || true)" 0
  rm -f "$log"
  return "$rc"
}

tsan_stage() {
  tsan="$root/build-tsan"
  tsan_tests=(program_test workers_test process_test save_test profile_save_test textlist_test draft_test
    changes_test profile_test model_test)
  cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DVESK_TSAN=ON -DVESK_BENCH=OFF >/dev/null
  cmake --build "$tsan" -j "$jobs" --target "${tsan_tests[@]}"
  TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}" \
    counted_ctest --test-dir "$tsan" --output-on-failure -j "$jobs" \
    -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
}

package_stage() {
  package="$root/build-deb"
  VESK_PACKAGE_JOBS="$jobs" "$root/scripts/package.sh" "$package" >/dev/null
  version="$(sed -n 's/^project(vesk-tui VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
  "$root/tests/package/deb_check.sh" "$package" "$version"
  count 1 0
}

main_stage() {
  build="$root/build-test"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON >/dev/null
  cmake --build "$build" -j "$jobs"
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  counted_ctest --test-dir "$build" --output-on-failure -j "$jobs"
}

stage "set-up" setup_stage
stage "source layout" format_stage
stage "names" naming_stage
stage "fuzz smoke runs" fuzz_stage
stage "ThreadSanitizer" tsan_stage
stage "Debian package" package_stage
stage "main tests (AddressSanitizer, UndefinedBehaviorSanitizer)" main_stage

printf '\n%d passed, %d failed\n' "$passed" "$failed"
