// Typing latency in the SQL editor holding a 100,000-character draft, in
// Chromium: from the key event's time stamp to the end of the frame that shows
// the character (a task queued from requestAnimationFrame runs after that
// frame's rendering work). Frames are not capped at the display rate, so the
// figure is the work, not the wait for the next vertical blank.
//
// Three pages in the same session, typed the same way: the SQL page of the
// studio (the editor plus the workspace keeping the draft on every edit), the
// editor alone on a page (ui/bench/editor-page, built here), and the floor: a
// plain text area holding the same text.
// BENCH_TRACE=1 / BENCH_PROFILE=1 add, per page, where the main thread's time
// went per key (trace events / functions of a CPU profile).
//   node bench/editor_typing.mjs [build dir] [runs] [keys per run]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { ownTimes, profileTotals, startProfiler, TRACE_CATEGORIES } from './trace_tasks.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(join(root, 'tests/e2e/package.json'))('@playwright/test');
const build = resolve(process.argv[2] ?? join(root, 'build'));
const runs = Number(process.argv[3] ?? 5);
const KEYS = Number(process.argv[4] ?? 120);
const SIZE = 100_000;

function draft() {
  const lines = [
    "SELECT u.id, u.name, COUNT(o.id) AS orders -- per user\n",
    "FROM users u LEFT JOIN orders o ON (o.user_id = u.id)\n",
    "WHERE u.active = TRUE AND u.name LIKE 'A%' AND u.created_at > '2024-01-01'\n",
    "GROUP BY u.id, u.name /* grouped */ ORDER BY orders DESC LIMIT 50;\n",
  ];
  let s = '';
  for (let i = 0; s.length < SIZE; i++) s += lines[i % lines.length];
  return s.slice(0, SIZE);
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
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const ms = (x) => `${x.toFixed(2)} ms`;

async function listen(page) {
  await page.evaluate(() => {
    window.__latency = [];
    document.addEventListener(
      'keydown',
      (e) => {
        const t0 = e.timeStamp;
        requestAnimationFrame(() => {
          const ch = new MessageChannel();
          ch.port1.onmessage = () => window.__latency.push(performance.now() - t0);
          ch.port2.postMessage(0);
        });
      },
      true,
    );
  });
}

// Types in the middle of the draft: words, spaces and now and then a line break.
async function typeKeys(page) {
  const text = 'where x = 1 and y ';
  for (let i = 0; i < KEYS; i++) {
    const ch = text[i % text.length];
    await page.keyboard.press(i % 40 === 39 ? 'Enter' : ch === ' ' ? 'Space' : ch);
    await page.waitForTimeout(15);
  }
  await page.waitForTimeout(100);
  return page.evaluate(() => window.__latency.slice(5)); // the first keys warm the page up
}

async function floorRun(browser, text) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.setContent('<textarea id=t spellcheck=false style="width:900px;height:400px;font:13px monospace"></textarea>');
  await page.evaluate((t) => {
    const a = document.getElementById('t');
    a.value = t;
    a.focus();
    a.setSelectionRange(t.length / 2, t.length / 2);
  }, text);
  await listen(page);
  const lat = await typeKeys(page);
  await page.close();
  return lat;
}

async function editorRun(browser, url, text) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(url + '#/sql');
  await page.getByRole('button', { name: 'New query tab' }).click();
  return typeInEditor(page, text, 'SQL page');
}

