// The graph canvas in Chromium with 500 nodes and 2,000 edges (the drawing
// bound): how long until the layout has settled and the last picture is drawn,
// the longest frame while it runs (every frame holds one layout tick and, every
// 4th tick, a draw), and frame times while panning (Shift+arrow keys) and
// zooming (wheel) the settled graph, one event per frame. Frames are not
// capped at the display rate (--disable-frame-rate-limit), so a frame's time
// is the work it took; an idle page's frames are the floor. The page holds the
// real canvas component, bundled by the view's own Vite.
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
  const dt = new Map();
  const { nodes, samples, timeDeltas } = profile;
  const byId = new Map(nodes.map((x) => [x.id, x]));
  for (let i = 0; i < samples.length; i++) dt.set(samples[i], (dt.get(samples[i]) ?? 0) + (timeDeltas[i] ?? 0));
  const self = new Map();
  let total = 0;
  for (const [id, us] of dt) {
    const cf = byId.get(id).callFrame;
    const name = `${cf.functionName || '(anonymous)'} ${cf.url ? `${cf.url.split('/').pop()}:${cf.lineNumber + 1}` : ''}`.trim();
    self.set(name, (self.get(name) ?? 0) + us);
    total += us;
  }
  return [...self].sort((a, b) => b[1] - a[1]).slice(0, n).map(([name, us]) => `    ${(us / 1000).toFixed(1).padStart(8)} ms ${((100 * us) / total).toFixed(0).padStart(3)}%  ${name}`).join('\n');
}

const results = { settle: [], ticks: [], longest: [], over16: [], pan: [], panMax: [], zoom: [], zoomMax: [], floor: [], floorMax: [], p90: [] };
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
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
      await cdp.send('Profiler.start');
      const value = await work();
      const { profile } = await cdp.send('Profiler.stop');
      console.log(`  profile: ${what}\n${topSelf(profile)}`);
      return value;
    };

    const layout = await profiled('layout', () => page.evaluate(async ({ NODES, EDGES }) => {
      const frames = [];
      let settledAt = null;
      let started = false;
      const done = new Promise((ok) => {
        const watch = new MutationObserver(() => {
          const c = document.querySelector('canvas');
          if (!c) return;
          const s = c.getAttribute('data-settled');
          if (s === 'false') started = true;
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
      recording = false;
      return { settle: settledAt - t0, frames };
    }, { NODES, EDGES }));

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
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}

const f = median(results.floor);
console.log(`graph canvas, ${NODES} nodes and ${EDGES} edges, Chromium, median of ${runs} runs`);
console.log(`  settled picture after       ${ms(median(results.settle))} (${median(results.ticks)} frames)`);
console.log(`  longest frame while laying out ${ms(median(results.longest))} (worst run ${ms(Math.max(...results.longest))}); frames over 16 ms: ${median(results.over16)}; 90th percentile ${ms(median(results.p90))} (${(median(results.p90) / f).toFixed(1)}× floor)`);
console.log(`  pan frame   median ${ms(median(results.pan))} (${(median(results.pan) / f).toFixed(1)}× floor), longest ${ms(median(results.panMax))}`);
console.log(`  zoom frame  median ${ms(median(results.zoom))} (${(median(results.zoom) / f).toFixed(1)}× floor), longest ${ms(median(results.zoomMax))}`);
console.log(`  floor (idle frame) ${ms(f)}, longest idle frame ${ms(median(results.floorMax))} (what the machine's load alone does to a frame)`);
