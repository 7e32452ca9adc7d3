#!/usr/bin/env bash
# After the tests: installs the build into a staging prefix, builds a host out of the tree against
# it (with find_package, and with pkg-config flags alone) and runs it headless under ASan, then
# makes the Debian packages and checks their contents, dependencies and lintian's word on them
# (errors fail; warnings are printed). Installs its own tools.
#   BUILD_DIR: the tests' build folder (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}

bash scripts/apt-install.sh dpkg-dev lintian pkg-config

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
cmake --build "$BUILD_DIR" -j"$(nproc)" >/dev/null
cmake --install "$BUILD_DIR" --prefix "$stage" >/dev/null

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 700 "$XDG_RUNTIME_DIR"
asan=(-DCMAKE_CXX_FLAGS="-fsanitize=address -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address")
# Qt's own offscreen objects live until exit; what matters here is the panels' sizes and lifetimes.
export ASAN_OPTIONS=detect_leaks=0
cmake -S tests/installed -B "$work/host-cmake" -DCMAKE_PREFIX_PATH="$stage" "${asan[@]}" >/dev/null
cmake --build "$work/host-cmake" >/dev/null
LD_LIBRARY_PATH="$stage/lib" "$work/host-cmake/host_check"
PKG_CONFIG_PATH="$stage/lib/pkgconfig" cmake -S tests/installed -B "$work/host-pc" -DITSM_PKG_CONFIG=ON "${asan[@]}" >/dev/null
cmake --build "$work/host-pc" >/dev/null
LD_LIBRARY_PATH="$stage/lib" "$work/host-pc/host_check"
echo "ci-package: a host built against the installed library, with find_package and with pkg-config, ran"

(cd "$BUILD_DIR" && rm -f ./*.deb && cpack -G DEB >/dev/null)
debs=("$BUILD_DIR"/*.deb)
for deb in "${debs[@]}"; do
  dpkg-deb -I "$deb" | sed -n 's/^ \(Package\|Version\|Depends\): /  \1: /p'
done
# What each package must hold.
# The listing is read whole first: grep -q stopping early would kill dpkg-deb with SIGPIPE, which
# pipefail takes for a failure.
listing() { dpkg-deb -c "$1" | awk '{print $6}'; }
contains() { grep -qx "$2" <<<"$(listing "$1")" || { echo "ci-package: $1 lacks $2" >&2; exit 1; }; }
contains "$BUILD_DIR"/libkdspanels1_*.deb ./usr/lib/libkdspanels.so.1
contains "$BUILD_DIR"/libkdspanels-dev_*.deb ./usr/lib/cmake/ItsmPanels/ItsmPanelsConfig.cmake
contains "$BUILD_DIR"/libkdspanels-dev_*.deb ./usr/include/itsm/module/CStrengthenTradeListPanel.h
contains "$BUILD_DIR"/itsm-admin_*.deb ./usr/bin/itsm-admin
contains "$BUILD_DIR"/itsm-admin_*.deb ./usr/share/applications/itsm-admin.desktop
if grep -q '/include/itsm/common/' <<<"$(listing "$BUILD_DIR"/libkdspanels-dev_*.deb)"; then
  echo "ci-package: the panels' private helpers are installed" >&2
  exit 1
fi
# Every dependency can be had from the distribution.
apt-get -s -q install $(realpath "${debs[@]}") >/dev/null
lint="$work/lintian.txt"
lintian --tag-display-limit 0 "${debs[@]}" >"$lint" 2>&1 || true
grep '^W:' "$lint" || true
if grep -q '^E:' "$lint"; then
  grep '^E:' "$lint" >&2
  echo "ci-package: lintian found errors" >&2
  exit 1
fi
echo "ci-package: ${#debs[@]} packages made, no lintian error"
