#!/usr/bin/env bash
# Installs what is missing, builds the reference admin client and starts it on its demo database.
# Extra arguments go to the client (see: build/admin/itsm-admin --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j"$(nproc)" --target itsm-admin itsm-terminal vomuclient itsm-conncheck
exec "$BUILD_DIR/admin/itsm-admin" "$@"
