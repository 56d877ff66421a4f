#!/usr/bin/env bash
# Native terminal sessions against the physical floor (a raw reader of the
# same kind of pseudo-terminal): output throughput delivered to the event
# sink, and keystroke echo latency (write_input to the pty-output echoing it).
# Usage: bash bench/native-pty/run.sh [megabytes=200] [echo rounds=400] [runs=3]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${QUENK_BUILD_DIR:-$ROOT/build-bench}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target quenk_cmd_harness >/dev/null
cc -O2 -o "$BUILD/bench-pty-raw-reader" "$ROOT/bench/native-pty/raw_reader.c" -lutil
node "$ROOT/bench/native-pty/run.mjs" "$BUILD/tests/native/quenk_cmd_harness" "$BUILD/bench-pty-raw-reader" "$@"
