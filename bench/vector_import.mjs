// Import of 100,000 records of 768 dimensions streamed from a file by the
// core into the dev bridge (vector.importStart, a job polled for progress):
// records per second, and the studio process's peak anonymous memory while it
// runs, against the same process idle before the import (the floor). The core
// reads the file a value at a time, so the peak should not grow with the file.
//   node bench/vector_import.mjs [build dir] [runs] [records]
import { createWriteStream, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { median, startPeers } from './studio_peers.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const build = resolve(process.argv[2] ?? join(root, 'build'));
const runs = Number(process.argv[3] ?? 3);
const RECORDS = Number(process.argv[4] ?? 100_000);
const DIM = 768;

// CPU seconds the process has used (user + system): under a shared machine's
// load, wall time mostly measures the wait for a CPU; this does not.
function cpuOf(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}
function memoryOf(pid) {
  const text = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
  return { anon: kb('RssAnon') / 1024, hwm: kb('VmHWM') / 1024 };
}

const dir = mkdtempSync(join(tmpdir(), 'vector-import-bench-'));
const file = join(dir, 'bench.vectors.json');
{
  // The export's own shape, one item per line.
  let seed = 7;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648) * 2 - 1;
  const out = createWriteStream(file);
  const write = (s) => (out.write(s) ? Promise.resolve() : new Promise((r) => out.once('drain', r)));
  await write(`{\n  "collection": "bench",\n  "dimension": ${DIM},\n  "metric": "cosine",\n  "quantization": "none",\n  "count": ${RECORDS},\n  "truncated": false,\n  "items": [`);
  for (let i = 0; i < RECORDS; i++) {
    const v = new Array(DIM);
    for (let k = 0; k < DIM; k++) v[k] = (Math.round(rand() * 1e4) / 1e4).toString();
    await write(`${i ? ',' : ''}\n    {"id":"r${i}","vector":[${v.join(',')}],"metadata":{"n":${i}}}`);
  }
  await write('\n  ]\n}\n');
  await new Promise((r) => out.end(r));
}
const size = statSync(file).size;

const rates = [];
const anonPeaks = [];
const hwms = [];
const idle = [];
const cpus = [];
try {
  for (let run = 0; run < runs; run++) {
    const { ipc, pid, stop } = await startPeers(build, 'kestova-studio-serve');
    try {
      const before = memoryOf(pid);
      const cpu0 = cpuOf(pid);
      idle.push(before.anon);
      let anonPeak = before.anon;
      const t0 = performance.now();
      const { job } = await ipc('vector.importStart', { collection: `bench${run}`, file: { path: file }, create: true });
      let p;
      for (;;) {
        anonPeak = Math.max(anonPeak, memoryOf(pid).anon);
        p = await ipc('vector.progress', { job });
        if (p.state !== 'running') break;
        await new Promise((r) => setTimeout(r, 100));
      }
      const seconds = (performance.now() - t0) / 1000;
      if (p.state !== 'done' || p.result?.imported !== RECORDS) throw new Error(`import: ${JSON.stringify(p).slice(0, 300)}`);
      const cpu = cpuOf(pid) - cpu0;
      cpus.push(cpu);
      rates.push(RECORDS / seconds);
      anonPeaks.push(anonPeak);
      hwms.push(memoryOf(pid).hwm);
      console.log(`run ${run + 1}: ${seconds.toFixed(1)} s, ${(RECORDS / seconds).toFixed(0)} records/s, studio CPU ${cpu.toFixed(1)} s, peak anon ${anonPeak.toFixed(0)} MB (idle ${before.anon.toFixed(0)} MB)`);
    } finally {
      stop();
    }
  }
  console.log(`vector import: ${RECORDS} records × ${DIM} dims, file ${(size / 1048576).toFixed(0)} MB, median of ${runs} runs`);
  console.log(`  ${median(rates).toFixed(0)} records/s (${((median(rates) * size) / RECORDS / 1048576).toFixed(1)} MB/s of file); studio CPU ${median(cpus).toFixed(1)} s`);
  const fileMb = size / 1048576;
  console.log(`  studio peak anonymous memory ${median(anonPeaks).toFixed(0)} MB = idle ${median(idle).toFixed(0)} MB + import ${(median(anonPeaks) - median(idle)).toFixed(0)} MB (the file: ${fileMb.toFixed(0)} MB); VmHWM ${median(hwms).toFixed(0)} MB`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
