#!/usr/bin/env bash
# Installs what is missing of what the demo needs (the compiler and CMake:
# no test libraries, no browser), builds Tarvelin in build-demo/ (tests
# off; build/ stays the test command's), lays out a sample host in
# demo-host/, runs the meter there as the host would for each of its two
# networks (after asking tarvelin-stats check what the first run will do),
# and shows what it printed, which files it changed and wrote,
# and the reports.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh cmake make g++
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVELIN_TESTS=OFF -DTARVELIN_BENCH=OFF >/dev/null
cmake --build build-demo -j "$(nproc)" --target tarvelin demo_host tarvelin-stats >/dev/null

rm -rf demo-host
build-demo/demo_host demo-host
cd demo-host

listing() { find . -type f | sort | while read -r f; do printf '  %8s  %s  %s\n' "$(stat -c %s "$f")" "$(md5sum < "$f" | cut -c1-8)" "$f"; done; }

echo
echo "== The sample host before the run (size, checksum, file) =="
listing > ../demo-before.txt
cat ../demo-before.txt

echo
echo "== tarvelin-stats check . .0 (what the run of network 0 will do; it changes nothing) =="
../build-demo/tarvelin-stats check . .0 || true

for n in 0 1; do
  echo
  echo "== tarvelin .$n (what the host runs when network $n has mail; carriage returns shown as line breaks) =="
  set +e
  ../build-demo/tarvelin ".$n" | sed 's/\r/\n/g; s/\x08//g'
  code=${PIPESTATUS[0]}
  set -e
  echo "== exit code: $code =="
done

echo
echo "== Files the runs created or changed =="
listing > ../demo-after.txt
diff ../demo-before.txt ../demo-after.txt | grep '^>' | sed 's/^> //' || true
rm -f ../demo-before.txt ../demo-after.txt

for f in DEMONET/*.LOG KOVA.INI; do
  echo
  echo "== $f =="
  tr -d '\r' < "$f"
done

if [ -x ../build-demo/tarvelin-stats ]; then
  ../build-demo/tarvelin-stats html DEMONET -o traffic.html >/dev/null
  echo
  echo "== The traffic page: $(pwd)/traffic.html =="
fi
