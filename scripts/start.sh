#!/usr/bin/env bash
# Builds Kestova Studio and starts it: the desktop window when a display is
# present, otherwise --serve with its URL for a browser.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
BIN=${STUDIO_BUILD_DIR:-build}/bin/kestova-studio
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$BIN" "$@"
else
  echo "No display found: serving the interface for a browser instead (Ctrl+C stops it)."
  exec "$BIN" --serve "$@"
fi
