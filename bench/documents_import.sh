#!/usr/bin/env bash
# Import of a big JSON Lines file through the Documents page's command, against
# the dev bridge, beside a floor that sends the same batches to the same dev
# bridge straight from Python (the peer's own cost of taking the documents).
#   bench/documents_import.sh [build dir] [runs] [MB]
# Each run starts a fresh dev bridge and studio (--serve), uploads the file as
# the browser page does (POST /files), starts documents.import and polls the
# job until it ends. Prints per run: documents/s of the studio, of the floor,
# their ratio, and the studio's peak resident memory (VmHWM) beside the file's
# size; then the medians.
set -eu
BUILD=$(realpath "${1:-build}")
RUNS=${2:-3}
MB=${3:-200}
T=$(mktemp -d)
PIDS=()
cleanup() { for p in "${PIDS[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done; rm -rf "$T"; }
trap cleanup EXIT

python3 - "$T/data.jsonl" "$MB" <<'PY'
import json, sys
path, mb = sys.argv[1], int(sys.argv[2])
target = mb * 1024 * 1024
n = 0
with open(path, 'w') as f:
    size = 0
    while size < target:
        doc = {"_id": f"d{n}", "n": n, "name": f"person {n}", "active": n % 3 == 0,
               "tags": ["a", "b", "c"][: n % 4], "address": {"city": "Oslo", "zip": f"{n % 10000:04d}"},
               "note": "x" * (40 + n % 60)}
        line = json.dumps(doc, separators=(",", ":")) + "\n"
        f.write(line)
        size += len(line)
        n += 1
print(f"generated {n} documents, {size // 1048576} MB", file=sys.stderr)
PY
DOCS=$(wc -l < "$T/data.jsonl")
SIZE_MB=$(( $(stat -c %s "$T/data.jsonl") / 1048576 ))

start_bridge() {
  "$BUILD/bin/kestova-devbridge" --port 0 > "$T/bridge.out" 2>/dev/null &
  BRIDGE=$!
  PIDS+=("$BRIDGE")
  for _ in $(seq 100); do grep -q 'dev bridge at' "$T/bridge.out" && break; sleep 0.1; done
  read -r PORT USER PASS < <(sed -E 's|.*127\.0\.0\.1:([0-9]+) user=(\S+) password=(\S+)|\1 \2 \3|' "$T/bridge.out")
}

floor_run() {
  python3 - "$T/data.jsonl" "$PORT" "$USER" "$PASS" <<'PY'
import http.client, json, sys, time
path, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
c = http.client.HTTPConnection("127.0.0.1", port)
def post(p, body, token=None):
    h = {"Content-Type": "application/json"}
    if token: h["Authorization"] = "Bearer " + token
    c.request("POST", p, body=json.dumps(body), headers=h)
    r = c.getresponse()
    return json.loads(r.read())
token = post("/api/v1/auth/login", {"username": user, "password": password})["token"]
start = time.monotonic()
batch, n = [], 0
def send():
    global batch
    r = post("/api/v1/document/import", {"collection": "floor", "documents": batch}, token)
    assert r.get("ok"), r
    batch = []
with open(path) as f:
    for line in f:
        if line.strip():
            batch.append(json.loads(line)); n += 1
            if len(batch) == 1000: send()
if batch: send()
print("%.0f" % (n / (time.monotonic() - start)))
PY
}

studio_run() {
  export XDG_DATA_HOME="$T/home/data" HOME="$T/home"
  mkdir -p "$XDG_DATA_HOME"
  "$BUILD/bin/kestova-studio" --serve --port 0 > "$T/studio.out" 2>/dev/null &
  STUDIO=$!
  PIDS+=("$STUDIO")
  for _ in $(seq 200); do grep -q 'serving at' "$T/studio.out" && break; sleep 0.1; done
  URL=$(sed -E 's|.*serving at (http://[^/]+)/\?token=(.*)|\1|' "$T/studio.out")
  TOKEN=$(sed -E 's|.*\?token=(.*)|\1|' "$T/studio.out")
  ipc() { curl -s -X POST -H "Authorization: Bearer $TOKEN" -H 'Content-Type: application/json' --data "$2" "$URL/ipc/$1"; }
  ipc connections.connect "{\"host\":\"127.0.0.1\",\"port\":$PORT,\"username\":\"$USER\",\"password\":\"$PASS\",\"mock\":false}" > /dev/null
  FILE=$(curl -s -X POST -H "Authorization: Bearer $TOKEN" -H 'Content-Type: application/octet-stream' --data-binary @"$T/data.jsonl" "$URL/files?name=data.jsonl" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["result"]["fileId"])')
  # The upload's own cost is not the import's: the peak is read from here on.
  echo 5 > "/proc/$STUDIO/clear_refs" 2>/dev/null || true
  local start end job state
  start=$(date +%s.%N)
  job=$(ipc documents.import "{\"collection\":\"bench\",\"file\":{\"fileId\":\"$FILE\"}}" | python3 -c 'import json,sys; print(json.load(sys.stdin)["result"]["job"])')
  while :; do
    state=$(ipc documents.importProgress "{\"job\":\"$job\"}" | python3 -c 'import json,sys; r=json.load(sys.stdin)["result"]; print(r["state"], r.get("result",{}).get("inserted",""), r.get("error",""))')
    case "$state" in running*) sleep 0.2 ;; *) break ;; esac
  done
  end=$(date +%s.%N)
  HWM=$(awk '/VmHWM/ {print int($2/1024)}' "/proc/$STUDIO/status")
  kill "$STUDIO"; wait "$STUDIO" 2>/dev/null || true
  set -- $state
  [ "$1" = done ] && [ "${2:-0}" = "$DOCS" ] || { echo "import ended as: $state" >&2; exit 1; }
  awk -v n="$DOCS" -v s="$start" -v e="$end" -v m="$HWM" 'BEGIN {printf "%.0f %d\n", n / (e - s), m}'
}

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
S="" F="" R="" M=""
for run in $(seq 1 "$RUNS"); do
  start_bridge
  read -r s m < <(studio_run)
  kill "$BRIDGE"; wait "$BRIDGE" 2>/dev/null || true
  start_bridge
  f=$(floor_run)
  kill "$BRIDGE"; wait "$BRIDGE" 2>/dev/null || true
  r=$(awk -v a="$s" -v b="$f" 'BEGIN {printf "%.2f", a / b}')
  echo "run $run: studio $s docs/s, floor $f docs/s, ratio $r, studio peak RSS $m MB (file $SIZE_MB MB)"
  S="$S $s" F="$F $f" R="$R $r" M="$M $m"
done
echo "file: $SIZE_MB MB, $DOCS documents"
echo "median: studio $(echo "$S" | median) docs/s, floor $(echo "$F" | median) docs/s, studio/floor $(echo "$R" | median), studio peak RSS $(echo "$M" | median) MB"
