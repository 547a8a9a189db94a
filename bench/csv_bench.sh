#!/usr/bin/env bash
# parseCsv against Python's csv module on one generated file, in one run.
#   bench/csv_bench.sh [build dir] [runs] [MB]
# Prints each run, then the medians (MB/s of CPU time, peak RSS) and the median
# of the per-run ratios to Python (each run reads with all three back to back);
# "file in memory" is the reader alone, after the file was read into memory.
set -eu
BUILD=${1:-build}
RUNS=${2:-5}
MB=${3:-100}
BIN=$(realpath "$BUILD/bench/csv_read")
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
"$BIN" generate "$T/data.csv" "$MB"
SIZE_KB=$(( $(stat -c %s "$T/data.csv") / 1024 ))
cat > "$T/py.py" <<'PY'
import csv, io, resource, sys, time
path = sys.argv[1]
start = time.process_time()
n = 0
with open(path, encoding='utf-8', newline='') as f:
    for row in csv.reader(f, strict=True):
        n += 1
s = time.process_time() - start
import os
print("python %.1f %d %d" % (os.path.getsize(path) / 1048576 / s, n - 1, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))
PY
declare -A speed rss ratio last scan
for run in $(seq 1 "$RUNS"); do
  for mode in stream table python; do
    if [ "$mode" = python ]; then line=$(python3 "$T/py.py" "$T/data.csv"); else line=$("$BIN" "$mode" "$T/data.csv"); fi
    echo "run $run: $line"
    set -- $line
    speed[$mode]="${speed[$mode]:-} $2"
    [ "$mode" = python ] && for m in stream table; do
      ratio[$m]="${ratio[$m]:-} $(awk -v a="${last[$m]}" -v b="$2" 'BEGIN {print a / b}')"
    done
    last[$mode]=$2
    rss[$mode]="${rss[$mode]:-} $4"
    [ "$mode" != python ] && scan[$mode]="${scan[$mode]:-} $5"
  done
done
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
echo "file: $((SIZE_KB / 1024)) MB"
for mode in stream table python; do
  s=$(echo "${speed[$mode]}" | median)
  r=$(echo "${rss[$mode]}" | median)
  q=1
  [ "$mode" != python ] && q=$(echo "${ratio[$mode]}" | median)
  printf '%-7s median %8.1f MB/s  peak RSS %6d MB (file %+d MB)  %5.1fx python' "$mode" "$s" $((r / 1024)) $(((r - SIZE_KB) / 1024)) "$q"
  [ "$mode" != python ] && printf '  (file in memory: %.1f MB/s)' "$(echo "${scan[$mode]}" | median)"
  echo
done
