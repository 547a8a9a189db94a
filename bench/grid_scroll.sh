#!/usr/bin/env bash
# Frame times of the rows grid scrolling 100,000 rows × 20 columns in Chromium,
# and the first paint of that result after the answer arrives.
#   bench/grid_scroll.sh [build dir] [runs]
# Build first (bash scripts/build.sh): the studio serves the view it embeds.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/grid_scroll.mjs "${1:-build}" "${2:-5}"
