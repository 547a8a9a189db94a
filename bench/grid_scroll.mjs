// The rows grid under a 100,000 × 20 result in Chromium: time from the answer
// arriving to the first painted rows, frame times while scrolling, and the
// time a sort takes to show (and the longest frame while it sorts), and a single
// jump's time to painted rows. Frames are not capped at the display rate
// (--disable-frame-rate-limit), so a frame's time is the work it took.
//
// The result is real: the dev bridge's SQL engine holds the demo's
// sensor_readings table (100,000 rows × 20 columns), the studio asks for it
// through the SQL console (Max rows 100000) and the answer comes back through
// the channel as any answer does. Two grids are measured: the read-only grid
// every page uses (a query the console cannot edit in place) and the console's
// editable grid (the plain SELECT of one table, which it can).
//
// The floor, in the same page and the same run: a static 40 × 20 table in a
// scroller of the same height, scrolled the same way, and JSON.parse of the
// very answer text the page received.
//   node bench/grid_scroll.mjs [build dir] [runs]
//   GRID_BENCH_GRIDS=readonly (or editable, or readonly,editable: the default)
//   GRID_BENCH_TRACE=dir: a Chromium trace of each run's first paint goes
//   there (read it with bench/trace_window.mjs, or load it in a trace viewer)
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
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
const grids = (process.env.GRID_BENCH_GRIDS ?? 'readonly,editable').split(',').map((s) => s.trim()).filter(Boolean);
const QUERIES = {
  // A common table expression: the console offers no in-place editing for it.
  readonly: 'WITH r AS (SELECT * FROM sensor_readings) SELECT * FROM r',
  editable: 'SELECT * FROM sensor_readings',
};
const ROW_SELECTOR = { readonly: '.grid tbody tr[data-pos]', editable: '.egrid-table tbody tr[aria-rowindex]' };
const SCROLLER = { readonly: '.grid-scroll', editable: '.egrid-scroll' };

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
const ratio = (a, b) => `${(a / b).toFixed(2)}×`;

// The CPU time every process of the browser has used (renderer, compositor,
// raster, browser): on a shared machine a frame's wall time is mostly waiting
// for a core, while the CPU it took is the work the page asked for.
let browserCdp;
async function browserCpu() {
  const { processInfo } = await browserCdp.send('SystemInfo.getProcessInfo');
  return processInfo.reduce((sum, p) => sum + p.cpuTime, 0) * 1000;
}

// Scrolling: a wheel-like step (3 rows) per frame, then long jumps anywhere.
// The scroll position is set at the start of a frame; the frame that follows
// carries the scroll event and whatever the page does about it. Each pass
// also gives the browser's CPU time per frame.
async function scrollFrames(page, selector) {
  const out = {};
  for (const pass of ['wheel', 'jump']) {
    const c0 = await browserCpu();
    out[pass] = await scrollPass(page, selector, pass);
    out[`${pass}Cpu`] = ((await browserCpu()) - c0) / out[pass].length;
  }
  return out;
}

async function scrollPass(page, selector, kind) {
  return page.evaluate(async ({ selector, kind }) => {
    const el = document.querySelector(selector);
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
    if (kind === 'wheel') return pass(600, (i) => 99 * (i + 1));
    let seed = 7;
    return pass(200, () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return (seed / 2147483648) * (el.scrollHeight - el.clientHeight);
    });
  }, { selector, kind });
}

// A single jump to rows not yet in the page, to those rows painted: the
// scroll position is set, and the time runs until the window holds no row
// still on its way (two frames after, so it is painted). 30 jumps, each
// waited for.
async function jumpSettle(page, selector) {
  return page.evaluate(async (selector) => {
    const el = document.querySelector(selector);
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    let seed = 11;
    const out = [];
    for (let i = 0; i < 30; i++) {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      await frame();
      const t0 = performance.now();
      el.scrollTop = (seed / 2147483648) * (el.scrollHeight - el.clientHeight);
      await frame();
      while (el.querySelector('tr[data-loading]')) await new Promise((r) => setTimeout(r, 0));
      await frame();
      await frame();
      out.push(performance.now() - t0);
    }
    return out;
  }, selector);
}

