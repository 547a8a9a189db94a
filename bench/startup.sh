#!/usr/bin/env bash
# Start-up of the desktop window under Xvfb beside the floor this machine
# gives: a bare GTK + WebKitGTK page (bench/bare_page.cpp) with one inline
# script and one channel call, run in turn with the studio (pairs, the order
# swapped every pair), so both see the same machine load and the same shared
# libraries mapped by whatever else runs. Per program: process start → window
# visible → first document → first script reaching the core, and the
# proportional memory (PSS) of the program plus WebKit's processes 0.5 s after
# that (the web process also alone). Every studio figure is also quoted as the
# median of its per-pair ratios to the bare page.
#   bench/startup.sh [build dir] [pairs]
# STARTUP_STUDIO=path/to/kestova-studio measures another build (a copy of an
# earlier bin/ folder) against the same bare page, for before/after figures.
set -u
BUILD=${1:-build}
RUNS=${2:-9}
STUDIO=$(realpath "${STARTUP_STUDIO:-$BUILD/bin/kestova-studio}")
BARE=$(realpath "$BUILD/bench/bare_page")
[ -x "$STUDIO" ] && [ -x "$BARE" ] || { echo "build kestova-studio and bare_page first" >&2; exit 2; }
OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT

pss_kb() { awk '/^Pss:/ {s+=$2} END {print s+0}' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }
field() { sed -n "s/.*startup $1 ms=\([0-9-]*\).*/\1/p" "$2" | head -1; }

# one_run NAME: starts the program in a process group of its own under Xvfb,
# waits for its first channel call, and appends one line of figures to $OUT.
one_run() {
  local name=$1 T LOG PG
  T=$(mktemp -d)
  if [ "$name" = studio ]; then
    export XDG_DATA_HOME=$T/data HOME=$T KESTOVA_STUDIO_TRACE_STARTUP=1
    LOG=$XDG_DATA_HOME/io.kestova.studio/logs/studio.log
    setsid xvfb-run -a -s "-screen 0 1600x1000x24" "$STUDIO" >/dev/null 2>&1 &
  else
    export XDG_DATA_HOME=$T/data HOME=$T BARE_PAGE_LOG=$T/bare.log
    LOG=$BARE_PAGE_LOG
    setsid xvfb-run -a -s "-screen 0 1600x1000x24" "$BARE" >/dev/null 2>&1 &
  fi
  PG=$!
  for _ in $(seq 1 400); do grep -q "startup first-ipc" "$LOG" 2>/dev/null && break; sleep 0.05; done
  sleep 0.5  # let the first screen settle before reading memory
  # Every process of the group but Xvfb and its wrapper: the program itself
  # (whatever name it runs under) and WebKit's web and network processes.
  local total=0 web=0 pid comm
  while read -r pid comm; do
    case "$comm" in xvfb-run|Xvfb|xauth|sh|bash) continue ;; esac
    local kb; kb=$(pss_kb "$pid")
    total=$((total + kb))
    [ "$comm" = WebKitWebProces ] && web=$((web + kb))
  done < <(ps -o pid=,comm= -g "$PG")
  [ -n "${STARTUP_VERBOSE:-}" ] && { cat "$LOG"; ps -o pid,pgid,rss,comm,args -g "$PG"; }
  echo "$name $(field 'window visible' "$LOG") $(field first-document "$LOG") $(field first-ipc "$LOG") $((total / 1024)) $((web / 1024))" >>"$OUT"
  kill -TERM -- -"$PG" 2>/dev/null
  # WebKit's children outlive their parent for a while; the next run must not meet them.
  for _ in $(seq 1 40); do kill -0 -- -"$PG" 2>/dev/null || break; sleep 0.1; done
  kill -KILL -- -"$PG" 2>/dev/null
  rm -rf "$T"
  unset BARE_PAGE_LOG KESTOVA_STUDIO_TRACE_STARTUP
}

for pair in $(seq 1 "$RUNS"); do
  if [ $((pair % 2)) -eq 1 ]; then one_run studio; one_run bare; else one_run bare; one_run studio; fi
  s=$(grep '^studio' "$OUT" | tail -1); b=$(grep '^bare' "$OUT" | tail -1)
  echo "pair $pair: studio (visible, document, script→core ms; PSS, web MB) ${s#studio } | bare ${b#bare }"
done

# Summary: median [min–max] of each figure, and the median of the per-pair ratios studio/bare.
python3 - "$OUT" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
def col(name, i):
    return [float(r[i]) for r in rows if r[0] == name and len(r) > i and r[i] not in ('', '-1')]
names = ['window visible ms', 'first document ms', 'first script→core ms', 'PSS total MB', 'PSS web process MB']
for i, label in enumerate(names, start=1):
    s, b = col('studio', i), col('bare', i)
    if not s or not b:
        print(f'{label}: missing'); continue
    ratios = [x / y for x, y in zip(s, b) if y > 0]
    diffs = [x - y for x, y in zip(s, b)]
    print(f'{label:22s} studio {statistics.median(s):7.0f} [{min(s):.0f}–{max(s):.0f}]  '
          f'bare {statistics.median(b):7.0f} [{min(b):.0f}–{max(b):.0f}]  '
          f'ratio {statistics.median(ratios):.2f} [{min(ratios):.2f}–{max(ratios):.2f}]  '
          f'difference {statistics.median(diffs):+.0f}')
print(f'({len(col("studio", 4))} pairs)')
PY
