#!/usr/bin/env bash
# Installs what is missing, builds Tarvelin, lays out a sample host in
# demo-host/, runs the meter there as the host would, and shows what it
# printed and which files it left.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tarvelin demo_host >/dev/null

rm -rf demo-host
build/demo_host demo-host
cd demo-host
echo "== Files before the run =="
find . -type f | sort | xargs ls -l --time-style=+ | awk '{print "  " $5 "\t" $6}'
echo
echo "== tarvelin .0 (what the host runs when network 0 has mail) =="
set +e
../build/tarvelin .0 | sed 's/\r/\n/g'
code=${PIPESTATUS[0]}
set -e
echo
echo "== Exit code: $code =="
echo
echo "== Files after the run =="
find . -type f | sort | xargs ls -l --time-style=+ | awk '{print "  " $5 "\t" $6}'
