// The rows grid under a 100,000 × 20 result in Chromium: time from the answer
// arriving to the first painted rows, frame times while scrolling, and the
// time a sort takes to show. Frames are not capped at the display rate
// (--disable-frame-rate-limit), so a frame's time is the work it took.
//
// The mock answers every SELECT with one row, so the answer is generated here
// and handed to the page at the channel, as the core would hand it.
//   node bench/grid_scroll.mjs [build dir] [runs]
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
const ROWS = 100_000;
const COLS = 20;

function answer() {
  const columns = Array.from({ length: COLS }, (_, c) => (c === 0 ? 'id' : `col_${c}`));
  const rows = new Array(ROWS);
  for (let r = 0; r < ROWS; r++) {
    const row = new Array(COLS);
    row[0] = String(r + 1);
    for (let c = 1; c < COLS; c++) {
      const k = (r * 31 + c * 17) % 97;
      row[c] = c % 4 === 1 ? String(k * 13) : c % 4 === 2 ? `text ${k} of row ${r}` : c % 4 === 3 ? (k % 3 ? 'active' : 'pending') : k % 11 ? `v${k}` : null;
    }
    rows[r] = row;
  }
  const result = { ok: true, status: 'ok', kind: 'rows', rows: { columns, rows, truncated: false, rowCap: ROWS }, diagnostics: { module: 'sql', route: 'sql.query', cache: 'miss', elapsedMs: 42, warnings: [] } };
  return JSON.stringify({ ok: true, result });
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
const ms = (x) => `${x.toFixed(1)} ms`;

// The floor on this machine at this moment: the same scrolling over a static
// 40 × 20 table that never redraws, and parsing the same answer text.
async function floorRun(browser, body) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.setContent('<div id=s style="height:700px;overflow:auto"><div style="height:3300000px;position:relative"><table id=t style="position:absolute;top:0;border-collapse:collapse"></table></div></div>');
  const r = await page.evaluate(async (text) => {
    const t = document.getElementById('t');
    const s = document.getElementById('s');
    let h = '';
    for (let r = 0; r < 40; r++) {
      h += '<tr>';
      for (let c = 0; c < 20; c++) h += `<td style="height:33px;padding:0 8px;white-space:nowrap;border:1px solid #ccc">text ${r} ${c}</td>`;
      h += '</tr>';
    }
    t.innerHTML = h;
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const wheel = [];
    let last = await frame();
    for (let i = 0; i < 600; i++) {
      s.scrollTop = 99 * (i + 1);
      t.style.top = `${99 * (i + 1)}px`;
      const now = await frame();
      wheel.push(now - last);
      last = now;
    }
    const t0 = performance.now();
    JSON.parse(text);
    return { wheel, parse: performance.now() - t0 };
  }, body);
  await page.close();
  return r;
}

