#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite:
# the style checks (scripts/lint.sh), C++ (GoogleTest under CTest, with the
# process tests of the real binary under Xvfb), the sidecar and page logic
# (node --test) and the end-to-end tests in headless Chromium. Prints one
# closing line with the totals.
source "$(dirname "$0")/common.sh"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
NODE="$(pick_node)"
export QUENK_TEST_NODE="$NODE"
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 GDK_BACKEND=x11
export NO_AT_BRIDGE=1

failed=()
run_suite() {
  local name="$1"; shift
  log "test suite: $name"
  if "$@"; then echo "suite $name: ok"; else echo "suite $name: FAILED"; failed+=("$name"); fi
}

run_suite lint bash "$ROOT/scripts/lint.sh"
run_suite native xvfb-run -a -s "-screen 0 1600x1000x24" ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"
tests_in() { find "$@" -type f \( -name '*.test.js' -o -name '*.test.mjs' \) -not -path '*/node_modules/*' 2>/dev/null | sort; }
mapfile -t SIDECAR_TESTS < <(tests_in "$ROOT/sidecar/test")
mapfile -t WEB_TESTS < <(tests_in "$ROOT/web/test")
mapfile -t E2E_TESTS < <(tests_in "$ROOT/tests/e2e")
mapfile -t PROCESS_TESTS < <(tests_in "$ROOT/tests/process")
run_suite sidecar "$NODE" --test --test-concurrency=4 "${SIDECAR_TESTS[@]}"
[ ${#WEB_TESTS[@]} -gt 0 ] && run_suite web "$NODE" --test --test-concurrency=4 "${WEB_TESTS[@]}"
# The real binary takes the sidecar port 3030 and a per-HOME lock: one at a time.
[ ${#PROCESS_TESTS[@]} -gt 0 ] && run_suite process xvfb-run -a -s "-screen 0 1600x1000x24" "$NODE" --test --test-concurrency=1 "${PROCESS_TESTS[@]}"
[ ${#E2E_TESTS[@]} -gt 0 ] && run_suite e2e xvfb-run -a -s "-screen 0 1600x1000x24" "$NODE" --test --test-concurrency=2 "${E2E_TESTS[@]}"

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED suites: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
