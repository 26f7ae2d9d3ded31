#!/usr/bin/env bash
# Builds the fuzz targets in build-fuzz/ (clang 14, installed when missing)
# and runs each one for N seconds (the argument, 60 by default) on a copy of
# its seed corpus in a temporary directory. Fails when any target finds a
# crash, a leak, a sanitizer report or a broken check; the input that did it
# is kept in fuzz-artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=$(nproc)

bash scripts/install-deps.sh clang-14 libclang-rt-14-dev cmake make

CXX=clang++-14 cmake -S . -B build-fuzz -DTARVELIN_FUZZ=ON -DTARVELIN_TESTS=OFF -DTARVELIN_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j "$jobs" --target fuzzers

# The targets' scratch files go to a memory file system when there is one.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scratch"
export TARVELIN_FUZZ_SCRATCH="$work/scratch"
failed=()
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  program=build-fuzz/fuzz/${name}_fuzz
  [ -x "$program" ] || { echo "No fuzz target for corpus $name"; failed+=("$name"); continue; }
  mkdir -p "$work/$name" "fuzz-artifacts/$name"
  cp "$corpus"/* "$work/$name/"
  echo "== $name: ${seconds}s"
  if ! "$program" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 -print_final_stats=1 \
      -artifact_prefix="fuzz-artifacts/$name/" "$work/$name" > "$work/$name.log" 2>&1; then
    tail -n 60 "$work/$name.log"
    failed+=("$name")
  else
    grep -E '^stat::number_of_executed_units|^Done' "$work/$name.log" || true
  fi
done
if ((${#failed[@]})); then
  echo "Fuzzing failed: ${failed[*]} (inputs in fuzz-artifacts/)"
  exit 1
fi
echo "Every fuzz target ran ${seconds}s without a finding."
