#!/usr/bin/env bash
# Memory of `kestova-studio --serve` around large command bodies of small JSON
# values: resident memory when idle (the floor), the peak (VmHWM) after a
# 100 MiB body and after the largest body a command takes (just under the
# cap), and what stays resident afterwards. Medians of several runs.
#   bench/body_memory.sh [build dir] [runs]
set -u
BUILD=${1:-build}
RUNS=${2:-5}
BIN=$(realpath "$BUILD/bin/kestova-studio")
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
# "[1,1,1,…]": small values, the costliest shape per byte for a parsed tree.
python3 - "$W" <<'PY'
import sys
d = sys.argv[1]
def write(name, size):
    inner = size - len('{"values":[]}')
    n = inner // 2
    with open(f"{d}/{name}", "w") as f:
        f.write('{"values":[' + ",".join(["1"] * n) + ']}')
write("big.json", 100 << 20)
write("under_cap.json", (16 << 20) - 1024)
PY
kb() { awk -v k="$2:" '$1 == k {print $2}' /proc/"$1"/status; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
post() {
  curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer bench" -H 'Content-Type: application/json' \
    --data-binary @"$W/$2" "http://127.0.0.1:$1/ipc/shell_identity"
}
for run in $(seq 1 "$RUNS"); do
  T=$(mktemp -d)
  XDG_DATA_HOME=$T "$BIN" --serve --token bench >"$T/out" 2>/dev/null &
  PID=$!
  for _ in $(seq 1 100); do grep -q serving "$T/out" 2>/dev/null && break; sleep 0.05; done
  PORT=$(sed -n 's/.*127.0.0.1:\([0-9]*\)\/.*/\1/p' "$T/out")
  idle=$(kb $PID VmRSS)
  s1=$(post "$PORT" big.json)
  peak_big=$(kb $PID VmHWM)
  s2=$(post "$PORT" under_cap.json)
  peak_cap=$(kb $PID VmHWM)
  sleep 0.3
  after=$(kb $PID VmRSS)
  echo "run $run: idle ${idle} KB; 100 MiB body → HTTP $s1, peak ${peak_big} KB; 16 MiB body → HTTP $s2, peak ${peak_cap} KB; resident after ${after} KB"
  echo "$idle $peak_big $peak_cap $after" >>"$W/results"
  kill -TERM $PID; wait $PID 2>/dev/null
  rm -rf "$T"
done
for col in 1 2 3 4; do awk -v c=$col '{print $c}' "$W/results" | median >"$W/m$col"; done
idle=$(cat "$W/m1")
echo "median: idle $((idle / 1024)) MB; peak after 100 MiB body $(($(cat "$W/m2") / 1024)) MB" \
  "($(awk -v a="$(cat "$W/m2")" -v b="$idle" 'BEGIN {printf "%.2f", a / b}')× idle);" \
  "peak after 16 MiB body $(($(cat "$W/m3") / 1024)) MB; resident after $(($(cat "$W/m4") / 1024)) MB" \
  "($(awk -v a="$(cat "$W/m4")" -v b="$idle" 'BEGIN {printf "%.2f", a / b}')× idle)"
