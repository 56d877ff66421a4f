#!/usr/bin/env bash
# Builds the benches' reference program (reference.cpp: one WebKitGTK window,
# nothing else) into the build folder when it is missing or older than its
# source or the shell library; prints its path.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD_DIR="${QUENK_BUILD_DIR:-$ROOT/build}"
REF="$BUILD_DIR/bench-startup-reference"
if [ ! -x "$REF" ] || [ "$HERE/reference.cpp" -nt "$REF" ] || [ "$BUILD_DIR/libquenk_shell.a" -nt "$REF" ]; then
  echo "building the reference program" >&2
  # shellcheck disable=SC2046
  g++ -std=c++20 -O2 -o "$REF" "$HERE/reference.cpp" -I"$ROOT/src" -I"$BUILD_DIR/generated" \
    "$BUILD_DIR/libquenk_shell.a" "$BUILD_DIR/libquenk_base.a" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0 libbrotlidec libbrotlienc epoxy) -lpthread >&2
fi
echo "$REF"
