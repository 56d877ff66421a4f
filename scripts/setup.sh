#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine: system packages (apt-get,
# with sudo when not root) and the npm dependencies from the committed
# lockfiles. Safe to run again: it only does what is still missing.
source "$(dirname "$0")/common.sh"

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config python3 git ca-certificates curl
  libgtk-3-dev libepoxy-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libcurl4-openssl-dev
  nlohmann-json3-dev libtomlplusplus-dev libbrotli-dev brotli libsodium-dev uuid-dev
  libgtest-dev libgmock-dev libayatana-appindicator3-dev clang-format clang-tidy-16
  xvfb xauth xdotool x11-utils openbox dbus-x11 imagemagick xclip wmctrl vttest desktop-file-utils
  dbus python3-gi gir1.2-glib-2.0 libayatana-appindicator3-1
  chromium fonts-dejavu-core fonts-noto-core
  gstreamer1.0-plugins-good gstreamer1.0-plugins-base ffmpeg
  blender gnome-keyring libsecret-tools
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  log "installing system packages: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lockfile changed since the last install.
npm_ci() {
  local dir="$1"; shift
  local stamp="$dir/node_modules/.quenk-lock-stamp"
  local sum; sum="$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sum" ]; then return; fi
  log "npm ci in ${dir#$ROOT/}"
  (cd "$dir" && "$@" npm ci --no-audit --no-fund --loglevel=error)
  echo "$sum" > "$stamp"
}

# The shipped Node.js 22 runtime first: its headers also build the native
# add-ons (node-pty) without any download.
npm_ci "$ROOT/tools/node-runtime" env
npm_ci "$ROOT" env
# Native add-ons are built here from the local headers, never downloaded.
npm_ci "$ROOT/sidecar" env npm_config_nodedir="$RUNTIME_DIR" npm_config_build_from_source=true

# better-sqlite3 speaks V8's own interface, so one build fits one Node.js
# major only. Build it for the shipped runtime (the one the app starts) and
# for the system Node.js when that is another major (it runs the tests and
# a hand-started sidecar), each into abi/<modules>/ where the sidecar picks
# its own; build/Release stays the runtime's.
build_sqlite() {
  local mod="$ROOT/sidecar/node_modules/better-sqlite3"
  [ -d "$mod" ] || return 0
  local rt_abi; rt_abi="$("$RUNTIME_DIR/bin/node" -p process.versions.modules)"
  local rt_out="$mod/abi/$rt_abi/better_sqlite3.node"
  if [ ! -f "$rt_out" ]; then
    [ -f "$mod/build/Release/better_sqlite3.node" ] || (cd "$ROOT/sidecar" && npm_config_nodedir="$RUNTIME_DIR" npm rebuild better-sqlite3 --build-from-source --loglevel=error)
    mkdir -p "$(dirname "$rt_out")" && cp "$mod/build/Release/better_sqlite3.node" "$rt_out"
  fi
  local sys; sys="$(command -v node || true)"
  [ -n "$sys" ] || return 0
  local abi; abi="$("$sys" -p process.versions.modules 2>/dev/null || echo 0)"
  local major; major="$("$sys" -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)"
  [ "$major" -ge 20 ] && [ "$abi" != "$rt_abi" ] || return 0
  [ -f "$mod/abi/$abi/better_sqlite3.node" ] && return 0
  local dir; dir="$(cd "$(dirname "$(readlink -f "$sys")")/.." && pwd)"
  if [ ! -f "$dir/include/node/node.h" ]; then
    log "no Node.js headers beside $sys: OpenCode conversations need the shipped runtime"
    return 0
  fi
  log "building better-sqlite3 for the system Node.js (ABI $abi)"
  (cd "$ROOT/sidecar" && npm_config_nodedir="$dir" npm rebuild better-sqlite3 --build-from-source --loglevel=error)
  mkdir -p "$mod/abi/$abi" && cp "$mod/build/Release/better_sqlite3.node" "$mod/abi/$abi/better_sqlite3.node"
  cp "$rt_out" "$mod/build/Release/better_sqlite3.node"
}
build_sqlite
# The real AI coding CLIs, only for the tests that run them offline against
# a local fake model server (about 700 MB, mostly native binaries).
npm_ci "$ROOT/tests/agent-clis" env
