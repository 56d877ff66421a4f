#!/usr/bin/env bash
# Installs the terminals the app is measured against (foot is a Wayland
# terminal: it runs in weston nested in the X display), and the X tools the
# benches drive them with, from Debian's packages. Run once as root (or with
# sudo) before bench/app-throughput or bench/typing-latency; CI never runs it.
set -euo pipefail
PKGS=(foot weston alacritty tmux kitty gnome-terminal xterm xdotool x11-apps imagemagick xvfb dbus-x11 libx11-dev libxtst-dev libxext-dev)
missing=()
for p in "${PKGS[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
[ ${#missing[@]} -eq 0 ] && { echo "all present: ${PKGS[*]}"; exit 0; }
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
