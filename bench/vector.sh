#!/usr/bin/env bash
# The Vectors page's benchmarks against the dev bridge: the search round trip
# (click → rows painted, top-K 1000 × 768 dims) and the import of 100,000
# records of 768 dimensions streamed from a file.
#   bench/vector.sh [build dir] [search runs] [import runs]
# Build first (bash scripts/build.sh): the studio serves the view it embeds.
set -euo pipefail
cd "$(dirname "$0")/.."
node bench/vector_search.mjs "${1:-build}" "${2:-7}"
node bench/vector_import.mjs "${1:-build}" "${3:-3}"
