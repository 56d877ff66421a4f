#!/usr/bin/env bash
# Installs what is missing, builds everything and starts Quenkdesk.
source "$(dirname "$0")/common.sh"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
log "starting Quenkdesk"
exec "$BUILD_DIR/quenkdesk"
