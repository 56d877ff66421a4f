#!/usr/bin/env bash
# Draws the product's icon set into config/icons/ (PNGs from 16 to 512 px,
# the 2x variant, icon.ico and icon.icns) from the same mark as the windows'
# icon. Run it after changing the mark, then commit the files; icon.svg is
# kept by hand and draws the same shapes.
source "$(dirname "$0")/common.sh"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$BUILD_DIR" --target quenk_make_icon_set
mkdir -p "$ROOT/config/icons"
"$BUILD_DIR/quenk_make_icon_set" "$ROOT/config/icons"
log "icon set written to config/icons/"
