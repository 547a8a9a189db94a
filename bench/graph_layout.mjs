// The graph canvas in Chromium with 500 nodes and 2,000 edges (the drawing
// bound): how long until the layout has settled and the last picture is drawn,
// the page thread's longest task while it runs and, as its floor, the longest
// task of the same page idle for as long right after (both read from a
// Chromium trace of the page's main thread), the frames while it runs, and
// frame times while panning (Shift+arrow keys) and zooming (wheel) the settled
// graph, one event per frame. Frames are not capped at the display rate
// (--disable-frame-rate-limit), so a frame's time is the work it took; an idle
// page's frames are the floor. The page holds the real canvas component,
// bundled by the view's own Vite (the layout worker included).
//   node bench/graph_layout.mjs [runs]
// GRAPH_PROFILE=1 builds the page unminified and prints where the main thread's
// time went (self time by function, from the V8 CPU profile) for the layout,
// the pan and the zoom of the first run. GRAPH_SHOT=file.png saves the first
// run's settled picture.
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { profileTotals, startProfiler } from './trace_tasks.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const ui = join(root, 'ui');
const { chromium } = createRequire(join(root, 'tests/e2e/package.json'))('@playwright/test');
const uiRequire = createRequire(join(ui, 'package.json'));
const { build } = await import(pathToFileURL(uiRequire.resolve('vite')).href);
const react = (await import(pathToFileURL(uiRequire.resolve('@vitejs/plugin-react')).href)).default;
const runs = Number(process.argv[2] ?? 5);
const NODES = 500;
const EDGES = 2000;
const STEPS = 120;
const PROFILE = Boolean(process.env.GRAPH_PROFILE);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const ms = (x) => `${x.toFixed(1)} ms`;

