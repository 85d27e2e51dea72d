#!/usr/bin/env bash
# Sets up what is missing, builds the test configurations and runs every test:
#   1. a short smoke run of every fuzz target (built with clang);
#   2. the loop, the commands, the save (its pieces encoded on threads of their own) and
#      the shared lists under ThreadSanitizer, in a build of its own;
#   3. the Debian package, built from a Release build and looked inside;
#   4. every test in the main test build (AddressSanitizer, UndefinedBehaviorSanitizer,
#      warnings as errors), the manual page's lint among them.
# Fails on the first failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" test
jobs="$(nproc)"

"$root/scripts/fuzz.sh"

tsan="$root/build-tsan"
tsan_tests=(program_test workers_test process_test save_test profile_save_test textlist_test draft_test)
cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DVESK_TSAN=ON -DVESK_BENCH=OFF >/dev/null
cmake --build "$tsan" -j "$jobs" --target "${tsan_tests[@]}"
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}" \
  ctest --test-dir "$tsan" --output-on-failure -j "$jobs" \
  -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$"

package="$root/build-deb"
cmake -S "$root" -B "$package" -DCMAKE_BUILD_TYPE=Release -DVESK_TESTS=OFF -DVESK_BENCH=OFF >/dev/null
cmake --build "$package" -j "$jobs"
rm -f "$package"/vesk-tui_*.deb
(cd "$package" && cpack -G DEB >/dev/null)
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$package/CMakeCache.txt")"
"$root/tests/package/deb_check.sh" "$package" "$version"

build="$root/build-test"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
