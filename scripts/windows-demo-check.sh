#!/usr/bin/env bash
# Meters the demo host with the Linux build and with tarvelin.exe under Wine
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

"$linux/demo_host" "$work/host" >/dev/null
stub=$(find "$windows" -name netwrk1_stub.exe | head -n1)
[ -n "$stub" ] || { echo "no netwrk1_stub.exe in $windows" >&2; exit 2; }
cp -a "$work/host" "$work/linux"
cp -a "$work/host" "$work/windows"
# Both runs read one clock zone and the same day: they start within the same
# minute, and the host's dates were laid out for today.
export TZ=UTC
for n in 0 1; do
  set +e
  (cd "$work/linux" && "$linux/tarvelin" ".$n" >"$work/linux-out.$n"; echo $? >"$work/linux-rc.$n")
  (cd "$work/windows" && cp "$stub" NETWRK1.EXE.win && mv NETWRK1.EXE NETWRK1.EXE.linux && mv NETWRK1.EXE.win NETWRK1.EXE &&
   "$here/wine-run.sh" "$bits" "$windows/tarvelin.exe" ".$n" >"$work/windows-out.$n"; echo $? >"$work/windows-rc.$n";
   mv NETWRK1.EXE.linux NETWRK1.EXE)
  set -e
done
status=0
for n in 0 1; do
  cmp "$work/linux-out.$n" "$work/windows-out.$n" || { echo "tarvelin .$n printed differently" >&2; diff <(cat -v "$work/linux-out.$n") <(cat -v "$work/windows-out.$n") | head -20 >&2; status=1; }
  cmp "$work/linux-rc.$n" "$work/windows-rc.$n" || { echo "tarvelin .$n exit codes differ" >&2; status=1; }
done
if ! diff -r "$work/linux" "$work/windows" >"$work/tree.diff"; then
  echo "the host trees differ after the runs:" >&2
  head -40 "$work/tree.diff" >&2
  status=1
fi
[ $status -eq 0 ] && echo "demo host: tarvelin.exe ($bits-bit, Wine) printed, returned and wrote the same bytes as the Linux build"
exit $status
