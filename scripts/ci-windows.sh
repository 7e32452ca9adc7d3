#!/usr/bin/env bash
# Cross-compiles the connection monitor's Windows layer with mingw-w64 and runs its probe under
# Wine against a Windows program that holds a loopback connection. Installs its own packages.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/apt-install.sh g++-mingw-w64-x86-64 wine64

work="$(mktemp -d)"
peer_pid=""
# Debian puts neither the 64-bit loader nor the server on PATH unless the wine package is in.
WINE=wine
command -v wine >/dev/null || WINE=/usr/lib/wine/wine64
WINESERVER=wineserver
command -v wineserver >/dev/null || WINESERVER=/usr/lib/wine/wineserver
cleanup() {
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null || true
  WINEPREFIX="$work/prefix" timeout 30 "$WINESERVER" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

CXX=x86_64-w64-mingw32-g++
FLAGS=(-std=c++17 -static -O2 -Wall -Wextra -Werror)
$CXX "${FLAGS[@]}" -Iplatform tests/windows/conn_probe.cpp \
  platform/os/IProcessNetwork.cpp platform/os/CEndpointText.cpp platform/os/windows/CWindowsProcessNetwork.cpp \
  -o "$work/conn_probe.exe" -liphlpapi -lws2_32
$CXX "${FLAGS[@]}" tests/windows/win_peer.cpp -o "$work/WinPeer.exe" -lws2_32

export WINEPREFIX="$work/prefix" WINEDEBUG=-all
timeout 300 "$WINE" wineboot --init >/dev/null 2>&1 || true

timeout 300 "$WINE" "$work/WinPeer.exe" 120 >"$work/peer.out" 2>"$work/peer.err" &
peer_pid=$!
# "ready port=P client=C ... pid=N ...": what the probe checks against.
facts=""
for _ in $(seq 1 600); do
  facts="$(tr -d '\r' <"$work/peer.out" 2>/dev/null | sed -n 's/^ready //p' | head -n1)"
  [ -n "$facts" ] && break
  kill -0 "$peer_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$facts" ]; then
  echo "ci-windows: the Windows test program did not come up" >&2
  cat "$work/peer.err" >&2 || true
  exit 1
fi
cat "$work/peer.err" >&2 || true

# shellcheck disable=SC2086 # the facts are words of their own
timeout 120 "$WINE" "$work/conn_probe.exe" WinPeer.exe $facts | tr -d '\r'
echo "ci-windows: the probe checked WinPeer.exe ($facts)"
