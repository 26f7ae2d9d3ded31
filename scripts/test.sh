#!/usr/bin/env bash
# Installs what is missing, checks that every include points down the layer
# table, then builds and runs the whole test suite twice: in a normal build
# (build/) and with the address and undefined-behaviour sanitizers
# (build-asan/). Both builds treat compiler warnings as errors. Both are
# configured with the tests on every time, so a cache left with them off
# (by another recipe) can never make this command run stale test programs;
# the install recipe and the demo use build directories of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
python3 scripts/layers.py

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVELIN_TESTS=ON -DTARVELIN_WERROR=ON
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTARVELIN_SANITIZE=ON -DTARVELIN_BENCH=OFF -DTARVELIN_TESTS=ON -DTARVELIN_WERROR=ON
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$jobs")
echo "All tests passed in both builds."
