#!/usr/bin/env bash
# The SQL console running a script of many statements: the longest main-thread
# task in Chromium while it runs and its log is drawn, and the core's plan time.
#   bench/console_script.sh [build dir] [runs] [statements]
# Build first (bash scripts/build.sh): the studio serves the view it embeds.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/console_script.mjs "${1:-build}" "${2:-3}" "${3:-10000}"
