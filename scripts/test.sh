#!/usr/bin/env bash
# Builds everything and runs every test: C++ (CTest), the view (Vitest) and
# end to end (Playwright in Chromium against kestova-studio --serve and the dev bridge).
set -euo pipefail
cd "$(dirname "$0")/.."
export STUDIO_CMAKE_ARGS="-DSTUDIO_WERROR=ON ${STUDIO_CMAKE_ARGS:-}"
# The view is built with its test-only fault probe (see ui/vite.config.ts).
export STUDIO_TEST_HOOKS=1
bash scripts/build.sh
BUILD_DIR=${STUDIO_BUILD_DIR:-build}
status=0

echo "== C++ tests"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 || status=1

echo "== build entry points"
bash scripts/tests/build_entry_points.sh || status=1

echo "== view tests"
(cd ui && npx vitest run) || status=1

echo "== end-to-end tests"
ABS_BUILD=$(realpath "$BUILD_DIR")
(cd tests/e2e && STUDIO_BUILD_DIR="$ABS_BUILD" npx playwright test) || status=1

exit $status
