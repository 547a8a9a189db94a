#!/usr/bin/env bash
# scripts/build.sh and the plain `cmake -S . -B build && cmake --build build`
# must both work on one build folder, in either order. Builds one small target
# (one small program by default) in two fresh folders.
set -euo pipefail
cd "$(dirname "$0")/../.."
TARGET=${1:-embed_docs}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

plain() { cmake -S . -B "$1" >/dev/null && cmake --build "$1" -j2 --target "$TARGET" >/dev/null; }
script() { STUDIO_BUILD_DIR="$1" STUDIO_BUILD_TARGET="$TARGET" bash scripts/build.sh >/dev/null; }
generator() { sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$1/CMakeCache.txt"; }

status=0
plain "$T/a" && script "$T/a" && plain "$T/a" || { echo "FAIL: cmake, then build.sh, then cmake"; status=1; }
[ "$(generator "$T/a")" = "Unix Makefiles" ] || { echo "FAIL: a plain cmake folder changed generator"; status=1; }
script "$T/b" && plain "$T/b" && script "$T/b" || { echo "FAIL: build.sh, then cmake, then build.sh"; status=1; }
[ "$(generator "$T/b")" = "Ninja" ] || { echo "FAIL: build.sh did not make a Ninja folder"; status=1; }
for d in a b; do
  [ -n "$(find "$T/$d" -type f -name "$TARGET" -perm -u+x -print -quit)" ] || { echo "FAIL: $d built no $TARGET"; status=1; }
done
[ $status -eq 0 ] && echo "ok: both entry points share one folder in either order"
exit $status
