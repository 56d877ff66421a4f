#!/usr/bin/env bash
# Style and wiring checks, one section per language; the test command runs
# it as the "lint" suite. Exits non-zero when any section fails.
#
#   bash scripts/lint.sh          check
#   bash scripts/lint.sh --fix    let clang-format rewrite our C++ first
#   bash scripts/lint.sh --all    C++ names over every source (slow), not
#                                 only the sources that differ from main
source "$(dirname "$0")/common.sh"
NODE="$(pick_node)"
status=0
fix=0 all=0
for arg in "$@"; do
  case "$arg" in
    --fix) fix=1 ;;
    --all) all=1 ;;
    *) echo "unknown argument: $arg" >&2; exit 2 ;;
  esac
done
cd "$ROOT"

# ---------- C++: clang-format (.clang-format), clang-tidy names (.clang-tidy) ----------
mapfile -t CXX_FILES < <(git ls-files -- 'src/*.cpp' 'src/*.hpp' 'tests/native/*.cpp' 'tests/native/*.hpp' 'bench/*.cpp')
[ $fix = 1 ] && clang-format -i "${CXX_FILES[@]}"
log "lint: C++ formatting (${#CXX_FILES[@]} files)"
if ! clang-format --dry-run -Werror "${CXX_FILES[@]}"; then
  echo "C++ formatting differs from .clang-format: bash scripts/lint.sh --fix rewrites it"
  status=1
fi
# Names need the compile commands of a configured build. Headers are checked
# through the sources that include them.
if [ -f "$BUILD_DIR/compile_commands.json" ]; then
  if [ $all = 1 ] || ! base="$(git merge-base HEAD main 2>/dev/null)"; then
    mapfile -t TIDY_FILES < <(printf '%s\n' "${CXX_FILES[@]}" | grep '\.cpp$')
  else
    mapfile -t TIDY_FILES < <(git diff --name-only --diff-filter=AMR "$base" -- 'src/*.cpp' 'tests/native/*.cpp')
  fi
  log "lint: C++ names (${#TIDY_FILES[@]} files)"
  if [ ${#TIDY_FILES[@]} -gt 0 ] &&
     ! printf '%s\n' "${TIDY_FILES[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$BUILD_DIR" --quiet 2>/dev/null; then
    echo "C++ names differ from .clang-tidy (see above)"
    status=1
  fi
fi

# ---------- JavaScript: ESLint (eslint.config.js) ----------
log "lint: JavaScript (eslint)"
if ! (cd "$ROOT" && "$NODE" node_modules/eslint/bin/eslint.js --max-warnings=0 .); then
  status=1
fi

exit "$status"
