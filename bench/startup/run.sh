#!/usr/bin/env bash
# Startup benchmark: times from launch (through the test hooks), median of
# several runs, against a minimal WebKitGTK window that loads the same page
# from the same embedded store: the main window made, the sidecar's page
# loaded and, with the test build there, the terminal ready (attached to a
# shell that printed), also with the former 150 ms readiness polling. Prints
# the medians and the ratios to the reference's window and page load.
#
#   bash bench/startup/run.sh [runs] [--cores N] [--load N]
#     runs: default 7; needs a built program. --cores pins everything (the
#     X server too) to cores 0..N-1, --load adds N busy loops on them.
# Runs under xvfb-run when no DISPLAY is set. QUENK_BUILD_DIR picks the build.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD_DIR="${QUENK_BUILD_DIR:-$ROOT/build}"
ARGS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) export QUENK_BENCH_CORES="$2"; shift 2 ;;
    --load) export QUENK_BENCH_LOAD="$2"; shift 2 ;;
    *) ARGS+=("$1"); shift ;;
  esac
done
set -- "${ARGS[@]}"
CORES="${QUENK_BENCH_CORES:-0}"
if [ "$CORES" -gt 0 ] && [ "${QUENK_BENCH_PINNED:-}" != "$CORES" ]; then
  export QUENK_BENCH_PINNED="$CORES"
  exec taskset -c "0-$((CORES - 1))" bash "$0" "$@"
fi
RUNS="${1:-7}"
[ -x "$BUILD_DIR/quenkdesk" ] || { echo "no program at $BUILD_DIR/quenkdesk (build first)" >&2; exit 1; }

export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 GDK_BACKEND=x11 NO_AT_BRIDGE=1
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$@"; fi

REF="$(bash "$HERE/build-reference.sh")"

NODE="$(command -v node)"
TEST_PROGRAM="$BUILD_DIR/quenkdesk_test_program"
[ -x "$TEST_PROGRAM" ] || TEST_PROGRAM=""
exec "$NODE" "$HERE/compare.mjs" "$BUILD_DIR/quenkdesk" "$REF" "$RUNS" $TEST_PROGRAM
