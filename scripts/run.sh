#!/usr/bin/env bash
# Installs what is missing, builds everything, installs the desktop entry
# and icons for the user (scripts/install-desktop-entry.sh) and starts
# Quenkdesk.
source "$(dirname "$0")/common.sh"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
bash "$ROOT/scripts/install-desktop-entry.sh" "$BUILD_DIR/quenkdesk"
log "starting Quenkdesk"
exec "$BUILD_DIR/quenkdesk"
