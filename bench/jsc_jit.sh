#!/usr/bin/env bash
# The view's heavy work (sorting and drawing cells of a 100,000 × 20 result,
# tokenising and formatting a 100,000-character draft) in JavaScriptCore with
# its JIT on and off, in turn, so the start-up memory the JIT costs can be
# weighed against what it buys the heavy views; and with the JIT on but
# compiling later, as the desktop window runs it (the threshold the host sets
# in host/platform/linux/window_gtk.cpp, kJitThreshold).
#   bash bench/jsc_jit.sh [build dir] [runs]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(realpath "${1:-$ROOT/build}")
RUNS=${2:-5}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
(cd "$ROOT/ui" && node --input-type=module -e "
  const { build } = await import('vite');
  await build({ configFile: false, logLevel: 'warn', build: { outDir: process.argv[1], emptyOutDir: false, minify: true,
    lib: { entry: process.argv[2], name: 'workload', formats: ['iife'], fileName: () => 'workload.js' } } });
" "$OUT" "$ROOT/bench/jsc/workload.ts")
LATE=$(sed -n 's/.*kJitThreshold = "\([0-9]*\)".*/\1/p' "$ROOT/host/platform/linux/window_gtk.cpp")
for i in $(seq 1 "$RUNS"); do
  echo "jit $("$BUILD/bench/jsc_workload" "$OUT/workload.js")" >>"$OUT/runs"
  echo "nojit $(JSC_useJIT=0 "$BUILD/bench/jsc_workload" "$OUT/workload.js")" >>"$OUT/runs"
  echo "late $(JSC_thresholdForJITAfterWarmUp=$LATE JSC_thresholdForJITSoon=$LATE "$BUILD/bench/jsc_workload" "$OUT/workload.js")" >>"$OUT/runs"
done
python3 - "$OUT/runs" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    mode, *fields = line.split()
    for f in fields:
        k, v = f.split('=')
        runs.setdefault(k, {}).setdefault(mode, []).append(int(v))
for k, m in runs.items():
    jit, nojit, late = (statistics.median(m[x]) for x in ('jit', 'nojit', 'late'))
    print(f"{k:11s} JIT on {jit:7.0f} ms   off {nojit:7.0f} ms   off/on {nojit / max(jit, 1):5.2f}"
          f"   compiling later {late:7.0f} ms   later/on {late / max(jit, 1):5.2f}")
PY
