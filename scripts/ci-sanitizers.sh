#!/usr/bin/env bash
# Sanitizer builds: the whole project under ASan+UBSan with its full test suite (leak checking on),
# and the tests that exercise threads under TSan. Each build has a directory of its own.
#   bash scripts/ci-sanitizers.sh [asan] [tsan]      (both when none is named)
# JOBS sets the build parallelism (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
MODES=("$@")
[ ${#MODES[@]} -eq 0 ] && MODES=(asan tsan)

# The tests in which service completions, the push watcher or other threads meet the GUI thread.
TSAN_TESTS=()
for t in tst_service tst_network_panel tst_module_panel tst_run_detail tst_queued_call tst_module_md5 tst_safety_check tst_conn_monitor \
         tst_trade_query tst_store tst_trade_store tst_terminal tst_admin tst_admin_panel tst_lifetime_stress; do
  grep -rqs "itsm_add_gui_test($t " tests && TSAN_TESTS+=("$t")
done

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"

configure() { # dir, flags
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DCMAKE_CXX_FLAGS="$2" -DCMAKE_EXE_LINKER_FLAGS="$2" -DCMAKE_SHARED_LINKER_FLAGS="$2" >/dev/null
}

run_asan() {
  local flags="-fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
  configure build-asan "$flags"
  cmake --build build-asan -j"$JOBS"
  # Child processes (the client started by a test) inherit these too.
  export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1
  export LSAN_OPTIONS=suppressions=$ROOT/scripts/sanitizers/lsan-qt-offscreen.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  (cd build-asan && ctest --output-on-failure -j"$JOBS")
}

run_tsan() {
  configure build-tsan "-fsanitize=thread"
  cmake --build build-tsan -j"$JOBS" --target "${TSAN_TESTS[@]}"
  export TSAN_OPTIONS="suppressions=$ROOT/scripts/sanitizers/tsan-qt.supp:halt_on_error=0:exitcode=66:second_deadlock_stack=1"
  local regex
  regex="^($(IFS='|'; echo "${TSAN_TESTS[*]}"))\$"
  (cd build-tsan && ctest --output-on-failure -j"$JOBS" -R "$regex")
}

for m in "${MODES[@]}"; do
  case $m in
    asan) run_asan ;;
    tsan) run_tsan ;;
    *) echo "unknown mode: $m (asan or tsan)" >&2; exit 2 ;;
  esac
done
