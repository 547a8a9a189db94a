// A result of 100,000 rows stays in the core: the console shows its first rows
// at once and the grid reads the rest a window at a time as it scrolls, in
// payload order or in a sort over every row. The rows are the dev bridge's
// demo table sensor_readings (id n, 'sensor-' || n % 250 as three digits,
// battery 100 - n % 100), from its real SQL engine.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Page, type Route } from '@playwright/test';
import { fillEditor, ipc, openSqlConsole, startStudioOnDevBridge, type StudioOnDevBridge } from './harness';

let live: StudioOnDevBridge;

test.beforeAll(async () => {
  live = await startStudioOnDevBridge();
});
test.afterAll(() => live.stop());

const openSql = (page: Page) => openSqlConsole(page, live.studio.url);

async function runAll(page: Page, sql: string, maxRows: string): Promise<void> {
  await page.locator('label.console-field', { hasText: 'Max rows' }).locator('input').fill(maxRows);
  await fillEditor(page, sql);
  await page.keyboard.press('Control+Enter');
}

const grid = (page: Page) => page.getByRole('grid', { name: 'Result rows' });
const cellAt = (page: Page, pos: number, col: number) => grid(page).locator(`tr[data-pos="${pos}"]:not([data-loading]) td[data-c="${col}"]`);
const scrollTo = (page: Page, selector: string, row: number | 'end') =>
  page.locator(selector).evaluate((el, r) => (el.scrollTop = r === 'end' ? el.scrollHeight : r * 33), row);

const ID = 0;
const SENSOR = 1;
const RECORDED = 2;
const STATUS = 3;
const BATTERY = 10;

test('100,000 rows: the end of the result, and a sort over every row while scrolling', async ({ page }) => {
  test.setTimeout(180_000);
  await openSql(page);
  // A common table expression: the read-only grid (the console offers no in-place editing for it).
  await runAll(page, 'WITH r AS (SELECT * FROM sensor_readings) SELECT * FROM r', '100000');
  await expect(page.locator('.grid-footer')).toHaveText('100,000 rows', { timeout: 90_000 });
  await expect(grid(page)).toHaveAttribute('aria-rowcount', '100001');
  await expect(page.getByRole('status', { name: 'Query status' })).toContainText('Total rows: 100,000');
  await expect(cellAt(page, 0, ID)).toHaveText('1');

  // The last row, read from the core when the grid gets there.
  await scrollTo(page, '.grid-scroll', 'end');
  await expect(cellAt(page, 99_999, ID)).toHaveText('100000');
  await expect(cellAt(page, 99_999, SENSOR)).toHaveText('sensor-000');
  await expect(cellAt(page, 99_999, RECORDED)).toHaveText('2024-03-10 10:40:00');
  await expect(cellAt(page, 99_999, STATUS)).toHaveText('ok');
  expect(await grid(page).locator('tbody tr[data-pos]').count()).toBeLessThan(80);

  // Battery ascending over all 100,000 rows: each value 1…100 holds 1,000 rows,
  // ties in payload order (battery 1 first at n = 99, battery 51 first at n = 49).
  await scrollTo(page, '.grid-scroll', 0);
  const battery = page.getByRole('button', { name: 'battery', exact: true });
  await battery.click();
  await expect(grid(page).getByRole('columnheader', { name: /battery/ })).toHaveAttribute('aria-sort', 'ascending');
  await expect(cellAt(page, 0, ID)).toHaveText('99', { timeout: 30_000 });
  await expect(cellAt(page, 0, BATTERY)).toHaveText('1');
  await scrollTo(page, '.grid-scroll', 50_000);
  await expect(cellAt(page, 50_000, ID)).toHaveText('49');
  await expect(cellAt(page, 50_000, BATTERY)).toHaveText('51');
  await expect(cellAt(page, 50_001, ID)).toHaveText('149');
  await scrollTo(page, '.grid-scroll', 'end');
  await expect(cellAt(page, 99_999, ID)).toHaveText('100000');
  await expect(cellAt(page, 99_999, BATTERY)).toHaveText('100');
  // Descending: battery 100 first (n = 100), battery 1 last (n = 99,999).
  await battery.click();
  await expect(cellAt(page, 99_999, ID)).toHaveText('99999', { timeout: 30_000 });
  await scrollTo(page, '.grid-scroll', 0);
  await expect(cellAt(page, 0, ID)).toHaveText('100');

  // The plain SELECT of one table: the console's editable grid reads its rows the same way.
  await runAll(page, 'SELECT * FROM sensor_readings', '100000');
  const table = page.locator('.egrid-table');
  await expect(page.locator('.egrid-foot')).toContainText('100000 row(s)', { timeout: 90_000 });
  await expect(table).toHaveAttribute('aria-rowcount', '100001');
  await scrollTo(page, '.egrid-scroll', 'end');
  const last = table.locator('tbody tr[aria-rowindex="100001"]:not([data-loading]) td');
  await expect(last.nth(ID)).toHaveText('100000');
  await expect(last.nth(SENSOR)).toHaveText('sensor-000');
});