async function floorFrames(page) {
  await page.evaluate(() => {
    const host = document.createElement('div');
    host.innerHTML = '<div id=floor-s style="position:fixed;inset:0 0 auto 0;height:700px;overflow:auto;background:#fff;z-index:99999"><div style="height:3300000px;position:relative"><table id=floor-t style="position:absolute;top:0;border-collapse:collapse"></table></div></div>';
    document.body.append(host);
    let h = '';
    for (let r = 0; r < 40; r++) {
      h += '<tr>';
      for (let c = 0; c < 20; c++) h += `<td style="height:33px;padding:0 8px;white-space:nowrap;border:1px solid #ccc">text ${r} ${c}</td>`;
      h += '</tr>';
    }
    document.getElementById('floor-t').innerHTML = h;
    const s = document.getElementById('floor-s');
    s.addEventListener('scroll', () => (document.getElementById('floor-t').style.top = `${s.scrollTop}px`));
  });
  const f = await scrollFrames(page, '#floor-s');
  await page.evaluate(() => document.getElementById('floor-s').parentElement.remove());
  return f;
}

async function oneRun(browser, studioUrl, grid) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  // Marks the moment the answer's text is in the page's hands (the channel
  // reads the text and parses it itself, keeping long integers exact) and
  // keeps that text for the floor's parse. Nothing of the answer is changed.
  await page.addInitScript(() => {
    const read = Response.prototype.text;
    Response.prototype.text = async function () {
      const value = await read.call(this);
      if (this.url.includes('/ipc/bridge.call')) {
        window.__answerAt = performance.now();
        performance.mark('bench:answer-read');
        window.__answerText = value;
      }
      return value;
    };
  });
  await page.goto(studioUrl + '#/sql');
  const editor = page.getByRole('textbox', { name: 'SQL editor' });
  const add = page.getByRole('button', { name: 'New query tab' });
  await add.waitFor();
  if (!(await editor.isVisible())) await add.click();
  await editor.waitFor();
  await page.locator('label.console-field', { hasText: 'Max rows' }).locator('input').fill(String(ROWS));
  await editor.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.insertText(QUERIES[grid]);

  // First paint: from the answer's arrival (the end of its transfer) to two
  // frames after the first row is in the document (the second frame starts
  // after the first one painted). The page reads and parses the text itself
  // in between, so that counts.
  await page.evaluate((selector) => {
    window.__painted = new Promise((done) => {
      const mo = new MutationObserver(() => {
        if (!document.querySelector(selector)) return;
        mo.disconnect();
        const inDom = performance.now();
        performance.mark('bench:rows-in-document');
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            performance.mark('bench:painted');
            done({ inDom, painted: performance.now() });
          }),
        );
      });
      mo.observe(document.body, { childList: true, subtree: true });
    });
  }, '.grid tbody tr[data-pos], .egrid-table tbody tr[aria-rowindex]');
  const trace = process.env.GRID_BENCH_TRACE ? join(process.env.GRID_BENCH_TRACE, `${grid}-${++traceCount}.json`) : null;
  if (trace) {
    mkdirSync(process.env.GRID_BENCH_TRACE, { recursive: true });
    await browser.startTracing(page, {
      path: trace,
      categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink.user_timing', 'v8.execute', 'disabled-by-default-v8.cpu_profiler', 'loading', 'blink'],
    });
  }
  await page.keyboard.press('Control+Enter');
  const first = await page.evaluate(async () => {
    const t = await Promise.race([window.__painted, new Promise((_, fail) => setTimeout(() => fail(new Error('no rows drawn in 120 s')), 120_000))]);
    const entry = performance.getEntriesByType('resource').filter((e) => e.name.includes('/ipc/bridge.call')).pop();
    return { arrived: entry ? entry.responseEnd : NaN, read: window.__answerAt, ...t };
  });
  if (trace) {
    await browser.stopTracing();
    console.log(`trace: ${trace}`);
  }
  // The console swaps in its editable grid once it knows the result can be edited.
  await page.locator(ROW_SELECTOR[grid]).first().waitFor({ timeout: 60_000 });
  await page.locator('.grid-footer, .egrid-foot').filter({ hasText: /100,?000 row/ }).waitFor({ timeout: 60_000 });

  const frames = await scrollFrames(page, SCROLLER[grid]);
  const drawn = await page.locator(ROW_SELECTOR[grid]).count();
  const settle = await jumpSettle(page, SCROLLER[grid]);

  // A sort of 100,000 rows (the read-only grid sorts): click to the painted result.
  let sortNumber = NaN;
  let sortText = NaN;
  let sortNumberFrame = NaN;
  let sortTextFrame = NaN;
  if (grid === 'readonly') {
    const sortTime = (name) =>
      page.evaluate(async (label) => {
        const button = [...document.querySelectorAll('.sort-button')].find((b) => b.textContent?.startsWith(label));
        // The first row's id once it is drawn (a row still on its way from the core reads null).
        const first = () => {
          const tr = document.querySelector('.grid tbody tr[data-pos]');
          return tr && !tr.hasAttribute('data-loading') ? tr.querySelector('td[data-c="0"]')?.textContent : null;
        };
        const before = first();
        // The longest gap between frames while it sorts: what the page froze for.
        let longest = 0;
        let last = performance.now();
        let sorting = true;
        const tick = (now) => {
          longest = Math.max(longest, now - last);
          last = now;
          if (sorting) requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
        const t0 = performance.now();
        button.click();
        // While it sorts the grid says so (and may show the rows unsorted): wait for the order itself.
        const busy = () => document.querySelector('.grid-status')?.textContent === 'Sorting…';
        while (first() === before || first() == null || busy()) await new Promise((r) => setTimeout(r, 1));
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        sorting = false;
        return { ms: performance.now() - t0, longest };
      }, name);
    ({ ms: sortNumber, longest: sortNumberFrame } = await sortTime('temp_c'));
    ({ ms: sortText, longest: sortTextFrame } = await sortTime('sensor'));
  }

  // The floor in the same page, after the grid's own measures.
  const floor = await floorFrames(page);
  // The run may have answered only the first rows (the rest stay in the core):
  // the floor parses the whole answer, asked for again here without a head.
  const sent = await page.evaluate(() => window.__answerText.length);
  const { parse, size } = await page.evaluate(async (sql) => {
    let text = window.__answerText;
    if (text.includes('"rowCount":')) {
      const token = sessionStorage.getItem('kestova.studio.launchToken');
      const r = await fetch('/ipc/bridge.call', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
        body: JSON.stringify({ op: 'sql', args: { sql, format: 'native', maxRows: 100000 } }),
      });
      text = await r.text();
    }
    const t0 = performance.now();
    JSON.parse(text);
    return { parse: performance.now() - t0, size: text.length };
  }, QUERIES[grid]);
  await page.close();
  return { ...first, ...frames, drawn, settle, sortNumber, sortText, sortNumberFrame, sortTextFrame, floorWheel: floor.wheel, floorJump: floor.jump, floorWheelCpu: floor.wheelCpu, floorJumpCpu: floor.jumpCpu, parse, size, sent };
}

