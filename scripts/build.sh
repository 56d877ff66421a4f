#!/usr/bin/env bash
# Builds the page (public/) and the native executable (build/quenkdesk).
source "$(dirname "$0")/common.sh"
NODE="$(pick_node)"
log "building the page with $("$NODE" --version)"
"$NODE" "$ROOT/web/build.mjs"
log "building the native executable in ${BUILD_DIR#$ROOT/}"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
