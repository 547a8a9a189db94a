#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the desktop window need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
PKGS=(
  cmake g++ pkg-config ccache ninja-build
  libwebkit2gtk-4.1-dev libgtk-3-dev
  libcurl4-openssl-dev libsqlite3-dev sqlite3
  libbrotli-dev brotli
  nlohmann-json3-dev libsimdjson-dev libcpp-httplib-dev libmicrohttpd-dev libssl-dev zlib1g-dev
  libsecret-1-dev gnome-keyring dbus dbus-x11
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool
  chromium
  fonts-dejavu-core fonts-noto-color-emoji
  python3 python3-prometheus-client tar
  postgresql
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
