#!/usr/bin/env bash
# Installs Quenkdesk's desktop entry and icons for the current user, so the
# desktop's application menu lists it and its windows show the product's icon:
#   <data>/applications/com.quenkdesk.terminal.desktop   (Exec: the built program)
#   <data>/icons/hicolor/<N>x<N>/apps/quenkdesk.png, .../scalable/apps/quenkdesk.svg
# where <data> is $XDG_DATA_HOME, or ~/.local/share when that is not set.
#
#   bash scripts/install-desktop-entry.sh [PROGRAM]    (default: build/quenkdesk)
#
# scripts/run.sh runs it after each build. Safe to run again: a file that
# already holds the right content is left as it is; others are replaced
# whole (written beside, then renamed).
source "$(dirname "$0")/common.sh"

PROGRAM="${1:-$BUILD_DIR/quenkdesk}"
[ -x "$PROGRAM" ] || { echo "no program at $PROGRAM: build it first (scripts/build.sh)" >&2; exit 1; }
PROGRAM="$(readlink -f "$PROGRAM")"
case "$PROGRAM" in
  *$'\n'* | *$'\r'*) echo "the program's path holds a line break; a desktop entry cannot name it" >&2; exit 1 ;;
esac

DATA_HOME="${XDG_DATA_HOME:-}"
[[ "$DATA_HOME" == /* ]] || DATA_HOME="$HOME/.local/share"
APPS_DIR="$DATA_HOME/applications"
ICONS_DIR="$DATA_HOME/icons/hicolor"
ENTRY_NAME="com.quenkdesk.terminal.desktop"
ICON_NAME="quenkdesk"

# A desktop entry's string value: backslashes doubled.
entry_string() { printf '%s' "${1//\\/\\\\}"; }

# One quoted Exec argument: inside the quotes '"', '`', '$' and '\' take a
# backslash, then the value is escaped as a string, and '%' is doubled.
exec_argument() {
  local s="$1"
  s="${s//\\/\\\\}"; s="${s//\"/\\\"}"; s="${s//\`/\\\`}"; s="${s//\$/\\\$}"
  s="${s//\\/\\\\}"
  s="${s//%/%%}"
  printf '"%s"' "$s"
}

changed=0
# Puts `content` (stdin) at `dest` unless it already holds exactly that.
put_file() {
  local dest="$1" tmp
  mkdir -p "$(dirname "$dest")"
  tmp="$(mktemp "$dest.XXXXXX")"
  cat > "$tmp"
  if cmp -s "$tmp" "$dest"; then
    rm -f "$tmp"
    return
  fi
  chmod 644 "$tmp"
  mv -f "$tmp" "$dest"
  changed=1
}

for f in "$ROOT"/config/icons/[0-9]*x[0-9]*.png; do
  size="$(basename "$f" .png)"
  [[ "$size" =~ ^([0-9]+)x([0-9]+)$ ]] || continue  # the @2x variant is for bundles
  put_file "$ICONS_DIR/$size/apps/$ICON_NAME.png" < "$f"
done
put_file "$ICONS_DIR/scalable/apps/$ICON_NAME.svg" < "$ROOT/config/icons/icon.svg"

# The shipped entry, with Exec and TryExec naming the built program.
render_entry() {
  local exec_line try_line line
  exec_line="Exec=$(exec_argument "$PROGRAM")"
  try_line="TryExec=$(entry_string "$PROGRAM")"
  while IFS= read -r line; do
    case "$line" in
      Exec=*) printf '%s\n' "$exec_line" ;;
      TryExec=*) printf '%s\n' "$try_line" ;;
      *) printf '%s\n' "$line" ;;
    esac
  done < "$ROOT/config/$ENTRY_NAME"
}
put_file "$APPS_DIR/$ENTRY_NAME" < <(render_entry)

if [ "$changed" = 1 ]; then
  # Menus and icon themes notice new files on their own; these only speed it up.
  touch "$ICONS_DIR"
  if command -v update-desktop-database >/dev/null 2>&1; then update-desktop-database -q "$APPS_DIR" || true; fi
  log "desktop entry installed: $APPS_DIR/$ENTRY_NAME"
fi