async function oneRun(browser, studioUrl, body) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  // The moment the answer's text is in the page's hands (the channel reads the
  // text and parses it itself, keeping long integers exact), so first paint
  // counts the page's own parse of the answer.
  await page.addInitScript(() => {
    for (const name of ['json', 'text']) {
      const read = Response.prototype[name];
      Response.prototype[name] = async function () {
        const value = await read.call(this);
        if (this.url.includes('/ipc/bridge.call')) window.__answerAt = performance.now();
        return value;
      };
    }
  });
  await page.goto(studioUrl + '#/sql');
  const editor = page.getByRole('textbox', { name: 'SQL editor' });
  const add = page.getByRole('button', { name: 'New query tab' });
  await add.waitFor();
  if (!(await editor.isVisible())) await add.click();
  await editor.waitFor();
  await page.route('**/ipc/bridge.call', (route) => route.fulfill({ status: 200, contentType: 'application/json', body }));
  await editor.fill('SELECT * FROM big');

  // First paint: from the parsed answer in the page's hands to two frames after
  // the first row is in the document (the second frame starts after the first
  // one painted). The transfer and parse before it are the channel's.
  await page.evaluate(() => {
    const w = window;
    w.__painted = new Promise((done) => {
      const mo = new MutationObserver(() => {
        if (!document.querySelector('.grid tbody tr[data-pos]')) return;
        mo.disconnect();
        const inDom = performance.now();
        requestAnimationFrame(() => requestAnimationFrame(() => done({ inDom, painted: performance.now() })));
      });
      mo.observe(document.body, { childList: true, subtree: true });
    });
  });
  await editor.press('Control+Enter');
  const first = await page.evaluate(async () => {
    const t = await window.__painted;
    const entry = performance.getEntriesByType('resource').filter((e) => e.name.includes('/ipc/bridge.call')).pop();
    return { arrived: entry ? entry.responseEnd : NaN, parsed: window.__answerAt, ...t };
  });

  // Scrolling: a wheel-like step (3 rows) per frame, then long jumps anywhere.
  const frames = await page.evaluate(async () => {
    const el = document.querySelector('.grid-scroll');
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const pass = async (n, next) => {
      const deltas = [];
      let last = await frame();
      for (let i = 0; i < n; i++) {
        el.scrollTop = next(i);
        const now = await frame();
        deltas.push(now - last);
        last = now;
      }
      return deltas;
    };
    const wheel = await pass(600, (i) => 99 * (i + 1));
    let seed = 7;
    const jump = await pass(200, () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return (seed / 2147483648) * (el.scrollHeight - el.clientHeight);
    });
    return { wheel, jump, drawn: document.querySelectorAll('.grid tbody tr[data-pos]').length };
  });

  // A sort of 100,000 rows: click to the painted result.
  const sortTime = async (name) =>
    page.evaluate(async (label) => {
      const button = [...document.querySelectorAll('.sort-button')].find((b) => b.textContent?.startsWith(label));
      const before = document.querySelector('.grid tbody tr[data-pos] td[data-c="0"]')?.textContent;
      const t0 = performance.now();
      button.click();
      while (document.querySelector('.grid tbody tr[data-pos] td[data-c="0"]')?.textContent === before) await new Promise((r) => setTimeout(r, 1));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return performance.now() - t0;
    }, name);
  const sortNumber = await sortTime('col_1');
  const sortText = await sortTime('col_2');
  await page.close();
  return { ...first, ...frames, sortNumber, sortText };
}

const home = mkdtempSync(join(tmpdir(), 'kestova-bench-'));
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
  const body = answer();
  console.log(`answer: ${ROWS.toLocaleString('en')} rows × ${COLS} columns, ${(body.length / 1e6).toFixed(1)} MB of JSON`);
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-frame-rate-limit', '--disable-gpu-vsync'],
  });
  const all = [];
  for (let i = 0; i < runs; i++) {
    const f = await floorRun(browser, body);
    const r = { ...(await oneRun(browser, studio.url, body)), floorWheel: f.wheel, parse: f.parse };
    all.push(r);
    console.log(
      `run ${i + 1}: floor: static table frames median ${ms(median(f.wheel))}, worst ${ms(Math.max(...f.wheel))}; JSON.parse of the answer ${ms(f.parse)}\n` +
      `       first paint ${ms(r.painted - r.parsed)} after the answer text (rows in the document at ${ms(r.inDom - r.parsed)}; ` +
        `transfer end to answer text ${ms(r.parsed - r.arrived)}); ` +
        `wheel frames median ${ms(median(r.wheel))}, p95 ${ms(pct(r.wheel, 0.95))}, worst ${ms(Math.max(...r.wheel))}; ` +
        `jump frames median ${ms(median(r.jump))}, worst ${ms(Math.max(...r.jump))}; ${r.drawn} rows drawn; ` +
        `sort number ${ms(r.sortNumber)}, text ${ms(r.sortText)}`,
    );
  }
  await browser.close();
  const m = (f) => ms(median(all.map(f)));
  console.log(
    `median of ${runs} runs: floor frame median ${m((r) => median(r.floorWheel))}, JSON.parse ${m((r) => r.parse)}; ` +
      `first paint after the answer text ${m((r) => r.painted - r.parsed)}; wheel frame median ${m((r) => median(r.wheel))}, ` +
      `worst ${m((r) => Math.max(...r.wheel))}; jump frame median ${m((r) => median(r.jump))}, worst ${m((r) => Math.max(...r.jump))}; ` +
      `sort number ${m((r) => r.sortNumber)}, text ${m((r) => r.sortText)}`,
  );
} finally {
  studio.proc.removeAllListeners('exit');
  studio.proc.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true });
}
