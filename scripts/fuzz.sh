#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one.
#   scripts/fuzz.sh            a short smoke run of every target (a bounded number of runs)
#   scripts/fuzz.sh 600        every target for 600 seconds
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" test

build="$root/build-fuzz"
targets=(profile_fuzz keys_fuzz list_fuzz style_fuzz draft_fuzz textlist_fuzz)
CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_FUZZ=ON \
  -DVESK_TESTS=OFF -DVESK_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

if [ $# -ge 1 ]; then
  budget=(-max_total_time="$1")
else
  budget=(-runs=20000)
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
# Seeds come from the test fixtures and tests/fuzz/corpus (for the key decoder: pastes,
# their markers split and looked alike, one never ended); new inputs go to the build's own
# corpus.
declare -A seeds=([profile_fuzz]="$root/tests/fixtures/profile"
  [keys_fuzz]="$root/tests/fuzz/corpus/keys" [draft_fuzz]="$root/tests/fixtures/draft")
for t in "${targets[@]}"; do
  work="$build/corpus/${t%_fuzz}"
  mkdir -p "$work"
  echo "fuzz: $t"
  corpora=("$work")
  if [ -n "${seeds[$t]:-}" ] && [ -d "${seeds[$t]}" ]; then corpora+=("${seeds[$t]}"); fi
  "$build/tests/fuzz/$t" "${budget[@]}" -max_len=4096 -timeout=10 -print_final_stats=0 \
    -artifact_prefix="$build/$t-" "${corpora[@]}" 2>&1 | tail -n 3
  echo "fuzz: $t passed"
done
