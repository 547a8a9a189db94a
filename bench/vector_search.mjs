// Vector search round trip in Chromium against the dev bridge: from the click
// on "Search" to the result rows painted, for top-K 1000 over 768-dimensional
// vectors (5,000 stored), and the same search with top-K 1 as the floor (the
// fixed cost of the channel, the bridge and the scan, with one row to draw).
//   node bench/vector_search.mjs [build dir] [runs]
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { median, startPeers } from './studio_peers.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(join(root, 'tests/e2e/package.json'))('@playwright/test');
const build = resolve(process.argv[2] ?? join(root, 'build'));
const runs = Number(process.argv[3] ?? 7);
const DIM = 768;
const STORED = 5000;

// A fixed pseudo-random sequence, so every run searches the same data.
let seed = 42;
const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648) * 2 - 1;
const vec = () => Array.from({ length: DIM }, () => Math.round(rand() * 1e6) / 1e6);

const { url, ipc, stop } = await startPeers(build);
let browser;
try {
  await ipc('bridge.call', { op: 'vectorCreate', args: { collection: 'bench', dimension: DIM, metric: 'cosine', quantization: 'none' } });
  for (let i = 0; i < STORED; i += 100) {
    const items = Array.from({ length: 100 }, (_, k) => ({ id: `r${i + k}`, vector: vec(), metadata: { n: i + k } }));
    const r = await ipc('bridge.call', { op: 'vectorImport', args: { collection: 'bench', items } });
    if (r.imported !== 100) throw new Error(`seed: ${JSON.stringify(r).slice(0, 200)}`);
  }
  const query = JSON.stringify(vec());

  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(`${url.href.split('#')[0]}#/vector/bench`);
  await page.getByLabel('Collection details').getByText('768').waitFor();
  await page.getByRole('textbox', { name: 'Query vector', exact: true }).fill(query);

  // Click → the table holds k rows and a frame has been painted after that.
  // Runs alternate between k = 1 and k = 1000, so the row count tells the new answer apart.
  const once = async (k) => {
    await page.getByRole('textbox', { name: 'Top-K', exact: true }).fill(String(k));
    const button = page.getByRole('button', { name: 'Search', exact: true });
    await button.waitFor();
    await page.waitForFunction(() => !document.querySelector('.vector-search button.primary')?.disabled);
    return page.evaluate(
      (k) =>
        new Promise((done) => {
          const button = document.querySelector('.vector-search button.primary');
          const t0 = performance.now();
          const check = () => {
            const rows = document.querySelectorAll('table[aria-label="Search results"] tbody tr').length;
            const searching = document.querySelector('[aria-label="Searching"]');
            if (rows === k && !searching) requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
            else requestAnimationFrame(check);
          };
          button.click();
          requestAnimationFrame(check);
        }),
      k,
    );
  };
  const floor = [];
  const full = [];
  await once(1);
  await once(1000); // warm both paths
  for (let i = 0; i < runs; i++) {
    floor.push(await once(1));
    full.push(await once(1000));
  }
  const f = median(floor);
  const t = median(full);
  console.log(`vector search round trip, ${STORED} stored × ${DIM} dims, median of ${runs} interleaved runs`);
  console.log(`  top-K 1    (floor): ${f.toFixed(1)} ms   [${floor.map((x) => x.toFixed(0)).join(', ')}]`);
  console.log(`  top-K 1000        : ${t.toFixed(1)} ms   [${full.map((x) => x.toFixed(0)).join(', ')}]`);
  console.log(`  ratio top-K 1000 / floor: ${(t / f).toFixed(2)}`);
} finally {
  await browser?.close();
  stop();
}
