#!/usr/bin/env bash
# The graph canvas in Chromium with 500 nodes and 2,000 edges: time to a
# settled picture, the page thread's longest task while the layout runs beside
# the same page's longest task idle for as long (the floor, same run), the
# frames while it runs, and frame times while panning and zooming; an empty
# page's frames are their floor.
#   bench/graph_layout.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/graph_layout.mjs "${1:-5}"
