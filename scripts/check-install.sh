#!/usr/bin/env bash
# Installs a built tree (argument 1) into two scratch roots, as
# `cmake --install` does for a sysop, and holds each to the places it names:
# at the tree's own prefix, the README that the meter's messages and
# tarvelin(1) name is installed where they say, and so is the DOSBox runner
# that the manual's example names; the examples name the installed viewer.
# With --prefix /usr/local at install time, the examples name /usr/local.
set -euo pipefail
build=${1:?usage: check-install.sh BUILD_DIR}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() {
  echo "$*"
  exit 1
}
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
DESTDIR="$out/tree" cmake --install "$build" >/dev/null
root=$out/tree

# The meter's message when the DOS runner cannot start names the README.
mkdir "$out/host"
printf 'MZ\x90\x00' >"$out/host/NETWRK1.EXE"
err=$(cd "$out/host" && env -i PATH=/usr/bin:/bin TARVELIN_DOS_RUNNER=/nonexistent/runner \
  "$root$prefix/bin/tarvelin" .0 2>&1 >/dev/null || true)
readme=$(sed -n 's/.*(see \([^,]*\), "Deploying").*/\1/p' <<<"$err")
[ -n "$readme" ] || fail "the runner's failure names no README: $err"
[ -f "$root$readme" ] || fail "the meter names $readme, which the install does not put there"
manual=$(gzip -dc "$root$prefix/share/man/man1/tarvelin.1.gz" 2>/dev/null || cat "$root$prefix/share/man/man1/tarvelin.1")
grep -qF "(see $readme," <<<"$manual" || fail "tarvelin(1) does not name $readme"
runner=$(sed -n 's/^TARVELIN_DOS_RUNNER=\([^ ]*\) tarvelin .1$/\1/p' <<<"$manual")
[ -n "$runner" ] || fail "tarvelin(1) has no DOSBox runner example"
[ -x "$root$runner" ] || fail "tarvelin(1) names the runner $runner, which the install does not put there"
grep -q " $prefix/bin/tarvelin-stats " "$root$prefix/share/doc/tarvelin/examples/tarvelin-stats.cron" ||
  fail "the cron example does not name $prefix/bin/tarvelin-stats"
[ -x "$root$prefix/bin/tarvelin-stats" ] || fail "no $prefix/bin/tarvelin-stats"

DESTDIR="$out/local" cmake --install "$build" --prefix /usr/local >/dev/null
for f in tarvelin-stats.cron tarvelin-stats-page.service; do
  example=$out/local/usr/local/share/doc/tarvelin/examples/$f
  grep -q '/usr/local/bin/tarvelin-stats ' "$example" || fail "$f installed under /usr/local names: $(grep tarvelin-stats "$example" | tail -1)"
done
[ -x "$out/local/usr/local/share/tarvelin/tarvelin-dosbox" ] || fail "no runner under /usr/local/share/tarvelin"
echo "install ok: $readme, $runner"
