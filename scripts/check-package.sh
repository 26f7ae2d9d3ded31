#!/usr/bin/env bash
# Builds the .deb from a configured and built tree (argument 1) into a
# directory of its own and holds it to what a Debian package must be:
# lintian reports no error and no warning, the manual pages and the
# changelog are compressed, the README and its documents, the copyright,
# the examples that redraw the traffic page and write the metrics (naming
# /usr/bin) and the DOSBox runner are there, and both programs are
# stripped. Exits 77 (the suite's "skipped") when lintian or dpkg-deb is
# not installed.
set -euo pipefail
build=${1:?usage: check-package.sh BUILD_DIR}
command -v lintian >/dev/null && command -v dpkg-deb >/dev/null || { echo "lintian or dpkg-deb is not installed"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/*.deb)
allow=()
[ "$(id -u)" -eq 0 ] && allow=(--allow-root)
lintian "${allow[@]}" -EvIL +pedantic --display-info "$deb" >"$out/lintian.txt" 2>&1 || true
cat "$out/lintian.txt"
if grep -E '^(E|W): ' "$out/lintian.txt"; then
  echo "lintian reports errors or warnings"
  exit 1
fi
dpkg-deb -c "$deb" | awk '{print $6}' >"$out/files"
for f in ./usr/bin/tarvelin ./usr/bin/tarvelin-stats ./usr/share/man/man1/tarvelin.1.gz \
         ./usr/share/man/man1/tarvelin-stats.1.gz ./usr/share/doc/tarvelin/copyright \
         ./usr/share/doc/tarvelin/changelog.gz ./usr/share/doc/tarvelin/examples/tarvelin-stats.cron \
         ./usr/share/doc/tarvelin/examples/tarvelin-stats-page.service \
         ./usr/share/doc/tarvelin/examples/tarvelin-stats-page.timer \
         ./usr/share/doc/tarvelin/examples/tarvelin-stats-metrics.service \
         ./usr/share/doc/tarvelin/examples/tarvelin-stats-metrics.timer ./usr/share/doc/tarvelin/README.md \
         ./usr/share/doc/tarvelin/docs/DEPLOYING.md ./usr/share/doc/tarvelin/docs/CHOICES.md \
         ./usr/share/tarvelin/tarvelin-dosbox; do
  grep -qxF "$f" "$out/files" || { echo "missing from the package: $f"; exit 1; }
done
dpkg-deb -c "$deb" | grep -q '^-rwxr-xr-x .* ./usr/share/tarvelin/tarvelin-dosbox$' || { echo "the runner is not executable"; exit 1; }
dpkg-deb -x "$deb" "$out/root"
for f in tarvelin-stats.cron tarvelin-stats-page.service tarvelin-stats-metrics.service; do
  grep -q ' /usr/bin/tarvelin-stats \|=/usr/bin/tarvelin-stats ' "$out/root/usr/share/doc/tarvelin/examples/$f" ||
    { echo "examples/$f does not name /usr/bin/tarvelin-stats"; exit 1; }
done
for b in tarvelin tarvelin-stats; do
  if readelf -S "$out/root/usr/bin/$b" | grep -q '\.symtab'; then echo "not stripped: $b"; exit 1; fi
done
section=$(dpkg-deb -f "$deb" Section)
[ "$section" = comm ] || { echo "section $section"; exit 1; }
echo "package ok: $(basename "$deb")"
