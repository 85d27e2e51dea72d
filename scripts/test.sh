#!/usr/bin/env bash
# Sets up what is missing, builds the test configurations and runs every test:
#   1. a short smoke run of every fuzz target (built with clang);
#   2. the loop, the commands, the save (its pieces encoded on threads of their own) and
#      the shared lists under ThreadSanitizer, in a build of its own;
#   3. the Debian source package and its binary packages, built by dpkg-buildpackage in
#      a copy of the tree (scripts/package.sh), checked with lintian, looked inside,
#      installed into a scratch root, run and removed;
#   4. every test in the main test build (AddressSanitizer, UndefinedBehaviorSanitizer,
#      warnings as errors), the manual page's lint among them.
# Fails on the first failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" test
jobs="$(nproc)"

"$root/scripts/fuzz.sh"

tsan="$root/build-tsan"
tsan_tests=(program_test workers_test process_test save_test profile_save_test textlist_test draft_test
  changes_test profile_test)
cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DVESK_TSAN=ON -DVESK_BENCH=OFF >/dev/null
cmake --build "$tsan" -j "$jobs" --target "${tsan_tests[@]}"
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}" \
  ctest --test-dir "$tsan" --output-on-failure -j "$jobs" \
  -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$"

package="$root/build-deb"
VESK_PACKAGE_JOBS="$jobs" "$root/scripts/package.sh" "$package" >/dev/null
version="$(sed -n 's/^project(vesk-tui VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
"$root/tests/package/deb_check.sh" "$package" "$version"

build="$root/build-test"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
