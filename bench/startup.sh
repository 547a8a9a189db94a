#!/usr/bin/env bash
# Start-up of the desktop window under Xvfb: process start → window visible →
# first document → first script reaching the core (first channel call), and the
# proportional memory (PSS) of the host plus WebKit's processes at that moment.
#   bench/startup.sh [build dir] [runs]
set -u
BUILD=${1:-build}
RUNS=${2:-7}
BIN=$(realpath "$BUILD/bin/kestova-studio")
pss_kb() { awk '/^Pss:/ {s+=$2} END {print s+0}' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }
results=()
for run in $(seq 1 "$RUNS"); do
  T=$(mktemp -d)
  export XDG_DATA_HOME=$T/data HOME=$T KESTOVA_STUDIO_TRACE_STARTUP=1
  LOG=$XDG_DATA_HOME/io.kestova.studio/logs/studio.log
  setsid xvfb-run -a -s "-screen 0 1600x1000x24" "$BIN" >/dev/null 2>&1 &
  PG=$!
  for _ in $(seq 1 400); do grep -q "startup first-ipc" "$LOG" 2>/dev/null && break; sleep 0.05; done
  sleep 0.5  # let the first screen settle before reading memory
  host=$(pgrep -g "$PG" -f "$BIN" | head -1)
  total=0
  for pid in $host $(pgrep -g "$PG" -f WebKit); do total=$((total + $(pss_kb "$pid"))); done
  visible=$(sed -n 's/.*startup window visible ms=\([0-9]*\).*/\1/p' "$LOG")
  doc=$(sed -n 's/.*startup first-document ms=\([0-9]*\).*/\1/p' "$LOG")
  ipc=$(sed -n 's/.*startup first-ipc ms=\([0-9]*\).*/\1/p' "$LOG")
  [ -n "${STARTUP_VERBOSE:-}" ] && { grep startup "$LOG"; ps -o pid,pgid,rss,args -g "$PG"; }
  echo "run $run: window visible ${visible} ms, first document ${doc} ms, first script→core ${ipc} ms, PSS $((total / 1024)) MB"
  results+=("$ipc $((total / 1024))")
  kill -TERM -- -"$PG" 2>/dev/null; sleep 2; kill -KILL -- -"$PG" 2>/dev/null
  rm -rf "$T"
done
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
echo "median: first script→core $(printf '%s\n' "${results[@]}" | cut -d' ' -f1 | median) ms, PSS $(printf '%s\n' "${results[@]}" | cut -d' ' -f2 | median) MB ($RUNS runs)"
