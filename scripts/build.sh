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
# A folder configured before keeps its generator, whoever configured it (this
# script or a plain `cmake -S . -B build`): CMake refuses to switch one. Only a
# fresh folder gets Ninja.
generator=()
[ -f "$BUILD_DIR/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S . -B "$BUILD_DIR" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${STUDIO_CMAKE_ARGS:-} >/dev/null
# STUDIO_BUILD_TARGET builds one target instead of everything.
cmake --build "$BUILD_DIR" -j"$(nproc)" ${STUDIO_BUILD_TARGET:+--target "$STUDIO_BUILD_TARGET"}