let traceCount = 0;
const home = mkdtempSync(join(tmpdir(), 'kestova-bench-'));
const password = 'bench-secret';
const bridge = await start('kestova-devbridge', ['--port', '0'], { KESTOVA_DEVBRIDGE_PASSWORD: password }, /^Kestova dev bridge at http:\/\/127\.0\.0\.1:(\d+) user=(\S+) /);
let studio;
try {
  studio = await start('kestova-studio', ['--serve', '--port', '0'], { HOME: home, XDG_DATA_HOME: join(home, 'data') }, /^Kestova Studio serving at (\S+)$/);
  const url = studio.m[1];
  const token = new URL(url).searchParams.get('token');
  const origin = new URL(url).origin;
  const connect = await fetch(`${origin}/ipc/connections.connect`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify({ host: '127.0.0.1', port: Number(bridge.m[1]), username: bridge.m[2], password, mock: false }),
  });
  if (!(await connect.json()).ok) throw new Error('sign-in to the dev bridge failed');
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-frame-rate-limit', '--disable-gpu-vsync'],
  });
  browserCdp = await browser.newBrowserCDPSession();
  const all = Object.fromEntries(grids.map((g) => [g, []]));
  for (let i = 0; i < runs; i++) {
    // Alternate which grid goes first, so neither always meets a warmer machine.
    const order = i % 2 ? [...grids].reverse() : grids;
    for (const grid of order) {
      const r = await oneRun(browser, url, grid);
      all[grid].push(r);
      console.log(
        `run ${i + 1} ${grid}: answer ${(r.size / 1e6).toFixed(1)} MB (${(r.sent / 1e3).toFixed(0)} kB sent with the run); first paint ${ms(r.painted - r.arrived)} after arrival ` +
          `(text read ${ms(r.read - r.arrived)}, rows in the document ${ms(r.inDom - r.arrived)}; JSON.parse of the text alone ${ms(r.parse)}); ` +
          `wheel frames median ${ms(median(r.wheel))}, p95 ${ms(pct(r.wheel, 0.95))}, worst ${ms(Math.max(...r.wheel))} ` +
          `(floor median ${ms(median(r.floorWheel))}, worst ${ms(Math.max(...r.floorWheel))}); ` +
          `jump frames median ${ms(median(r.jump))}, worst ${ms(Math.max(...r.jump))} (floor ${ms(median(r.floorJump))}); ` +
          `CPU per frame wheel ${ms(r.wheelCpu)} (floor ${ms(r.floorWheelCpu)}), jump ${ms(r.jumpCpu)} (floor ${ms(r.floorJumpCpu)}); ${r.drawn} rows drawn` +
          `; single jump to painted rows median ${ms(median(r.settle))}, worst ${ms(Math.max(...r.settle))}` +
          (grid === 'readonly' ? `; sort number ${ms(r.sortNumber)} (longest frame ${ms(r.sortNumberFrame)}), text ${ms(r.sortText)} (longest frame ${ms(r.sortTextFrame)})` : ''),
      );
    }
  }
  await browser.close();
  for (const grid of grids) {
    const rs = all[grid];
    const m = (f) => median(rs.map(f));
    const wheel = m((r) => median(r.wheel));
    const floorWheel = m((r) => median(r.floorWheel));
    const jump = m((r) => median(r.jump));
    const floorJump = m((r) => median(r.floorJump));
    const paint = m((r) => r.painted - r.arrived);
    const parse = m((r) => r.parse);
    console.log(
      `${grid}, median of ${runs} runs: first paint after arrival ${ms(paint)} (JSON.parse alone ${ms(parse)}, ${ratio(paint, parse)}); ` +
        `wheel frame median ${ms(wheel)} (floor ${ms(floorWheel)}, ${ratio(wheel, floorWheel)}), p95 ${ms(m((r) => pct(r.wheel, 0.95)))}, worst ${ms(m((r) => Math.max(...r.wheel)))} ` +
        `(floor worst ${ms(m((r) => Math.max(...r.floorWheel)))}); jump frame median ${ms(jump)} (floor ${ms(floorJump)}, ${ratio(jump, floorJump)}), worst ${ms(m((r) => Math.max(...r.jump)))}; ` +
        `CPU per frame: wheel ${ms(m((r) => r.wheelCpu))} (floor ${ms(m((r) => r.floorWheelCpu))}, ${ratio(m((r) => r.wheelCpu), m((r) => r.floorWheelCpu))}), ` +
        `jump ${ms(m((r) => r.jumpCpu))} (floor ${ms(m((r) => r.floorJumpCpu))}, ${ratio(m((r) => r.jumpCpu), m((r) => r.floorJumpCpu))})` +
        `; single jump to painted rows ${ms(m((r) => median(r.settle)))} (worst ${ms(m((r) => Math.max(...r.settle)))})` +
        (grid === 'readonly'
          ? `; sort number ${ms(m((r) => r.sortNumber))} (${rs.map((r) => r.sortNumber.toFixed(0)).join(', ')}; longest frame ${ms(m((r) => r.sortNumberFrame))}), ` +
            `text ${ms(m((r) => r.sortText))} (${rs.map((r) => r.sortText.toFixed(0)).join(', ')}; longest frame ${ms(m((r) => r.sortTextFrame))})`
          : ''),
    );
  }
} finally {
  studio?.proc.kill('SIGTERM');
  bridge.proc.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true });
}
