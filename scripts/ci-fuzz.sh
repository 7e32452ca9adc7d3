#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, the whole project instrumented) and runs each from its
# seed corpus for a short time. A crash or a failed check fails the run; the input is kept in
# build-fuzz/artifacts/.
#   bash scripts/ci-fuzz.sh [target...]        (every target when none is named)
# FUZZ_SECONDS sets the time per target (default 20), JOBS the build parallelism, FUZZ_BUILD_DIR the
# build directory (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
SECONDS_EACH=${FUZZ_SECONDS:-20}
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}

for p in clang-14 libclang-rt-14-dev llvm-14; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || {
    echo "missing package $p: run scripts/setup.sh" >&2; exit 1; }
done

flags="-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" -DITSM_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j"$JOBS" --target fuzzers
mkdir -p "$BUILD/artifacts"

TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  for d in fuzz/corpus/*/; do TARGETS+=("$(basename "$d")"); done
fi

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
export ASAN_OPTIONS=detect_leaks=1
cat scripts/sanitizers/lsan-qt-offscreen.supp fuzz/lsan-qt.supp >"$BUILD/lsan.supp"
export LSAN_OPTIONS=suppressions=$ROOT/$BUILD/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14
failed=()
for t in "${TARGETS[@]}"; do
  # New inputs go to a scratch folder; the seeds in the project stay as they are.
  work=$(mktemp -d)
  # fuzz/<target>.options: that target's further libFuzzer flags (-flag=value) and environment (NAME=value).
  extra=() envs=()
  if [ -f "fuzz/$t.options" ]; then
    while read -r line; do
      case $line in ''|'#'*) ;; -*) extra+=("$line") ;; *=*) envs+=("$line") ;; esac
    done <"fuzz/$t.options"
  fi
  echo "== $t: ${SECONDS_EACH} s ${envs[*]} ${extra[*]}"
  if ! env "${envs[@]}" "$BUILD/fuzz/$t" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${extra[@]}" \
      -artifact_prefix="$BUILD/artifacts/$t-" "$work" "fuzz/corpus/$t" 2>"$BUILD/artifacts/$t.log"; then
    tail -n 60 "$BUILD/artifacts/$t.log"
    failed+=("$t")
  else
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$BUILD/artifacts/$t.log" || true
  fi
  rm -rf "$work"
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz findings: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${#TARGETS[@]} targets ran without a finding"
