// A script of many statements run in the SQL console in Chromium against the
// offline mock: how long the page's main thread is ever busy at a stretch
// (long tasks, from the click on Run until the script log shows), the time
// the core takes to plan the script, and the whole run. The floor beside it:
// the same page with the script in its editor, left idle for BENCH_IDLE_MS
// (5 s) before Run. BENCH_VERBOSE=1 lists every long task; BENCH_TRACE=1 reads
// what filled each one from a Chromium trace (keep the script to a few
// thousand statements: a long run's trace outgrows one string); BENCH_PROFILE=1
// names the functions of each busy stretch from a CPU profile.
//   node bench/console_script.mjs [build dir] [runs] [statements]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { busyStretches, longTasks, startProfiler, TRACE_CATEGORIES } from './trace_tasks.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(join(root, 'tests/e2e/package.json'))('@playwright/test');
const build = resolve(process.argv[2] ?? join(root, 'build'));
const runs = Number(process.argv[3] ?? 3);
const N = Number(process.argv[4] ?? 10_000);
/** How long the idle page is watched before the run, for the floor. */
const IDLE_MS = Number(process.env.BENCH_IDLE_MS ?? 5000);

function script() {
  const parts = [];
  for (let i = 0; i < N; i++) parts.push(i % 2 ? `SELECT ${i} AS n, 'row ${i}; not a split' AS note` : `INSERT INTO t (id) VALUES (${i})`);
  return parts.join(';\n') + ';';
}