const out = mkdtempSync(join(tmpdir(), 'graph-bench-'));
await build({
  configFile: false,
  logLevel: 'warn',
  root: join(root, 'bench/graph_layout_page'),
  base: './',
  plugins: [react()],
  resolve: { alias: [{ find: /^(react|react-dom|scheduler)(\/.*)?$/, replacement: join(ui, 'node_modules/$1$2') }] },
  build: { outDir: out, emptyOutDir: true, sourcemap: false, minify: !PROFILE },
});

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const server = createServer((req, res) => {
  const path = join(out, decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html');
  try {
    const body = readFileSync(path.endsWith('/') || path === out ? join(out, 'index.html') : path);
    res.writeHead(200, { 'Content-Type': types[extname(path)] ?? 'application/octet-stream' });
    res.end(body);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const url = `http://127.0.0.1:${server.address().port}/index.html`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-frame-rate-limit', '--disable-gpu-vsync'],
});

// Self time by function name and source position, the top entries of a V8 CPU profile.
function topSelf(profile, n = 14) {
  const self = profileTotals(profile);
  const total = self.reduce((t, [, ms]) => t + ms, 0);
  return self.slice(0, n).map(([name, ms]) => `    ${ms.toFixed(1).padStart(8)} ms ${((100 * ms) / total).toFixed(0).padStart(3)}%  ${name}`).join('\n');
}

// The longest task of the page's main thread (the thread the layout marks were
// made on) inside each window between two marks, in ms; and the worker
// threads' longest task in the first window, for reference.
function longestTasks(trace, windows) {
  const events = JSON.parse(trace).traceEvents ?? [];
  const marks = new Map();
  let main = null;
  for (const e of events) {
    if (e.cat?.includes('blink.user_timing') && /^(layout|idle)-(start|running|end)$/.test(e.name)) {
      if (!marks.has(e.name)) marks.set(e.name, e.ts);
      main ??= `${e.pid}:${e.tid}`;
    }
  }
  const workers = new Set(events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && /Worker/i.test(e.args?.name ?? '')).map((e) => `${e.pid}:${e.tid}`));
  const tasks = events.filter((e) => e.ph === 'X' && (e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask') && typeof e.dur === 'number');
  const within = (e, a, b) => e.ts < b && e.ts + e.dur > a;
  if (process.env.GRAPH_TASKS) {
    // What the page thread's five longest tasks while laying out were busy with: the longest events inside each.
    const [a, b] = [marks.get(windows[0][0]), marks.get(windows[0][1])];
    const mine = events.filter((e) => `${e.pid}:${e.tid}` === main && e.ph === 'X' && typeof e.dur === 'number');
    const top = mine.filter((e) => tasks.includes(e) && within(e, a, b)).sort((x, y) => y.dur - x.dur).slice(0, 5);
    for (const t of top) {
      const inner = mine.filter((e) => e !== t && e.ts >= t.ts && e.ts + e.dur <= t.ts + t.dur).sort((x, y) => y.dur - x.dur).slice(0, 6);
      console.log(`    task ${(t.dur / 1000).toFixed(1)} ms at +${((t.ts - a) / 1000).toFixed(0)} ms: ${inner.map((e) => `${e.name} ${(e.dur / 1000).toFixed(1)}`).join(', ')}`);
    }
  }
  return {
    main: windows.map(([from, to]) => {
      const a = marks.get(from);
      const b = marks.get(to);
      if (a === undefined || b === undefined) return NaN;
      return Math.max(0, ...tasks.filter((e) => `${e.pid}:${e.tid}` === main && within(e, a, b)).map((e) => e.dur)) / 1000;
    }),
    over16: (() => {
      const a = marks.get(windows[0][0]);
      const b = marks.get(windows[0][1]);
      return tasks.filter((e) => `${e.pid}:${e.tid}` === main && within(e, a, b) && e.dur > 16000).length;
    })(),
    worker: (() => {
      const [from, to] = windows[0];
      const a = marks.get(from);
      const b = marks.get(to);
      return Math.max(0, ...tasks.filter((e) => workers.has(`${e.pid}:${e.tid}`) && within(e, a, b)).map((e) => e.dur)) / 1000;
    })(),
  };
}

const results = { settle: [], ticks: [], longest: [], over16: [], pan: [], panMax: [], zoom: [], zoomMax: [], floor: [], floorMax: [], p90: [], task: [], idleTask: [], workerTask: [], over16Tasks: [], runTask: [] };
try {
  for (let run = 0; run < runs; run++) {
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    await page.goto(url);
    await page.waitForFunction(() => typeof window.mountGraph === 'function');

    // The floor: frames of the same page doing nothing.
    const floor = await page.evaluate(async (n) => {
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const d = [];
      let last = await frame();
      for (let i = 0; i < n; i++) {
        const now = await frame();
        d.push(now - last);
        last = now;
      }
      return d;
    }, STEPS);

    const cdp = PROFILE && run === 0 ? await page.context().newCDPSession(page) : null;
    const profiled = async (what, work) => {
      if (!cdp) return work();
      await startProfiler(cdp, 200);
      const value = await work();
      const { profile } = await cdp.send('Profiler.stop');
      console.log(`  profile: ${what}\n${topSelf(profile)}`);
      return value;
    };

    await browser.startTracing(page, { categories: ['toplevel', 'disabled-by-default-devtools.timeline', 'devtools.timeline', 'blink.user_timing', '__metadata'] });
    const layout = await profiled('layout', () => page.evaluate(async ({ NODES, EDGES }) => {
      const frames = [];
      let settledAt = null;
      let started = false;
      const done = new Promise((ok) => {
        const watch = new MutationObserver(() => {
          const c = document.querySelector('canvas');
          if (!c) return;
          const s = c.getAttribute('data-settled');
          if (s === 'false' && !started) {
            started = true;
            // The component has mounted and handed the model over: from here on the layout runs.
            performance.mark('layout-running');
          }
          if (s === 'true' && started && settledAt === null) {
            settledAt = performance.now();
            ok();
          }
        });
        watch.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-settled'] });
      });
      let last = performance.now();
      let recording = true;
      const tickFrame = (now) => {
        frames.push(now - last);
        last = now;
        if (recording) requestAnimationFrame(tickFrame);
      };
      const t0 = window.mountGraph(NODES, EDGES);
      requestAnimationFrame(tickFrame);
      await done;
      performance.mark('layout-end');
      recording = false;
      // The same page idle for as long: what the machine's load alone does to its tasks.
      // Its frames are recorded too, so both windows carry the same measuring.
      performance.mark('idle-start');
      recording = true;
      const idleFrames = [];
      const idleFrame = (now) => {
        idleFrames.push(now - last);
        last = now;
        if (recording) requestAnimationFrame(idleFrame);
      };
      last = performance.now();
      requestAnimationFrame(idleFrame);
      await new Promise((ok) => setTimeout(ok, settledAt - t0));
      recording = false;
      performance.mark('idle-end');
      return { settle: settledAt - t0, frames };
    }, { NODES, EDGES }));
    const traced = longestTasks((await browser.stopTracing()).toString('utf8'), [['layout-start', 'layout-end'], ['idle-start', 'idle-end'], ['layout-running', 'layout-end']]);

    // GRAPH_SHOT=file.png keeps the first run's settled picture, to compare drawings before and after a change.
    if (process.env.GRAPH_SHOT && run === 0) await page.locator('canvas').screenshot({ path: process.env.GRAPH_SHOT });

    const move = (kind) =>
      page.evaluate(async ({ kind, STEPS }) => {
        const canvas = document.querySelector('canvas');
        canvas.focus();
        const frame = () => new Promise((r) => requestAnimationFrame(r));
        const r = canvas.getBoundingClientRect();
        const d = [];
        let last = await frame();
        for (let i = 0; i < STEPS; i++) {
          if (kind === 'pan') {
            const key = i % 40 < 20 ? 'ArrowRight' : 'ArrowLeft';
            canvas.dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey: true, bubbles: true, cancelable: true }));
          } else {
            canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: i % 40 < 20 ? -60 : 60, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, cancelable: true }));
          }
          const now = await frame();
          d.push(now - last);
          last = now;
        }
        return d;
      }, { kind, STEPS });
    const pan = await profiled('pan', () => move('pan'));
    const zoom = await profiled('zoom', () => move('zoom'));

    if (cdp) console.log(`  layout frames (ms): ${layout.frames.map((f) => f.toFixed(0)).join(' ')}`);
    results.settle.push(layout.settle);
    results.longest.push(Math.max(...layout.frames));
    results.over16.push(layout.frames.filter((f) => f > 16).length);
    results.ticks.push(layout.frames.length);
    results.pan.push(median(pan));
    results.panMax.push(Math.max(...pan));
    results.zoom.push(median(zoom));
    results.zoomMax.push(Math.max(...zoom));
    results.floor.push(median(floor));
    results.floorMax.push(Math.max(...floor));
    results.p90.push(pct(layout.frames, 0.9));
    results.task.push(traced.main[0]);
    results.runTask.push(traced.main[2]);
    results.idleTask.push(traced.main[1]);
    results.workerTask.push(traced.worker);
    results.over16Tasks.push(traced.over16);
    console.log(`  run ${run + 1}: settled ${ms(layout.settle)}, longest main-thread task ${ms(traced.main[0])} (after the mount ${ms(traced.main[2])}; idle ${ms(traced.main[1])}; ${(traced.main[0] / traced.main[1]).toFixed(2)}× / ${(traced.main[2] / traced.main[1]).toFixed(2)}× idle), longest worker task ${ms(traced.worker)}`);
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}

