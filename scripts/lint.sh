#!/usr/bin/env bash
# Style and wiring checks, one section per language; the test command runs
# it as the "lint" suite. Exits non-zero when any section fails.
source "$(dirname "$0")/common.sh"
NODE="$(pick_node)"
status=0

# ---------- JavaScript: ESLint (eslint.config.js) ----------
log "lint: JavaScript (eslint)"
if ! (cd "$ROOT" && "$NODE" node_modules/eslint/bin/eslint.js --max-warnings=0 .); then
  status=1
fi

exit "$status"
