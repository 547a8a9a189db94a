#!/usr/bin/env bash
# Archive writing beside GNU tar on the same data, with peak memory:
#   bash bench/backup.sh BUILD_DIR RUNS SIZE_MB TABLE_COPIES
# 1. local files (SIZE_MB of generated files) → ustar archive: ours (written
#    under a temporary name, synced, renamed) against `tar --format=ustar`,
#    with and without a sync of tar's file, runs interleaved;
# 2. a backup of everything read from a dev bridge whose SQL database holds the
#    demo set with sensor_readings copied TABLE_COPIES times (100,000 rows
#    each), against tar of the same members extracted.
# Peak memory is VmHWM of the whole process; "idle" is the same program
# writing an empty archive (files) or one one-row table (bridge).
# Data lives in a temporary folder that is removed at the end.
set -euo pipefail
BUILD=$(realpath "${1:-build}")
RUNS=${2:-5}
SIZE_MB=${3:-1024}
COPIES=${4:-1}
W="$BUILD/bench/backup_write"
WORK=$(mktemp -d /tmp/kestova-backup-bench-XXXXXX)
BRIDGE_PID=
cleanup() {
  [ -n "$BRIDGE_PID" ] && kill "$BRIDGE_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

python3 - "$WORK/src" "$SIZE_MB" <<'PY'
import os, random, sys
root, target = sys.argv[1], int(sys.argv[2]) << 20
random.seed(7)
block = os.urandom(1 << 20)
total = i = 0
while total < target:
    size = min(random.choice([random.randint(0, 64 << 10)] * 6 + [random.randint(1 << 20, 16 << 20)] * 2), target - total)
    d = os.path.join(root, f"d{i % 17}", f"sub{i % 5}")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"file-{i:05d}.bin"), "wb") as f:
        left = size
        while left > 0:
            n = min(left, len(block)); off = random.randint(0, len(block) - n)
            f.write(block[off:off + n]); left -= n
    total += size; i += 1
PY
mkdir -p "$WORK/empty"

# One timed run: prints "wall_seconds peak_kb".
timed() { /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

echo "== local files: $(du -sm "$WORK/src" | cut -f1) MB, $RUNS runs each, interleaved"
cat "$WORK"/src/*/*/* >/dev/null  # page cache warm for every command alike
: >"$WORK/ours" ; : >"$WORK/tar" ; : >"$WORK/tarsync"
for _ in $(seq "$RUNS"); do
  timed "$W" files "$WORK/ours.tar" "$WORK/src" >>"$WORK/ours"
  timed tar --format=ustar -cf "$WORK/gnu.tar" -C "$WORK/src" . >>"$WORK/tar"
  timed sh -c "tar --format=ustar -cf '$WORK/gnu.tar' -C '$WORK/src' . && sync '$WORK/gnu.tar'" >>"$WORK/tarsync"
done
idle=$( "$W" files "$WORK/empty.tar" "$WORK/empty" 2>&1 | awk '{print $4}')
o=$(cut -d' ' -f1 "$WORK/ours" | median); t=$(cut -d' ' -f1 "$WORK/tar" | median); s=$(cut -d' ' -f1 "$WORK/tarsync" | median)
peak=$(cut -d' ' -f2 "$WORK/ours" | sort -n | tail -1)
echo "ours (synced) ${o}s; tar ${t}s; tar + sync ${s}s"
awk -v o="$o" -v t="$t" -v s="$s" 'BEGIN { printf "throughput vs tar: %.0f %%; vs tar + sync: %.0f %%\n", 100*t/o, 100*s/o }'
echo "peak ours ${peak} kB, idle ${idle} kB: +$(( (peak - idle) / 1024 )) MB"

echo "== dev bridge: demo set, sensor_readings x$COPIES"
sqlite3 "$WORK/big.db" < "$(dirname "$0")/../tools/devbridge/demo/demo.sql"
if [ "$COPIES" -gt 1 ]; then
  sqlite3 "$WORK/big.db" "INSERT INTO sensor_readings SELECT id + k*100000, sensor, recorded_at, status, temp_c, humidity, pressure, wind_speed, wind_dir, rain_mm, battery, rssi, firmware, site, lat, lon, altitude_m, sample_no, flags, note FROM sensor_readings, (WITH RECURSIVE s(k) AS (SELECT 1 UNION ALL SELECT k+1 FROM s WHERE k < $((COPIES - 1))) SELECT k FROM s)"
fi
KESTOVA_DEVBRIDGE_PASSWORD=bench "$BUILD/bin/kestova-devbridge" --port 0 --sql-db "$WORK/big.db" >"$WORK/bridge.out" 2>&1 &
BRIDGE_PID=$!
for _ in $(seq 50); do grep -q 'dev bridge at' "$WORK/bridge.out" && break; sleep 0.1; done
PORT=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$WORK/bridge.out")
idle=$("$W" bridge "$WORK/tiny.sql" "$PORT" admin bench sql sql order_status_log 2>&1 | awk '/peak/ {print $6}')
line=$( { /usr/bin/time -f 'time %e %M' "$W" bridge "$WORK/all.tar" "$PORT" admin bench all tar; } 2>&1 )
echo "$line" | grep -v '^time'
read -r _ wall peak <<<"$(echo "$line" | grep '^time')"
mkdir -p "$WORK/x" && tar -xf "$WORK/all.tar" -C "$WORK/x"
t=$(timed sh -c "tar --format=ustar -cf '$WORK/x.tar' -C '$WORK/x' . && sync '$WORK/x.tar'" | cut -d' ' -f1)
echo "archive $(( $(stat -c %s "$WORK/all.tar") / 1048576 )) MB in ${wall}s (tar + sync of the same members: ${t}s); peak ${peak} kB, idle ${idle} kB: +$(( (peak - idle) / 1024 )) MB"
