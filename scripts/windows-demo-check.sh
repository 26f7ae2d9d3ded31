#!/usr/bin/env bash
# Meters the demo host with the Linux build and with tarvelin.exe under Wine,
# a day of several runs,
# and compares what each printed, its exit code and every file of the host
# afterwards, byte for byte. `windows-demo-check.sh LINUX_BUILD WINDOWS_BUILD
# 64|32`. The Linux build gives the demo host (demo_host) and its stub
# processor; the Windows run gets the Windows stub NETWRK1.EXE of the suite,
# which records its arguments the same way, so the two trees must match but
# for that one program file.
set -euo pipefail
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
bits=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One clock for the host's layout and all runs, so that the dates the runs
# write are the same: faketime, the calendar clock stopped (the monotonic
# clock, which timeouts use, left running). Under
# Wine only the program's own process takes the faked clock: the Wine
# server is started beforehand on the real one and kept running, since a
# server on a stopped clock never ends its waits.
export TZ=UTC
clock="$(date -u +%F) 12:00:00"
frozen=(env FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f "$clock")
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/tarvelin-wine$bits-$(id -u)}"
"$here/wine-run.sh" "$bits" "$windows/tarvelin-stats.exe" --version >/dev/null
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -p30
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
"${frozen[@]}" "$linux/demo_host" "$work/host" >/dev/null
stub=$(find "$windows" -name netwrk1_stub.exe | head -n1)
[ -n "$stub" ] || { echo "no netwrk1_stub.exe in $windows" >&2; exit 2; }
cp -a "$work/host" "$work/linux"
cp -a "$work/host" "$work/windows"
# A day of several runs: each network twice, so that the later runs merge
# their counts into the day's tables that the first ones wrote.
runs=(0 1 0 1)
for i in "${!runs[@]}"; do
  n=${runs[$i]}
  set +e
  (cd "$work/linux" && "${frozen[@]}" "$linux/tarvelin" ".$n" >"$work/linux-out.$i" 2>"$work/linux-err.$i"; echo $? >"$work/linux-rc.$i")
  (cd "$work/windows" && cp "$stub" NETWRK1.EXE.win && mv NETWRK1.EXE NETWRK1.EXE.linux && mv NETWRK1.EXE.win NETWRK1.EXE &&
   timeout 300 "${frozen[@]}" "$here/wine-run.sh" "$bits" "$windows/tarvelin.exe" ".$n" >"$work/windows-out.$i" 2>"$work/windows-err.$i"; echo $? >"$work/windows-rc.$i";
   mv NETWRK1.EXE.linux NETWRK1.EXE)
  set -e
done
status=0
for i in "${!runs[@]}"; do
  n=${runs[$i]}
  cmp "$work/linux-out.$i" "$work/windows-out.$i" || { echo "run $i, tarvelin .$n printed differently" >&2; diff <(cat -v "$work/linux-out.$i") <(cat -v "$work/windows-out.$i") | head -20 >&2; status=1; }
  cmp "$work/linux-rc.$i" "$work/windows-rc.$i" || { echo "run $i, tarvelin .$n exit codes differ" >&2; status=1; }
  if grep -q '^tarvelin: ' "$work/windows-err.$i" && ! grep -q '^tarvelin: ' "$work/linux-err.$i"; then
    echo "run $i, tarvelin .$n warned under Wine only:" >&2
    grep '^tarvelin: ' "$work/windows-err.$i" | head -5 >&2
    status=1
  fi
done
if ! diff -r "$work/linux" "$work/windows" >"$work/tree.diff"; then
  echo "the host trees differ after the runs:" >&2
  head -40 "$work/tree.diff" >&2
  status=1
fi
[ $status -eq 0 ] && echo "demo host, ${#runs[@]} runs of one day: tarvelin.exe ($bits-bit, Wine) printed, returned and wrote the same bytes as the Linux build"
exit $status
