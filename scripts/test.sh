#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite:
# the style checks (scripts/lint.sh), C++ (GoogleTest under CTest), the
# sidecar and page logic (node --test), the real binary under Xvfb and the
# end-to-end tests in headless Chromium. Prints one closing line with the
# totals.
#
#   bash scripts/test.sh                      every suite, as CI runs it
#   bash scripts/test.sh --suite web          one suite (repeat --suite, or
#   bash scripts/test.sh --suite native,process   give a comma list, for more)
#
# Suites: lint, native, sidecar, web, process, e2e. With --suite, set-up and
# builds are skipped when they are current: set-up when the lockfiles and the
# set-up script did not change since it last ran, the page when public/ is
# newer than every page source, and the native build is left to Ninja (which
# does nothing on a built tree); a suite that needs no build gets none.
source "$(dirname "$0")/common.sh"

ALL_SUITES=(lint native sidecar web process e2e)
suites=()
while [ $# -gt 0 ]; do
  case "$1" in
    --suite) [ $# -ge 2 ] || { echo "--suite needs a name: ${ALL_SUITES[*]}" >&2; exit 2; }
             IFS=',' read -r -a more <<< "$2"; suites+=("${more[@]}"); shift 2 ;;
    --suite=*) IFS=',' read -r -a more <<< "${1#--suite=}"; suites+=("${more[@]}"); shift ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1 (see --help)" >&2; exit 2 ;;
  esac
done
for s in "${suites[@]}"; do
  [[ " ${ALL_SUITES[*]} " == *" $s "* ]] || { echo "unknown suite: $s (suites: ${ALL_SUITES[*]})" >&2; exit 2; }
done
selective=1
[ ${#suites[@]} -eq 0 ] && { selective=0; suites=("${ALL_SUITES[@]}"); }
wants() { local s; for s in "${suites[@]}"; do [ "$s" = "$1" ] && return 0; done; return 1; }

# Set-up: always for the whole run; with --suite only when something it
# depends on changed since it last ran.
SETUP_STAMP="$BUILD_DIR/.setup-stamp"
setup_sum() {
  cat "$ROOT/scripts/setup.sh" "$ROOT/package-lock.json" "$ROOT/sidecar/package-lock.json" \
    "$ROOT/tools/node-runtime/package-lock.json" "$ROOT/tests/agent-clis/package-lock.json" 2>/dev/null | sha256sum | cut -d' ' -f1
}
if [ $selective = 0 ] || [ ! -f "$SETUP_STAMP" ] || [ "$(cat "$SETUP_STAMP")" != "$(setup_sum)" ]; then
  bash "$ROOT/scripts/setup.sh"
  mkdir -p "$BUILD_DIR" && setup_sum > "$SETUP_STAMP"
fi

NODE="$(pick_node)"
export QUENK_TEST_NODE="$NODE"

# Builds: the page for the browser tests, the native tree (which packs the
# page too) for the C++ and process tests.
page_current() {
  [ -f "$ROOT/public/index.html" ] || return 1
  [ -z "$(find "$ROOT/web" "$ROOT/package-lock.json" -newer "$ROOT/public/index.html" -type f \
          -not -path "$ROOT/web/test/*" -not -path '*/node_modules/*' -print -quit)" ]
}
if [ $selective = 0 ]; then
  bash "$ROOT/scripts/build.sh"
elif wants native || wants process; then
  if page_current && [ -f "$BUILD_DIR/build.ninja" ]; then
    log "building the native executable in ${BUILD_DIR#$ROOT/} (page current)"
    cmake --build "$BUILD_DIR" -j"$(nproc)"
  else
    bash "$ROOT/scripts/build.sh"
  fi
elif wants e2e && ! page_current; then
  log "building the page with $("$NODE" --version)"
  "$NODE" "$ROOT/web/build.mjs"
fi

export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 GDK_BACKEND=x11
export NO_AT_BRIDGE=1
XVFB=(xvfb-run -a -s "-screen 0 1600x1000x24")

failed=()
run_suite() {
  local name="$1"; shift
  log "test suite: $name"
  if "$@"; then echo "suite $name: ok"; else echo "suite $name: FAILED"; failed+=("$name"); fi
}
tests_in() { find "$@" -type f \( -name '*.test.js' -o -name '*.test.mjs' \) -not -path '*/node_modules/*' 2>/dev/null | sort; }

# The full run (CI's) checks C++ names over the whole tree, not only what
# differs from main.
LINT_ARGS=()
[ $selective = 0 ] && LINT_ARGS=(--all)
if wants lint; then run_suite lint bash "$ROOT/scripts/lint.sh" "${LINT_ARGS[@]}"; fi
# The native tests run twice: in the shipped build (assertions off), then in
# an assertion build of only the libraries and the test binaries, so the
# main-thread checks and every assert run too. That build uses the shipped
# build's program and test helpers.
ASSERT_BUILD_DIR="${QUENK_ASSERT_BUILD_DIR:-$ROOT/build-assert}"
native_tests_with_assertions() {
  log "building the native tests with assertions on in ${ASSERT_BUILD_DIR#$ROOT/}"
  # Unoptimised and without debug information: the cheapest build that
  # keeps every check in (a failure is read again in the shipped build).
  cmake -S "$ROOT" -B "$ASSERT_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 \
    -DQUENK_TEST_PROGRAMS_DIR="$BUILD_DIR" >/dev/null &&
    cmake --build "$ASSERT_BUILD_DIR" --target quenk_unit_tests -j"$(nproc)" &&
    "${XVFB[@]}" ctest --test-dir "$ASSERT_BUILD_DIR" --output-on-failure -j"$(nproc)"
}
if wants native; then
  run_suite native "${XVFB[@]}" ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"
  run_suite native-assertions native_tests_with_assertions
fi
if wants sidecar; then
  mapfile -t SIDECAR_TESTS < <(tests_in "$ROOT/sidecar/test")
  run_suite sidecar "$NODE" --test --test-concurrency=4 "${SIDECAR_TESTS[@]}"
fi
if wants web; then
  mapfile -t WEB_TESTS < <(tests_in "$ROOT/web/test")
  if [ ${#WEB_TESTS[@]} -gt 0 ]; then run_suite web "$NODE" --test --test-concurrency=4 "${WEB_TESTS[@]}"; fi
fi
if wants process; then
  # The real binary takes a per-HOME lock and starts a WebKit process tree: one at a time.
  mapfile -t PROCESS_TESTS < <(tests_in "$ROOT/tests/process")
  if [ ${#PROCESS_TESTS[@]} -gt 0 ]; then run_suite process "${XVFB[@]}" "$NODE" --test --test-concurrency=1 "${PROCESS_TESTS[@]}"; fi
fi
if wants e2e; then
  mapfile -t E2E_TESTS < <(tests_in "$ROOT/tests/e2e")
  if [ ${#E2E_TESTS[@]} -gt 0 ]; then run_suite e2e "${XVFB[@]}" "$NODE" --test --test-concurrency=2 "${E2E_TESTS[@]}"; fi
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED suites: ${failed[*]}"
  exit 1
fi
echo "all test suites passed: ${suites[*]}"
