#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Tarvelin needs,
# only those that are missing; with arguments, those packages instead; with
# --windows, what the Windows suite needs (the MinGW-w64 cross compilers and
# Wine of both word sizes, for which the i386 architecture is added to dpkg
# once). Run as root (or with sudo available).
set -euo pipefail

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
# dosbox and nasm: the DOS processor's test under the emulator; groff-base:
# the manual pages' rendering checks.
packages=(cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev libdynamite-dev faketime strace chromium python3
          lintian binutils dosbox nasm groff-base prometheus prometheus-node-exporter)
# Packages that bring a service: the tests start their own node_exporter on
# a loopback port and use promtool alone, so the services stay stopped.
services=(prometheus prometheus-node-exporter)
if [ "${1:-}" = --windows ]; then
  (($# == 1)) || { echo "install-deps.sh: --windows takes no other argument" >&2; exit 2; }
  # The package lists are read again below whenever something is missing
  # (here at least wine32:i386), so adding the architecture needs no update
  # of its own.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  packages=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 wine32:i386 googletest faketime unzip
            groff-base)
elif (($#)); then
  packages=("$@")
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  # Installed without starting any service (policy-rc.d answers 101, "not
  # allowed", for the install's start requests); one there already stays.
  policy=/usr/sbin/policy-rc.d
  made_policy=
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    made_policy=1
  fi
  status=0
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
  [ -n "$made_policy" ] && "${sudo_cmd[@]}" rm -f "$policy"
  ((status == 0)) || exit "$status"
  # Where systemd runs, the services are not started at boot either.
  if [ -d /run/systemd/system ]; then
    for s in "${services[@]}"; do
      [[ " ${missing[*]} " == *" $s "* ]] && "${sudo_cmd[@]}" systemctl disable --now "$s" >/dev/null 2>&1 || true
    done
  fi
fi
