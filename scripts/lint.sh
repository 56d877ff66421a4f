#!/usr/bin/env bash
# Style and wiring checks, one section per language; the test command runs
# it as the "lint" suite. Exits non-zero when any section fails.
#
#   bash scripts/lint.sh          check
#   bash scripts/lint.sh --fix    let clang-format rewrite our C++ first
#   bash scripts/lint.sh --all    C++ names over every source of the tree
#                                 (slow); CI and the full test command run
#                                 this. Without it only the sources that
#                                 differ from main are name-checked.
#
# Names are checked by clang-tidy 16 (the first release that reads the C++20
# of our tree: std::source_location, captured structured bindings); both
# tools are installed by scripts/setup.sh.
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
[ "${CI:-}" = true ] && all=1
cd "$ROOT"
CLANG_FORMAT=clang-format
CLANG_TIDY=clang-tidy-16
for tool in "$CLANG_FORMAT" "$CLANG_TIDY"; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: bash scripts/setup.sh installs it" >&2; exit 1; }
done

# ---------- C++: clang-format (.clang-format), clang-tidy names (.clang-tidy) ----------
mapfile -t CXX_FILES < <(git ls-files -- 'src/*.cpp' 'src/*.hpp' 'tests/native/*.cpp' 'tests/native/*.hpp' 'bench/*.cpp')
[ $fix = 1 ] && "$CLANG_FORMAT" -i "${CXX_FILES[@]}"
log "lint: C++ formatting (${#CXX_FILES[@]} files)"
if ! "$CLANG_FORMAT" --dry-run -Werror "${CXX_FILES[@]}"; then
  echo "C++ formatting differs from .clang-format: bash scripts/lint.sh --fix rewrites it"
  status=1
fi
# Names need the compile commands of a configured build, and are checked in
# the sources the build compiles (headers through the sources that include
# them; bench/ programs are built on their own and only formatted).
if [ ! -f "$BUILD_DIR/compile_commands.json" ]; then
  if [ $all = 1 ]; then
    echo "C++ names: no $BUILD_DIR/compile_commands.json; build first (bash scripts/build.sh)"
    status=1
  else
    log "lint: C++ names skipped (no configured build)"
  fi
else
  if [ $all = 1 ] || ! base="$(git merge-base HEAD main 2>/dev/null)"; then
    mapfile -t TIDY_FILES < <(git ls-files -- 'src/*.cpp' 'tests/native/*.cpp')
  else
    mapfile -t TIDY_FILES < <({ git diff --name-only --diff-filter=AMR "$base" -- 'src/*.cpp' 'tests/native/*.cpp'
                                git ls-files --others --exclude-standard -- 'src/*.cpp' 'tests/native/*.cpp'; } | sort -u)
  fi
  # tests/native/layers/ holds sources that must fail to build.
  mapfile -t TIDY_FILES < <(printf '%s\n' "${TIDY_FILES[@]}" | grep -v '^tests/native/layers/' | grep . || true)
  # clang cannot read GCC's precompiled headers (the test binaries'): it
  # reads the compile commands without them, each file on its own includes.
  TIDY_DB="$(mktemp -d)"
  trap 'rm -rf "$TIDY_DB"' EXIT
  "$NODE" -e '
    const fs = require("fs");
    const db = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
    for (const entry of db)
      entry.command = entry.command.replace(/ -Winvalid-pch| -include \S*\/cmake_pch\.hxx/g, "");
    fs.writeFileSync(process.argv[2], JSON.stringify(db));
  ' "$BUILD_DIR/compile_commands.json" "$TIDY_DB/compile_commands.json"
  log "lint: C++ names (${#TIDY_FILES[@]} files)"
  if [ ${#TIDY_FILES[@]} -gt 0 ] &&
     ! printf '%s\n' "${TIDY_FILES[@]}" | xargs -P "$(nproc)" -n 4 "$CLANG_TIDY" -p "$TIDY_DB" --quiet 2>/dev/null; then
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