async function typeInEditor(page, text, name) {
  const editor = page.getByRole('textbox', { name: 'SQL editor' });
  await editor.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.insertText(text);
  await page.waitForTimeout(500);
  const length = await editor.evaluate(() => document.querySelector('.cm-content') && 1);
  if (!length) throw new Error('editor not found');
  // Put the caret in the middle of the draft (line starts are at multiples of the four-line block).
  await page.keyboard.press('Control+Home');
  for (let i = 0; i < 8; i++) await page.keyboard.press('PageDown');
  await page.waitForTimeout(200);
  await listen(page);
  // BENCH_TRACE=1: where the main thread's time went while typing, per key.
  const browser = page.context().browser();
  if (process.env.BENCH_TRACE) await browser.startTracing(page, { categories: TRACE_CATEGORIES });
  // BENCH_PROFILE=1: the functions the main thread spent its time in while typing, per key.
  const cdp = process.env.BENCH_PROFILE ? await page.context().newCDPSession(page) : null;
  if (cdp) {
    await startProfiler(cdp, 200);
  }
  const lat = await typeKeys(page);
  if (cdp) {
    const { profile } = await cdp.send('Profiler.stop');
    console.log(`  ${name}, functions per key: ${profileTotals(profile).slice(0, 16).map(([k, ms]) => `${k} ${(ms / KEYS).toFixed(2)}`).join(', ')}`);
  }
  if (process.env.BENCH_TRACE) {
    const parts = ownTimes((await browser.stopTracing()).toString());
    console.log(`  ${name}, main thread per key: ${parts.slice(0, 14).map(([k, ms]) => `${k} ${(ms / KEYS).toFixed(2)}`).join(', ')}`);
  }
  await page.close();
  return lat;
}

// Builds the editor-alone page and serves it (module scripts do not load from file:).
async function editorAlonePage(out) {
  const uiRequire = createRequire(join(root, 'ui/package.json'));
  const { build: viteBuild } = await import(uiRequire.resolve('vite'));
  const react = (await import(uiRequire.resolve('@vitejs/plugin-react'))).default;
  await viteBuild({
    root: join(root, 'ui/bench/editor-page'),
    configFile: false,
    logLevel: 'warn',
    plugins: [react()],
    build: { outDir: out, emptyOutDir: true, sourcemap: false },
    base: './',
  });
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  const server = createServer((req, res) => {
    const path = join(out, decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/$/, '/index.html'));
    try {
      const body = readFileSync(path);
      res.writeHead(200, { 'Content-Type': types[path.slice(path.lastIndexOf('.'))] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

async function aloneRun(browser, url, text) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(url);
  return typeInEditor(page, text, 'editor alone');
}

const home = mkdtempSync(join(tmpdir(), 'kestova-bench-'));
const alone = await editorAlonePage(join(home, 'editor-page'));
const studio = await startStudio(home);
try {
  const token = new URL(studio.url).searchParams.get('token');
  const origin = new URL(studio.url).origin;
  const connect = await fetch(`${origin}/ipc/connections.connect`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify({ host: '127.0.0.1', port: 8428, username: 'admin', password: 'admin', mock: true }),
  });
  if (!(await connect.json()).ok) throw new Error('mock sign-in failed');
  const text = draft();
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-frame-rate-limit', '--disable-gpu-vsync'],
  });
  const rows = [];
  for (let i = 0; i < runs; i++) {
    const floor = await floorRun(browser, text);
    const ed = await editorRun(browser, studio.url, text);
    const al = await aloneRun(browser, alone.url, text);
    rows.push({ floor, ed, al });
    console.log(
      `run ${i + 1}: SQL page key→paint median ${ms(median(ed))}, p95 ${ms(pct(ed, 0.95))}, worst ${ms(Math.max(...ed))} (${ed.length} keys); ` +
        `editor alone median ${ms(median(al))}, p95 ${ms(pct(al, 0.95))}, worst ${ms(Math.max(...al))}; ` +
        `text area floor median ${ms(median(floor))}, p95 ${ms(pct(floor, 0.95))}, worst ${ms(Math.max(...floor))}`,
    );
  }
  await browser.close();
  const m = (f) => median(rows.map(f));
  console.log(
    `median of ${runs} runs, ${text.length.toLocaleString('en')}-character draft: SQL page median ${ms(m((r) => median(r.ed)))}, ` +
      `worst ${ms(m((r) => Math.max(...r.ed)))}; editor alone median ${ms(m((r) => median(r.al)))}, worst ${ms(m((r) => Math.max(...r.al)))}; floor median ${ms(m((r) => median(r.floor)))}, worst ${ms(m((r) => Math.max(...r.floor)))}; ` +
      `ratio of medians to the floor: SQL page ${(m((r) => median(r.ed)) / m((r) => median(r.floor))).toFixed(2)}×, ` +
      `editor alone ${(m((r) => median(r.al)) / m((r) => median(r.floor))).toFixed(2)}×`,
  );
} finally {
  studio.proc.kill('SIGTERM');
  alone.server.close();
  rmSync(home, { recursive: true, force: true });
}