function startStudio(home) {
  return new Promise((ok, fail) => {
    const proc = spawn(join(build, 'bin', 'kestova-studio'), ['--serve', '--port', '0'], {
      env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data') },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    proc.once('exit', (code) => fail(new Error(`kestova-studio exited with ${code}`)));
    createInterface({ input: proc.stdout }).on('line', (line) => {
      const m = /^Kestova Studio serving at (\S+)$/.exec(line);
      if (m) ok({ proc, url: m[1] });
    });
  });
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function once(text) {
  const home = mkdtempSync(join(tmpdir(), 'kestova-bench-'));
  const { proc, url } = await startStudio(home);
  const { origin, searchParams } = new URL(url);
  const token = searchParams.get('token');
  const ipc = async (command, args) => {
    const started = performance.now();
    const r = await fetch(`${origin}/ipc/${command}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: JSON.stringify(args),
    });
    const answer = await r.json();
    return { answer, ms: performance.now() - started };
  };
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  try {
    if (!(await ipc('connections.connect', { host: '127.0.0.1', port: 8428, username: 'admin', password: 'admin', mock: true })).answer.ok)
      throw new Error('mock sign-in failed');
    const plan = await ipc('sql.plan', { sql: text, mode: 'run' });
    const planned = plan.answer.result.count ?? plan.answer.result.requests.length;
    if (planned !== N) throw new Error(`planned ${planned} requests, not ${N}`);
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    await page.goto(url + '#/sql');
    // Typing 400 KB key by key takes Chromium minutes and is not what is
    // measured here: the script goes in as a paste from the clipboard, the
    // editor's own way in for a long text (the same path a user's Ctrl+V takes).
    const editor = page.getByRole('textbox', { name: 'SQL editor' });
    await editor.waitFor();
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
    await page.evaluate((t) => navigator.clipboard.writeText(t), text);
    await editor.click();
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Control+V');
    // The paste has landed when the draft's end is in the editor.
    await page.keyboard.press('Control+End');
    await page.locator('.cm-content').getByText(text.slice(text.lastIndexOf('\n') + 1), { exact: true }).waitFor();
    await page.waitForTimeout(300);
    await page.evaluate(() => {
      window.__tasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.__tasks.push([e.startTime, e.duration]);
      }).observe({ type: 'longtask' });
    });
    // The floor: the same page, script in the editor, doing nothing. On a loaded
    // machine the scheduler alone stretches a few tasks past 50 ms.
    await page.waitForTimeout(IDLE_MS);
    const idleTasks = (await page.evaluate(() => window.__tasks.splice(0))).map(([, d]) => d);
    const idleLongest = idleTasks.length ? Math.max(...idleTasks) : 0;
    if (process.env.BENCH_TRACE) await browser.startTracing(page, { categories: TRACE_CATEGORIES });
    // BENCH_PROFILE=1: the functions that fill each busy stretch over 50 ms (sampled every 0.5 ms).
    const cdp = process.env.BENCH_PROFILE ? await page.context().newCDPSession(page) : null;
    if (cdp) {
      await startProfiler(cdp, 500);
    }
    const started = performance.now();
    const pageStart = await page.evaluate(() => performance.now());
    await page.getByRole('toolbar', { name: 'Query actions' }).getByRole('button', { name: 'Run', exact: true }).click();
    // The run ends by showing the last rows; the log is on Messages. The waits
    // look for one element by a plain selector: the harness's text and label
    // searches walk the whole page on its main thread and would be counted as
    // the page's own long tasks.
    const slow = { timeout: 30 * 60_000, polling: 250 };
    await page.waitForFunction(() => !!document.querySelector('.console-results .console-field'), null, slow);
    const ran = performance.now() - started;
    await page.getByRole('tab', { name: 'Messages' }).click();
    await page.waitForFunction((head) => document.querySelector('.script-log-head strong')?.textContent?.includes(head), `${N.toLocaleString('en-US')} statements run`, slow);
    // One more frame after the log is drawn.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))));
    const entries = await page.evaluate(() => window.__tasks);
    if (process.env.BENCH_VERBOSE) console.log(entries.map(([t, d]) => `${((t - pageStart) / 1000).toFixed(1)}s:${d.toFixed(0)}ms`).join(' '));
    if (cdp) {
      const { profile } = await cdp.send('Profiler.stop');
      for (const t of busyStretches(profile)) console.log(`  busy ${t.ms.toFixed(0)} ms: ${t.parts.slice(0, 10).map(([k, ms]) => `${k} ${ms.toFixed(0)}`).join(', ')}`);
    }
    if (process.env.BENCH_TRACE) {
      // What fills each task over 50 ms, by the trace events' own time.
      const trace = (await browser.stopTracing()).toString();
      for (const t of longTasks(trace)) console.log(`  task ${t.ms.toFixed(0)} ms: ${t.parts.slice(0, 8).map(([k, ms]) => `${k} ${ms.toFixed(0)}`).join(', ')}`);
    }
    const tasks = entries.map(([, d]) => d);
    return {
      planMs: plan.ms, whole: ran, longest: tasks.length ? Math.max(...tasks) : 0, over50: tasks.filter((d) => d > 50).length, tasks: tasks.length,
      idleLongest, idleOver50: idleTasks.filter((d) => d > 50).length,
    };
  } finally {
    await browser.close();
    proc.kill('SIGTERM');
    rmSync(home, { recursive: true, force: true });
  }
}

const text = script();
console.log(`script: ${N} statements, ${(text.length / 1024).toFixed(0)} KB`);
const results = [];
for (let i = 0; i < runs; i++) {
  const r = await once(text);
  results.push(r);
  console.log(`run ${i + 1}: plan ${r.planMs.toFixed(1)} ms (channel round trip), whole run ${(r.whole / 1000).toFixed(1)} s, ` +
    `longest main-thread task ${r.longest.toFixed(0)} ms, tasks over 50 ms: ${r.over50} (long tasks seen: ${r.tasks}); ` +
    `idle page for ${IDLE_MS / 1000} s before the run: longest ${r.idleLongest.toFixed(0)} ms, over 50 ms: ${r.idleOver50}`);
}
console.log(`median: plan ${median(results.map((r) => r.planMs)).toFixed(1)} ms, whole run ${(median(results.map((r) => r.whole)) / 1000).toFixed(1)} s, ` +
  `longest task ${median(results.map((r) => r.longest)).toFixed(0)} ms (worst ${Math.max(...results.map((r) => r.longest)).toFixed(0)} ms), ` +
  `tasks over 50 ms ${median(results.map((r) => r.over50))}; idle page longest ${median(results.map((r) => r.idleLongest)).toFixed(0)} ms; ` +
  `ratio of the longest task to the idle floor, per run: ${results.map((r) => (r.longest / Math.max(1, r.idleLongest)).toFixed(2)).join(' / ')}`);
