#!/usr/bin/env bash
# Installs the build and run dependencies on Debian 12; does nothing when all are present.
set -euo pipefail
pkgs=(build-essential cmake pkg-config
      qtbase5-dev libicu-dev libqt5sql5-sqlite libsqlite3-dev libqt5sql5-psql libpq-dev postgresql
      libboost-dev libboost-thread-dev libboost-system-dev
      liblog4cxx-dev libmongoclient-dev
      fonts-wqy-microhei qttranslations5-l10n
      clang-14 libclang-rt-14-dev llvm-14)
bash "$(dirname "$0")/apt-install.sh" "${pkgs[@]}"
