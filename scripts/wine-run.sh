#!/usr/bin/env bash
# Runs a Windows program under Wine, headless: `wine-run.sh 64|32 PROGRAM
# [ARGS...]`. Debian puts Wine's loaders outside PATH (/usr/lib/wine). The
# Wine prefix is a temporary directory of its own per word size (made on
# first use, shared by later runs), unless WINEPREFIX is set already.
set -euo pipefail
bits=$1
shift
case $bits in
  64) loader=/usr/lib/wine/wine64 ;;
  32) loader=/usr/lib/wine/wine ;;
  *) echo "wine-run.sh: first argument is 64 or 32" >&2; exit 2 ;;
esac
if [ ! -x "$loader" ]; then
  echo "wine-run.sh: $loader is missing: bash scripts/install-deps.sh --windows installs Wine of both word sizes" >&2
  exit 2
fi
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX="${TMPDIR:-/tmp}/tarvelin-wine$bits-$(id -u)"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Made once, under a lock: parallel tests must not each build a prefix.
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$loader" wineboot -i >/dev/null 2>&1 || true
      /usr/lib/wine/wineserver -w 2>/dev/null || true
      # No later run updates the prefix on its own: an update would start
      # inside whichever test came first (under faketime, in the demo check).
      echo disable >"$WINEPREFIX/.update-timestamp"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec "$loader" "$@"
