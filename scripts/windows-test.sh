#!/usr/bin/env bash
# The Windows suite, after the Linux one: installs the MinGW-w64 cross
# compilers and Wine (64-bit, and 32-bit with the i386 architecture) when
# they are missing, cross-builds both architectures with the Windows tests
# (build-win64/, build-win32/), runs them under Wine, packs and checks the
# ZIPs, and compares a demo-host run of tarvelin.exe with the Linux build's
# (build/, which scripts/test.sh makes; built here when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TARVELIN_JOBS:-$(nproc)}  # the build and test jobs; all processors unless set

# The cross compilers and Wine of both word sizes (32-bit Wine comes from
# the i386 architecture, which install-deps.sh adds once).
bash scripts/install-deps.sh --windows

if [ ! -x build/tarvelin ] || [ ! -x build/demo_host ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVELIN_TESTS=ON -DTARVELIN_WERROR=ON >/dev/null
  cmake --build build -j "$jobs" --target tarvelin demo_host
fi

for arch in x86_64:64 i686:32; do
  triplet=${arch%%:*}
  bits=${arch##*:}
  dir=build-win$bits
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$triplet.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DTARVELIN_TESTS=ON -DTARVELIN_WERROR=ON >/dev/null
  cmake --build "$dir" -j "$jobs"
  # The Wine prefix is made once before the tests run in parallel.
  scripts/wine-run.sh "$bits" "$dir/tarvelin-stats.exe" --version >/dev/null
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
  (cd "$dir" && cpack >/dev/null)
  zip="$dir/tarvelin-$(sed -n 's/^project(tarvelin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)-win$bits.zip"
  listing=$(unzip -Z1 "$zip")
  for f in tarvelin.exe tarvelin-stats.exe README.TXT TARVELIN.TXT TARVELIN-STATS.TXT; do
    grep -q "/$f\$" <<<"$listing" || { echo "$zip lacks $f" >&2; exit 1; }
  done
  # The documents as a Windows sysop reads them: CR LF text, README.TXT
  # plain and narrow, the manual free of what applies on Linux only.
  docs=$(mktemp -d)
  unzip -q -j "$zip" '*/README.TXT' '*/TARVELIN.TXT' '*/TARVELIN-STATS.TXT' -d "$docs"
  bash scripts/check-documents.sh --windows "$docs" || { rm -rf "$docs"; echo "$zip: its documents" >&2; exit 1; }
  rm -rf "$docs"
  echo "$zip: both programs and their documents for Windows"
done

# The demo host on one stopped clock needs faketime inside the Wine client,
# which holds for 64-bit Wine; 32-bit Wine's clients hang under faketime.
bash scripts/windows-demo-check.sh build build-win64 64
echo "Windows suite passed for x86_64 and i686 under Wine."
