#!/usr/bin/env bash
# Installs the build and run dependencies on Debian 12; does nothing when all are present.
set -euo pipefail
pkgs=(build-essential cmake pkg-config
      qtbase5-dev libqt5sql5-sqlite libqt5sql5-psql postgresql
      libboost-dev libboost-thread-dev libboost-system-dev
      liblog4cxx-dev libmongoclient-dev
      fonts-wqy-microhei qttranslations5-l10n
      clang-14 libclang-rt-14-dev llvm-14)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
