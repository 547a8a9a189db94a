#!/usr/bin/env bash
# Frame times of the object explorer scrolling 10,000 loaded nodes in Chromium,
# against a static list as the floor, and a search over every loaded node.
#   bench/tree_scroll.sh [build dir] [runs]
# Build first (bash scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/tree_scroll.mjs "${1:-build}" "${2:-5}"
