#!/usr/bin/env bash
# Sets up what is missing, builds the test configuration (AddressSanitizer,
# UndefinedBehaviorSanitizer, warnings as errors) and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"

build="$root/build-test"
jobs="$(nproc)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The loop, the commands and the save again under ThreadSanitizer, in a build of its own.
tsan="$root/build-tsan"
tsan_tests=(program_test process_test save_test)
cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DVESK_TSAN=ON -DVESK_BENCH=OFF >/dev/null
cmake --build "$tsan" -j "$jobs" --target "${tsan_tests[@]}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
ctest --test-dir "$tsan" --output-on-failure -j "$jobs" -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$"

# A short smoke run of every fuzz target (built with clang).
"$root/scripts/fuzz.sh"
