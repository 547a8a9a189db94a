#!/usr/bin/env bash
# Headless start to the first answer: `kestova-studio --serve` from exec to
# its first POST /ipc/shell_identity answered (bench/first_answer.cpp starts
# it, calls once and stops it), beside the floor, an empty program linked with
# the same libraries (bench/empty_core.cpp, run by the same helper), and
# bench's serve_with_gui (the same server in a program that loads GTK and
# WebKit, as --serve did before it had a program of its own). Runs in
# turn, the order rotated every round; wall and CPU time (the helper's own
# included, equally for all) and peak resident size from the kernel's
# accounting of each finished run.
#   bench/serve_start.sh [build dir] [rounds]
set -eu
BUILD=$(realpath "${1:-build}")
ROUNDS=${2:-15}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_DATA_HOME=$T/data HOME=$T
python3 - "$BUILD" "$ROUNDS" <<'PY'
import os, statistics, subprocess, sys, time
build, rounds = sys.argv[1], int(sys.argv[2])
helper = f'{build}/bench/first_answer'
commands = {
    'serve': [helper, f'{build}/bin/kestova-studio', '--serve', '--port', '0'],
    'floor': [helper, f'{build}/bench/empty_core'],
    'with GTK+WebKit': [helper, f'{build}/bench/serve_with_gui', '--serve', '--port', '0'],
}
def run(argv):
    t = time.perf_counter()
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f'{argv[1]} failed')
    return wall * 1000, (ru.ru_utime + ru.ru_stime) * 1000, ru.ru_maxrss / 1024
for argv in commands.values():
    run(argv)  # warm-up: files in the page cache for every program
names = list(commands)
results = {n: [] for n in names}
for r in range(rounds):
    order = names[r % len(names):] + names[:r % len(names)]
    for n in order:
        results[n].append(run(commands[n]))
def med(xs): return statistics.median(xs)
print(f'{rounds} rounds; median [min–max]; ratio = median of per-round ratios to the floor')
for i, label in enumerate(['wall ms', 'cpu ms', 'peak RSS MB']):
    floor = [x[i] for x in results['floor']]
    for n in names:
        xs = [x[i] for x in results[n]]
        line = f'{n:16s} {label:12s} {med(xs):7.1f} [{min(xs):.1f}–{max(xs):.1f}]'
        if n != 'floor':
            ratios = [a / b for a, b in zip(xs, floor) if b > 0]
            line += f'  ratio {med(ratios):.2f} [{min(ratios):.2f}–{max(ratios):.2f}]'
        print(line)
PY