test('a new run in the tab lets the core forget the rows of the one before', async ({ page }) => {
  await openSql(page);
  await runAll(page, 'SELECT * FROM sensor_readings', '2000');
  await expect(page.locator('.egrid-foot')).toContainText('2000 row(s)', { timeout: 60_000 });
  // A second run in the same tab replaces the first: the core keeps only what the page shows.
  const kept = page.waitForRequest((r) => r.url().includes('/ipc/results.free'));
  await runAll(page, 'WITH r AS (SELECT * FROM sensor_readings) SELECT * FROM r', '2000');
  await kept;
  await expect(page.locator('.grid-footer')).toHaveText('2,000 rows', { timeout: 60_000 });
  await expect(cellAt(page, 0, ID)).toHaveText('1');
  await scrollTo(page, '.grid-scroll', 'end');
  await expect(cellAt(page, 1_999, ID)).toHaveText('2000');
});

test('a script of more big SELECTs than it shows at once: every step keeps its rows', async ({ page }) => {
  test.setTimeout(120_000);
  await openSql(page);
  // Twelve steps of 2,000 rows each, every one past the rows a run answers at once.
  const steps = Array.from({ length: 12 }, (_, i) => `WITH r AS (SELECT * FROM sensor_readings WHERE id > ${i}) SELECT * FROM r;`);
  await page.locator('label.console-field', { hasText: 'Max rows' }).locator('input').fill('2000');
  await fillEditor(page, steps.join('\n'));
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  const pick = page.getByLabel('Result of statement');
  await expect(pick.locator('option')).toHaveCount(12, { timeout: 90_000 });
  // The first step, read to its end long after eleven more were kept.
  await pick.selectOption({ index: 0 });
  await expect(page.locator('.grid-footer')).toHaveText('2,000 rows');
  await scrollTo(page, '.grid-scroll', 'end');
  await expect(cellAt(page, 1_999, ID)).toHaveText('2000');
  await pick.selectOption({ index: 11 });
  await scrollTo(page, '.grid-scroll', 'end');
  await expect(cellAt(page, 1_999, ID)).toHaveText('2011');
  await expect(page.getByText('Rows could not be read')).toHaveCount(0);
});

// Screens to look at: rows still on their way (their requests held back until
// the picture is taken, then answered by the core) and the same rows arrived.
test.describe('screens', () => {
  const dir = join(process.cwd(), 'test-results', 'gridwindow-screens');
  test.beforeAll(() => mkdirSync(dir, { recursive: true }));
  for (const theme of ['light', 'dark'] as const) {
    for (const [w, h] of [[1024, 640], [1440, 900]] as const) {
      test(`${theme} ${w}×${h}`, async ({ page }) => {
        await ipc(live.studio, 'store.set', { key: 'kestova.studio.theme', value: theme });
        await page.setViewportSize({ width: w, height: h });
        await openSql(page);
        await expect(page.locator('html')).toHaveAttribute('data-theme', theme);
        await runAll(page, 'WITH r AS (SELECT * FROM sensor_readings) SELECT * FROM r', '20000');
        await expect(page.locator('.grid-footer')).toHaveText('20,000 rows', { timeout: 60_000 });
        const held: Route[] = [];
        await page.route('**/ipc/results.rows', (route) => void held.push(route), { times: 1000 });
        await grid(page).scrollIntoViewIfNeeded();
        await scrollTo(page, '.grid-scroll', 10_000);
        await expect(grid(page).locator('tr[data-loading]').first()).toBeVisible();
        expect(await page.locator('.page-area').evaluate((el) => el.scrollWidth <= el.clientWidth)).toBe(true);
        await page.screenshot({ path: join(dir, `rows-loading-${theme}-${w}x${h}.png`) });
        const release = held.splice(0);
        await page.unroute('**/ipc/results.rows');
        for (const r of release) await r.continue().catch(() => {}); // the core answers them now
        await expect(cellAt(page, 10_000, ID)).toHaveText('10001');
        await expect(grid(page).locator('tr[data-loading]')).toHaveCount(0);
        await page.screenshot({ path: join(dir, `rows-arrived-${theme}-${w}x${h}.png`) });
      });
    }
  }
});
