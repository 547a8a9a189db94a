// The object explorer with 10,000 loaded nodes in Chromium: frame times while
// scrolling (a wheel-like step per frame, then long jumps), the time a search
// over every loaded node takes to show, and the first load of the tables.
// The tables are real: the dev bridge's SQL engine holds 10,000 of them.
// Frames are not capped at the display rate (--disable-frame-rate-limit), so
// a frame's time is the work it took. The floor is the same scrolling over a
// static list that never redraws.
//   node bench/tree_scroll.mjs [build dir] [runs]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(join(root, 'tests/e2e/package.json'))('@playwright/test');
const build = resolve(process.argv[2] ?? join(root, 'build'));
const runs = Number(process.argv[3] ?? 5);
const TABLES = 10_000;
const ROW = 24;

function start(bin, args, env, pattern) {
  return new Promise((ok, fail) => {
    const proc = spawn(join(build, 'bin', bin), args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'ignore'] });
    proc.once('exit', (code) => fail(new Error(`${bin} exited with ${code}`)));
    createInterface({ input: proc.stdout }).on('line', (line) => {
      const m = pattern.exec(line);
      if (m) {
        proc.removeAllListeners('exit');
        ok({ proc, m });
      }
    });
  });
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const ms = (x) => `${x.toFixed(1)} ms`;

async function scrollFrames(page, selector) {
  return page.evaluate(async ({ selector, ROW }) => {
    const el = document.querySelector(selector);
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const pass = async (n, next) => {
      const deltas = [];
      let last = await frame();
      for (let i = 0; i < n; i++) {
        el.scrollTop = next(i);
        el.dispatchEvent(new Event('scroll'));
        const now = await frame();
        deltas.push(now - last);
        last = now;
      }
      return deltas;
    };
    const wheel = await pass(600, (i) => 3 * ROW * (i + 1));
    let seed = 7;
    const jump = await pass(200, () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return (seed / 2147483648) * (el.scrollHeight - el.clientHeight);
    });
    return { wheel, jump, drawn: el.querySelectorAll('[role=treeitem]').length };
  }, { selector, ROW });
}

async function floorRun(browser) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.setContent(`<div id=s style="height:700px;width:290px;overflow:auto"><div style="height:${TABLES * ROW}px;position:relative"><div id=t style="position:absolute;top:0"></div></div></div>`);
  await page.evaluate((ROW) => {
    let h = '';
    for (let r = 0; r < 40; r++) h += `<div style="height:${ROW}px;white-space:nowrap">▦ t_${r} <span>2 columns</span></div>`;
    document.getElementById('t').innerHTML = h;
    document.getElementById('s').addEventListener('scroll', (e) => (document.getElementById('t').style.top = `${e.target.scrollTop}px`));
  }, ROW);
  const f = await scrollFrames(page, '#s');
  await page.close();
  return f;
}

async function oneRun(browser, url) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  const t0 = Date.now();
  await page.goto(url + '#/sql');
  const last = page.getByRole('treeitem').filter({ has: page.locator('.db-tree-label', { hasText: /^t_00000$/ }) });
  await last.waitFor({ timeout: 60_000 });
  const firstLoad = Date.now() - t0;
  const loaded = await page.evaluate(() => Number(document.querySelector('[role=treeitem][aria-level="4"] .db-tree-count')?.textContent?.replace(/,/g, '')));
  const frames = await scrollFrames(page, '[role=tree]');
  // A search over every loaded node: keystroke to the painted result.
  const search = await page.evaluate(async () => {
    const input = document.querySelector('input[type=search]');
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const t0 = performance.now();
    set.call(input, 't_0999');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    while (!document.querySelector('[role=treeitem]:last-child .db-tree-label')?.textContent?.startsWith('t_0999')) await new Promise((r) => setTimeout(r, 1));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return performance.now() - t0;
  });
  await page.close();
  return { ...frames, firstLoad, loaded, search };
}

const home = mkdtempSync(join(tmpdir(), 'kestova-bench-'));
const bridge = await start('kestova-devbridge', ['--port', '0', '--password', 'bench'], {}, /^Kestova dev bridge at http:\/\/127\.0\.0\.1:(\d+) user=(\S+)/);
const studio = await start('kestova-studio', ['--serve', '--port', '0'], { HOME: home, XDG_DATA_HOME: join(home, 'data'), DBUS_SESSION_BUS_ADDRESS: '', XDG_RUNTIME_DIR: '/nonexistent' }, /^Kestova Studio serving at (\S+)$/);
try {
  const url = studio.m[1];
  const token = new URL(url).searchParams.get('token');
  const ipc = async (command, args) => {
    const res = await fetch(`${new URL(url).origin}/ipc/${command}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: JSON.stringify(args),
    });
    return res.json();
  };
  const c = await ipc('connections.connect', { host: '127.0.0.1', port: Number(bridge.m[1]), username: bridge.m[2], password: 'bench', mock: false });
  if (!c.ok) throw new Error('sign-in to the dev bridge failed');
  let script = '';
  for (let i = 0; i < TABLES; i++) script += `CREATE TABLE t_${String(i).padStart(5, '0')} (id INTEGER PRIMARY KEY, v TEXT);\n`;
  const made = await ipc('bridge.call', { op: 'sql', args: { sql: script } });
  if (!made.ok || !made.result.ok) throw new Error('the tables were not created');
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-frame-rate-limit', '--disable-gpu-vsync'],
  });
  const all = [];
  for (let i = 0; i < runs; i++) {
    const f = await floorRun(browser);
    const r = { ...(await oneRun(browser, url)), floorWheel: f.wheel, floorJump: f.jump };
    all.push(r);
    console.log(
      `run ${i + 1}: ${r.loaded} tables loaded in ${r.firstLoad} ms (page open to first row); floor wheel median ${ms(median(f.wheel))}, p95 ${ms(pct(f.wheel, 0.95))}, jump median ${ms(median(f.jump))}, p95 ${ms(pct(f.jump, 0.95))}; ` +
        `tree wheel median ${ms(median(r.wheel))}, p95 ${ms(pct(r.wheel, 0.95))}, worst ${ms(Math.max(...r.wheel))}; ` +
        `jump median ${ms(median(r.jump))}, p95 ${ms(pct(r.jump, 0.95))}; ${r.drawn} rows in the document; search ${ms(r.search)}`,
    );
  }
  await browser.close();
  const m = (f) => median(all.map(f));
  console.log(
    `median of ${runs} runs: floor wheel ${ms(m((r) => median(r.floorWheel)))}, p95 ${ms(m((r) => pct(r.floorWheel, 0.95)))}; tree wheel ${ms(m((r) => median(r.wheel)))} ` +
      `(${(m((r) => median(r.wheel)) / m((r) => median(r.floorWheel))).toFixed(2)}× floor), p95 ${ms(m((r) => pct(r.wheel, 0.95)))}; ` +
      `floor jump ${ms(m((r) => median(r.floorJump)))}, p95 ${ms(m((r) => pct(r.floorJump, 0.95)))}; tree jump ${ms(m((r) => median(r.jump)))} ` +
      `(${(m((r) => median(r.jump)) / m((r) => median(r.floorJump))).toFixed(2)}× floor), p95 ${ms(m((r) => pct(r.jump, 0.95)))}; ` +
      `search over every node ${ms(m((r) => r.search))}; first load ${m((r) => r.firstLoad).toFixed(0)} ms`,
  );
} finally {
  studio.proc.kill('SIGTERM');
  bridge.proc.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true });
}
