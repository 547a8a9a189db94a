#!/usr/bin/env bash
# Starts the real desktop window under Xvfb: the window must become visible,
# the page must reach the core through the channel, and the start line must be logged.
set -u
BIN=$1
T=$(mktemp -d)
export XDG_DATA_HOME=$T/data HOME=$T KESTOVA_STUDIO_TRACE_STARTUP=1
LOG=$XDG_DATA_HOME/io.kestova.studio/logs/studio.log
# Own process group, so everything it started (Xvfb, the web processes) goes with it.
setsid xvfb-run -a -s "-screen 0 1600x1000x24" "$BIN" >"$T/out.txt" 2>&1 &
PID=$!
cleanup() {
  kill -TERM -- -$PID 2>/dev/null
  for _ in $(seq 1 20); do kill -0 -- -$PID 2>/dev/null || break; sleep 0.2; done
  kill -KILL -- -$PID 2>/dev/null
  rm -rf "$T"
}
trap cleanup EXIT
ok=""
for _ in $(seq 1 120); do
  if grep -q "startup first-ipc" "$LOG" 2>/dev/null; then ok=1; break; fi
  sleep 0.25
done
echo "--- log"; cat "$LOG" 2>/dev/null
[ -n "$ok" ] || { echo "FAIL: the page never reached the core"; cat "$T/out.txt"; exit 1; }
grep -qE '^[0-9]+ start version=0\.1\.0-rc\.3 platform=linux arch=' "$LOG" || { echo "FAIL: no start line"; exit 1; }
grep -q "startup window visible" "$LOG" || { echo "FAIL: the window never became visible"; exit 1; }
echo "PASS"