const f = median(results.floor);
console.log(`graph canvas, ${NODES} nodes and ${EDGES} edges, Chromium, median of ${runs} runs`);
console.log(`  settled picture after       ${ms(median(results.settle))} (range ${ms(Math.min(...results.settle))}–${ms(Math.max(...results.settle))}; ${median(results.ticks)} frames)`);
const ratios = results.task.map((t, i) => t / results.idleTask[i]);
console.log(`  longest main-thread task while laying out ${ms(median(results.task))} (range ${ms(Math.min(...results.task))}–${ms(Math.max(...results.task))}); idle floor ${ms(median(results.idleTask))} (range ${ms(Math.min(...results.idleTask))}–${ms(Math.max(...results.idleTask))}); ratio to the floor median ${median(ratios).toFixed(2)} (range ${Math.min(...ratios).toFixed(2)}–${Math.max(...ratios).toFixed(2)}); main-thread tasks over 16 ms while laying out: median ${median(results.over16Tasks)}, worst run ${Math.max(...results.over16Tasks)}`);
const runRatios = results.runTask.map((t, i) => t / results.idleTask[i]);
console.log(`  of it after the mount (the component has handed the model over until settled) ${ms(median(results.runTask))} (range ${ms(Math.min(...results.runTask))}–${ms(Math.max(...results.runTask))}); ratio to the idle floor median ${median(runRatios).toFixed(2)} (range ${Math.min(...runRatios).toFixed(2)}–${Math.max(...runRatios).toFixed(2)})`);
console.log(`  longest worker task        ${ms(median(results.workerTask))} (0 when the page thread draws)`);
console.log(`  longest frame while laying out ${ms(median(results.longest))} (worst run ${ms(Math.max(...results.longest))}); frames over 16 ms: ${median(results.over16)}; 90th percentile ${ms(median(results.p90))} (${(median(results.p90) / f).toFixed(1)}× floor)`);
console.log(`  pan frame   median ${ms(median(results.pan))} (${(median(results.pan) / f).toFixed(1)}× floor), longest ${ms(median(results.panMax))}`);
console.log(`  zoom frame  median ${ms(median(results.zoom))} (${(median(results.zoom) / f).toFixed(1)}× floor), longest ${ms(median(results.zoomMax))}`);
console.log(`  floor (idle frame) ${ms(f)}, longest idle frame ${ms(median(results.floorMax))} (what the machine's load alone does to a frame)`);
