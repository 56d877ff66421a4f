#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine: system packages (apt-get,
# with sudo when not root) and the npm dependencies from the committed
# lockfiles. Safe to run again: it only does what is still missing.
source "$(dirname "$0")/common.sh"

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config python3 git ca-certificates curl
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libcurl4-openssl-dev
  nlohmann-json3-dev libtomlplusplus-dev libbrotli-dev brotli libsodium-dev uuid-dev
  libgtest-dev libgmock-dev libayatana-appindicator3-dev clang-format clang-tidy-16
  xvfb xauth xdotool x11-utils openbox dbus-x11 imagemagick xclip wmctrl vttest
  dbus python3-gi gir1.2-glib-2.0 libayatana-appindicator3-1
  chromium fonts-dejavu-core fonts-noto-core
  gstreamer1.0-plugins-good gstreamer1.0-plugins-base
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
npm_ci "$ROOT/sidecar" env npm_config_nodedir="$RUNTIME_DIR"
# The real AI coding CLIs, only for the tests that run them offline against
# a local fake model server (about 700 MB, mostly native binaries).
npm_ci "$ROOT/tests/agent-clis" env
