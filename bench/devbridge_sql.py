#!/usr/bin/env python3
"""SELECT of the demo's 100,000 x 20 table (sensor_readings) through the dev
bridge alone and through the studio's channel (--serve + bridge.call) to a
client: rows per second and the peak resident memory of each process during
the query (VmHWM, reset before each run through /proc/<pid>/clear_refs), and
the CPU time each process spent on it (steadier than wall time on a busy machine).

    python3 bench/devbridge_sql.py [build-dir] [runs]

Prints one line per run and the medians; the studio side is compared with the
answer's size (its extra peak over its resident size before the query)."""
import http.client
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
SQL = "SELECT * FROM sensor_readings"
ROWS = 100_000


def status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def reset_peak(pid):
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


def start(args, env, prefix):
    proc = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline().strip()
    if not line.startswith(prefix):
        proc.kill()
        raise SystemExit(f"unexpected start line from {args[0]}: {line!r}")
    return proc, line


def post(port, path, body, headers):
    # A fresh connection each time: an idle kept-alive one may have been closed by the server.
    conn = http.client.HTTPConnection("127.0.0.1", port)
    conn.request("POST", path, body=json.dumps(body), headers={"Content-Type": "application/json", **headers})
    res = conn.getresponse()
    data = res.read()
    conn.close()
    return res.status, data


def main():
    home = tempfile.mkdtemp(prefix="kestova-bench-")
    env = {**os.environ, "HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"),
           "DBUS_SESSION_BUS_ADDRESS": "", "XDG_RUNTIME_DIR": "/nonexistent"}
    bridge, bline = start([f"{BUILD}/bin/kestova-devbridge", "--port", "0", "--password", "bench"], env,
                          "Kestova dev bridge at ")
    studio, sline = start([f"{BUILD}/bin/kestova-studio", "--serve", "--port", "0"], env, "Kestova Studio serving at ")
    try:
        bport = int(bline.split(":")[2].split()[0])
        surl = sline.split(" at ")[1]
        sport = int(surl.split(":")[2].split("/")[0])
        stoken = surl.split("token=")[1]

        b = bport
        _, login = post(b, "/api/v1/auth/login", {"username": "admin", "password": "bench"}, {})
        btoken = json.loads(login)["token"]
        s = sport
        sh = {"Authorization": f"Bearer {stoken}"}
        code, answer = post(s, "/ipc/connections.connect",
                            {"host": "127.0.0.1", "port": bport, "username": "admin", "password": "bench",
                             "mock": False}, sh)
        if code != 200 or not json.loads(answer).get("ok"):
            raise SystemExit(f"studio could not connect: {answer[:300]!r}")

        def one(path, conn, body, headers):
            base = {p.pid: status(p.pid, "VmRSS") for p in (bridge, studio)}
            for p in (bridge, studio):
                reset_peak(p.pid)
            cpu0 = {p.pid: cpu_seconds(p.pid) for p in (bridge, studio)}
            t0 = time.perf_counter()
            code, data = post(conn, path, body, headers)
            took = time.perf_counter() - t0
            cpu = {p.pid: cpu_seconds(p.pid) - cpu0[p.pid] for p in (bridge, studio)}
            peaks = {p.pid: status(p.pid, "VmHWM") for p in (bridge, studio)}
            # Memory that outlives the call, once the server has finished with the answer.
            time.sleep(0.2)
            after = status(studio.pid, "VmRSS")
            if code != 200:
                raise SystemExit(f"{path} answered {code}: {data[:300]!r}")
            doc = json.loads(data)
            env_ = doc.get("result", doc)
            n = len(env_["rows"]["rows"])
            if n != ROWS:
                raise SystemExit(f"expected {ROWS} rows, got {n}")
            return took, len(data), base, peaks, cpu, after

        results = {"bridge": [], "studio": []}
        for i in range(RUNS):
            for name, path, conn, body, headers in (
                ("bridge", "/api/v1/sql/query", b, {"sql": SQL}, {"Authorization": f"Bearer {btoken}"}),
                ("studio", "/ipc/bridge.call", s, {"op": "sql", "args": {"sql": SQL}}, sh),
            ):
                took, size, base, peaks, cpu, after = one(path, conn, body, headers)
                row = {
                    "seconds": took, "rows_per_s": ROWS / took, "answer_mb": size / 1e6,
                    "bridge_cpu_s": cpu[bridge.pid], "studio_cpu_s": cpu[studio.pid],
                    "bridge_peak_mb": peaks[bridge.pid] / 1e6, "bridge_extra_mb": (peaks[bridge.pid] - base[bridge.pid]) / 1e6,
                    "studio_peak_mb": peaks[studio.pid] / 1e6, "studio_extra_mb": (peaks[studio.pid] - base[studio.pid]) / 1e6,
                    "studio_after_mb": after / 1e6,
                }
                results[name].append(row)
                print(f"run {i + 1} {name:6}: {took:6.2f} s  {row['rows_per_s']:8.0f} rows/s  answer {row['answer_mb']:.1f} MB  "
                      f"dev bridge peak {row['bridge_peak_mb']:.0f} MB (+{row['bridge_extra_mb']:.0f})  "
                      f"studio peak {row['studio_peak_mb']:.0f} MB (+{row['studio_extra_mb']:.0f}), after {row['studio_after_mb']:.0f} MB  "
                      f"CPU dev bridge {row['bridge_cpu_s']:.2f} s, studio {row['studio_cpu_s']:.2f} s", flush=True)
        print()
        for name, rows in results.items():
            med = {k: statistics.median(r[k] for r in rows) for k in rows[0]}
            print(f"median {name:6}: {med['seconds']:.2f} s, {med['rows_per_s']:.0f} rows/s, answer {med['answer_mb']:.1f} MB, "
                  f"dev bridge peak {med['bridge_peak_mb']:.0f} MB (+{med['bridge_extra_mb']:.0f} MB), "
                  f"studio peak {med['studio_peak_mb']:.0f} MB (+{med['studio_extra_mb']:.0f} MB), "
                  f"CPU dev bridge {med['bridge_cpu_s']:.2f} s, studio {med['studio_cpu_s']:.2f} s")
            if name == "studio":
                ratio = med["studio_extra_mb"] / med["answer_mb"]
                verdict = "within" if ratio <= 3 else "NOT within"
                print(f"studio side: extra peak {ratio:.2f}x the answer's size ({verdict} 3x); "
                      f"studio resident after the last call {rows[-1]['studio_after_mb']:.0f} MB")
    finally:
        for p in (studio, bridge):
            p.terminate()
            p.wait(timeout=30)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
