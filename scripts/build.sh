#!/usr/bin/env bash
# Installs what is missing, builds the view and every executable into build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
for pkg in ui tests/e2e; do
  # npm ci only when the lock file changed since the last install.
  if [ ! -f "$pkg/node_modules/.package-lock.json" ] || ! cmp -s "$pkg/package-lock.json" "$pkg/node_modules/.studio-lock"; then
    (cd "$pkg" && npm ci --no-audit --no-fund --loglevel=error && cp package-lock.json node_modules/.studio-lock)
  fi
done
npm --prefix ui run build --silent
BUILD_DIR=${STUDIO_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${STUDIO_CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
