// The result view on the SQL page: a query against the real mock, a JSON
// reply, a lost bridge, and the rows grid worked through by mouse and keyboard
// on rows the dev bridge's SQL engine makes; cache values and TOON on the
// pages that show them.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Page } from '@playwright/test';
import {
  connectDevBridge, fillEditor, ipc, openSqlConsole, removeHome, startDevBridge, startStudio, startStudioOnMock, startStudioOnDevBridge,
  type Studio, type StudioOnDevBridge,
} from './harness';

let studio: Studio;

test.beforeAll(async () => {
  studio = await startStudioOnMock();
});
test.afterAll(async () => {
  await studio.stop();
  removeHome(studio.home);
});

const openSql = (page: Page, url = studio.url) => openSqlConsole(page, url);

async function runSql(page: Page, sql: string): Promise<void> {
  await fillEditor(page, sql);
  await page.keyboard.press('Control+Enter');
}

const grid = (page: Page) => page.getByRole('grid', { name: 'Result rows' });
const bodyRows = (page: Page) => grid(page).locator('tbody tr[data-pos]');
const cellAt = (page: Page, pos: number, col: number) => grid(page).locator(`tr[data-pos="${pos}"] td[data-c="${col}"]`);
const outputPanel = (page: Page, name: 'Results' | 'Messages') => page.getByRole('tabpanel', { name });
// A result the console can edit by primary key shows as a plain table instead of the read-only grid.
const editableTable = (page: Page) => outputPanel(page, 'Results').getByRole('table');
const failure = (page: Page) => outputPanel(page, 'Messages').getByRole('alert');

test('a query against the mock shows its rows, and a statement its JSON answer', async ({ page, context }) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await openSql(page);
  await runSql(page, 'SELECT * FROM users');
  const table = editableTable(page);
  await expect(table.locator('thead th')).toHaveText([/^id/, /^name/, 'Row actions']);
  await expect(table.locator('tbody tr[aria-rowindex="2"] td').nth(1)).toHaveText('Mira');
  await expect(table.locator('tbody tr[aria-rowindex="2"] td').first()).toHaveClass(/mono/);
  await expect(outputPanel(page, 'Results').locator('.egrid-foot')).toContainText('1 row(s)');
  await expect(page.locator('.diagnostics-line')).toContainText('route:');

  // A statement answers {rows_affected}: the JSON view with its copy bar.
  await expect(page.getByRole('toolbar', { name: 'Query actions' }).getByRole('button', { name: 'Run', exact: true })).toBeEnabled();
  await runSql(page, "UPDATE users SET name = 'x' WHERE id = 1");
  // A bounded UPDATE still passes the write guard first: one click, no typed word.
  await page.getByRole('dialog', { name: 'Confirm this statement' }).getByRole('button', { name: 'Run it' }).click();
  const json = page.locator('.result-text pre');
  await expect(json).toHaveText(/"rows_affected": 1/);
  await expect(table).toHaveCount(0);
  await expect(grid(page)).toHaveCount(0);
  await page.getByRole('button', { name: 'Copy', exact: true }).click();
  await expect(page.locator('.copy-status')).toHaveText('Copied');
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('{\n  "rows_affected": 1\n}');
});

test('a bridge that stops answering shows the error, ready to run again', async ({ page }) => {
  const own = await startStudio();
  const bridge = await startDevBridge(['--password', 'e2e-secret']);
  try {
    await connectDevBridge(own, bridge);
    await openSql(page, own.url);
    await runSql(page, 'SELECT * FROM users');
    await expect(outputPanel(page, 'Results').locator('tbody td').filter({ hasText: /\S/ }).first()).toBeVisible();
    await bridge.stop();
    await runSql(page, 'SELECT 1');
    // The console's retry is running again: the failure is told in Messages and Run stays available.
    await expect(page.getByRole('tab', { name: 'Messages' })).toHaveAttribute('aria-selected', 'true');
    await expect(failure(page)).toHaveText(/^Error: \S/);
    await expect(page.getByRole('toolbar', { name: 'Query actions' }).getByRole('button', { name: 'Run', exact: true })).toBeEnabled();
    await page.getByRole('tab', { name: 'Results' }).click();
    await expect(outputPanel(page, 'Results').locator('tbody td')).toHaveCount(0);
  } finally {
    await bridge.stop();
    await own.stop();
    removeHome(own.home);
  }
});

// The grid's multi-row behaviour on rows the dev bridge's SQL engine makes:
// user_id, a name, a score with blanks, a status and a JSON payload now and then.
const generated = (n: number) =>
  `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${n - 1}) ` +
  "SELECT i + 1 AS user_id, 'name ' || char(97 + i * 7 % 26) || i AS name, " +
  "CASE WHEN i % 10 = 3 THEN '' ELSE i * 37 % 101 END AS score, " +
  "CASE i % 4 WHEN 0 THEN 'active' WHEN 1 THEN 'inactive' WHEN 2 THEN 'pending' ELSE 'other' END AS status, " +
  "CASE WHEN i % 50 = 0 THEN json_object('row', i, 'tags', json_array('a', 'b')) ELSE 'note ' || i END AS payload FROM n";

test.describe('on the dev bridge', () => {
  let live: StudioOnDevBridge;
  test.beforeAll(async () => {
    live = await startStudioOnDevBridge();
  });
  test.afterAll(() => live.stop());

  test('the grid sorts, selects, windows long results and moves by keyboard', async ({ page, context }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await openSql(page, live.studio.url);
    await runSql(page, generated(300));
    await expect(grid(page)).toHaveAttribute('aria-rowcount', '301');
    await expect(page.locator('.grid-footer')).toHaveText('300 rows');
    // Only the window is drawn.
    expect(await bodyRows(page).count()).toBeLessThan(80);
    await expect(page.locator('.diagnostics-line')).toHaveText(/module: sql\s*route: \/sql\/query\s*cache: disabled\s*\d+ ms/);

    // Sort: numeric, empty cells last, then descending, then unsorted.
    const score = page.getByRole('button', { name: 'score', exact: true });
    await score.click();
    await expect(grid(page).getByRole('columnheader', { name: /score/ })).toHaveAttribute('aria-sort', 'ascending');
    await expect(cellAt(page, 0, 2)).toHaveText('0');
    await expect(cellAt(page, 1, 2)).toHaveText('0');
    await expect(cellAt(page, 2, 2)).toHaveText('0'); // three rows score 0
    await expect(cellAt(page, 3, 2)).toHaveText('1');
    await score.click();
    await expect(cellAt(page, 0, 2)).toHaveText('100');
    await grid(page).focus();
    await page.keyboard.press('Control+End');
    await expect(cellAt(page, 299, 4)).toBeVisible();
    await expect(cellAt(page, 299, 2)).toHaveText('');
    await score.click();
    await expect(grid(page).getByRole('columnheader', { name: /score/ })).toHaveAttribute('aria-sort', 'none');

    // Keyboard movement: the active cell follows the arrows and stays in view.
    await grid(page).focus();
    await page.keyboard.press('Control+Home');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowRight');
    const activeId = async () => (await grid(page).getAttribute('aria-activedescendant')) ?? '';
    expect(await activeId()).toMatch(/-r2-c1$/);
    await expect(cellAt(page, 2, 1)).toHaveClass(/active/);
    await page.keyboard.press('End');
    expect(await activeId()).toMatch(/-r2-c4$/);
    for (let i = 0; i < 4; i++) await page.keyboard.press('PageDown');
    await expect(page.locator(`#${await activeId()}`)).toBeInViewport();
    await page.keyboard.press('Control+Home');
    await page.keyboard.press('Space');
    await expect(page.locator('.grid-footer')).toHaveText('300 rows · 1 selected');

    // Selection by checkbox; the copy buttons count it; a new sort clears it.
    await page.getByRole('checkbox', { name: 'Select row 3', exact: true }).click();
    await expect(page.locator('.grid-footer')).toHaveText('300 rows · 2 selected');
    await expect(page.getByRole('button', { name: 'Copy CSV (2)' })).toBeVisible();
    await page.getByRole('button', { name: 'Copy CSV (2)' }).click();
    await expect(page.locator('.grid-status')).toHaveText('Copied CSV (2 selected rows)');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(
      'user_id,name,score,status,payload\r\n1,name a0,0,active,"{""row"":0,""tags"":[""a"",""b""]}"\r\n3,name o2,74,pending,note 2',
    );
    const all = page.getByRole('checkbox', { name: 'Select all rows' });
    expect(await all.evaluate((el: HTMLInputElement) => el.indeterminate)).toBe(true);
    await all.click();
    await expect(page.locator('.grid-footer')).toHaveText('300 rows · 300 selected');
    await expect(all).toBeChecked();
    await all.click();
    await expect(page.locator('.grid-footer')).toHaveText('300 rows');
    await page.getByRole('checkbox', { name: 'Select row 1', exact: true }).click();
    await page.getByRole('button', { name: 'Clear selection' }).click();
    await expect(page.locator('.grid-footer')).toHaveText('300 rows');
    await page.getByRole('checkbox', { name: 'Select row 1', exact: true }).click();
    await score.click();
    await expect(page.locator('.grid-footer')).toHaveText('300 rows');
    await score.click();
    await score.click();

    // The inspector opens from a JSON cell and gives the focus back.
    await cellAt(page, 0, 4).getByTitle('Inspect full value').click();
    const inspector = page.getByRole('dialog', { name: 'Cell — payload' });
    await expect(inspector).toBeVisible();
    await expect(inspector.locator('.badge')).toHaveText('JSON');
    await expect(inspector.locator('pre')).toHaveText(JSON.stringify({ row: 0, tags: ['a', 'b'] }, null, 2));
    await page.keyboard.press('Escape');
    await expect(inspector).toBeHidden();
    await expect(grid(page)).toBeFocused();

    // Enter opens it for the active cell; the context menu copies and inspects.
    await page.keyboard.press('Enter');
    await expect(page.getByRole('dialog', { name: 'Cell — payload' })).toBeVisible();
    await page.getByRole('button', { name: 'Close cell inspector' }).click();
    await cellAt(page, 1, 1).click({ button: 'right' });
    const menu = page.getByRole('menu', { name: 'Cell actions' });
    await expect(menu).toBeVisible();
    await expect(menu.getByRole('menuitem', { name: 'Copy value' })).toBeFocused();
    await page.keyboard.press('ArrowDown');
    await expect(menu.getByRole('menuitem', { name: 'Inspect' })).toBeFocused();
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    await expect(menu).toBeHidden();
    await expect(page.locator('.grid-status')).toHaveText('Copied cell');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('name h1');
    await cellAt(page, 1, 1).click({ button: 'right' });
    await page.keyboard.press('Escape');
    await expect(menu).toBeHidden();

    // Scrolled far down, the window follows: rows near the end are drawn, the first ones are not.
    await page.locator('.grid-scroll').evaluate((el) => (el.scrollTop = el.scrollHeight));
    await expect(cellAt(page, 299, 0)).toHaveText('300');
    await expect(cellAt(page, 0, 0)).toHaveCount(0);
    expect(await bodyRows(page).count()).toBeLessThan(80);
  });

  test('columns hide, pin, reorder and keep their layout for the same names', async ({ page }) => {
    await openSql(page, live.studio.url);
    await runSql(page, generated(5));
    const headers = grid(page).locator('thead th');
    await expect(headers).toHaveText(['', 'user_id', 'name', 'score', 'status', 'payload']);

    await page.getByRole('button', { name: 'Columns' }).click();
    const panel = page.getByRole('dialog', { name: 'Show or hide columns' });
    for (const name of ['user_id', 'name', 'score', 'status']) await panel.getByRole('checkbox', { name }).uncheck();
    await expect(panel.getByRole('checkbox', { name: 'payload' })).toBeDisabled();
    await panel.getByRole('button', { name: 'Show all' }).click();
    await panel.getByRole('checkbox', { name: 'name' }).uncheck();
    await panel.getByRole('button', { name: 'Pin status' }).click();
    await expect(panel.getByRole('button', { name: 'Unpin status' })).toHaveAttribute('title', 'Unpin (unfreeze) this column');
    await page.keyboard.press('Escape');
    await expect(page.getByRole('button', { name: 'Columns (1 hidden)' })).toBeVisible();
    await expect(headers).toHaveText(['', 'status', 'user_id', 'score', 'payload']);
    await expect(grid(page).locator('thead th.pinned')).toHaveCSS('left', '36px');

    // Ctrl+Shift+→ on a focused header swaps it with its displayed neighbour.
    await page.getByRole('button', { name: 'user_id', exact: true }).focus();
    await page.keyboard.press('Control+Shift+ArrowRight');
    await expect(headers).toHaveText(['', 'status', 'score', 'user_id', 'payload']);
    await expect(page.getByRole('button', { name: 'user_id', exact: true })).toBeFocused();

    // Drag payload onto score.
    await page.getByRole('button', { name: 'payload', exact: true }).dragTo(page.getByRole('button', { name: 'score', exact: true }));
    await expect(headers).toHaveText(['', 'status', 'payload', 'score', 'user_id']);

    // Dragging the resizer widens from the rendered width; double-click forgets it.
    const resizer = page.getByRole('separator', { name: 'Resize score' });
    const before = (await grid(page).getByRole('columnheader', { name: /score/ }).boundingBox())!.width;
    const box = (await resizer.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 100, box.y + box.height / 2, { steps: 5 });
    await page.mouse.up();
    await expect.poll(async () => Math.abs(Number(await resizer.getAttribute('aria-valuenow')) - (before + 100))).toBeLessThanOrEqual(1);
    await expect(grid(page)).toHaveClass(/grid-fixed/);
    await resizer.dblclick();
    await expect(resizer).not.toHaveAttribute('aria-valuenow', /./);
    await expect(grid(page)).not.toHaveClass(/grid-fixed/);

    // Keyboard resize: End is the maximum, each arrow 16 px.
    await resizer.focus();
    await page.keyboard.press('End');
    await expect(resizer).toHaveAttribute('aria-valuenow', '960');
    await page.keyboard.press('ArrowLeft');
    await expect(resizer).toHaveAttribute('aria-valuenow', '944');

    // The same column names keep the layout (other rows: 7 of them); other names start afresh.
    await runSql(page, generated(7));
    await expect(page.locator('.grid-footer')).toHaveText('7 rows');
    await expect(headers).toHaveText(['', 'status', 'payload', 'score', 'user_id']);
    await expect(page.getByRole('button', { name: 'Columns (1 hidden)' })).toBeVisible();
    await runSql(page, "SELECT 1 AS id, 'Mira' AS name");
    await expect(headers).toHaveText(['', 'id', 'name']);
    await expect(page.getByRole('button', { name: 'Columns', exact: true })).toBeVisible();
  });

  test('a failed statement with its diagnostics, a capped answer and TOON text', async ({ page }) => {
    await openSql(page, live.studio.url);
    await runSql(page, 'SELEC 1');
    await expect(failure(page)).toHaveText(/^Error: .*syntax error/);
    await page.getByRole('tab', { name: 'Results' }).click();
    // A failed reply is shown as its JSON, with its diagnostics line.
    await expect(page.locator('.json-view')).toContainText('"status": "error"');
    await expect(page.locator('.json-view')).toContainText('"code": "sql.error"');
    await expect(page.locator('.diagnostics-line')).toHaveText(/module: sql\s*route: \/sql\/query\s*cache: disabled\s*\d+ ms/);

    // Max rows 1 over three rows: the notice names the cap.
    const maxRows = page.locator('label.console-field', { hasText: 'Max rows' }).locator('input');
    await maxRows.fill('1');
    await runSql(page, generated(3));
    await expect(page.getByLabel('Result truncation notice')).toHaveText('⚠ Showing 1 row (capped at 1) — more rows were not returned.');
    await expect(page.locator('.grid-footer')).toHaveText('1 row');
    await maxRows.fill('');

    // TOON as the engine wrote it, unchanged, with its copy bar.
    await page.locator('label.console-field', { hasText: 'Format' }).locator('select').selectOption('toon');
    await runSql(page, "SELECT 1 AS id, 'Mira' AS name UNION ALL SELECT 2, 'Kai'");
    await expect(page.locator('.result-text pre')).toHaveText('rows[2]{id,name}\n1,Mira\n2,Kai');
    await expect(page.getByRole('button', { name: 'Download', exact: true })).toBeVisible();
  });
});

test('a cache value, a missing one, and the schema as TOON on their own pages', async ({ page, context }) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  // The Cache page reads one key of the mock's; a key without a value reads "(nil)".
  const seeded = (await ipc(studio, 'bridge.call', { op: 'cacheImport', args: { namespace: 'rv', entries: [{ key: 'greeting', value: 'hello\nworld' }] } })) as { ok: boolean };
  expect(seeded.ok).toBe(true);
  await page.goto(studio.url + '#/cache');
  const field = (name: string) => page.getByRole('textbox', { name, exact: true });
  const viewer = page.locator('.cache-page .bottom-viewer-body');
  const get = page.getByRole('toolbar', { name: 'Entry actions' }).getByRole('button', { name: 'Get', exact: true });
  await field('Namespace').fill('rv');
  await field('Key').fill('greeting');
  await get.click();
  await expect(viewer.locator('.result-text pre')).toHaveText('hello\nworld');
  await viewer.getByRole('button', { name: 'Copy', exact: true }).click();
  await expect(viewer.locator('.copy-status')).toHaveText('Copied');
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('hello\nworld');
  await field('Key').fill('nothing-here');
  await get.click();
  await expect(viewer.getByText('(nil)', { exact: true })).toBeVisible();
  await expect(viewer.locator('.result-text')).toHaveCount(0);

  // The Schema page shows the catalogue's TOON exactly as the core answered it.
  const answer = (await ipc(studio, 'bridge.call', { op: 'llmSchema', args: { format: 'toon' } })) as { result: { kind: string; toon: string } };
  expect(answer.result.kind).toBe('toon');
  await page.goto(studio.url + '#/schema');
  await expect(page.locator('.schema-page .result-text pre')).toHaveText(answer.result.toon);
  await expect(page.locator('.schema-page').getByRole('button', { name: 'Download', exact: true })).toBeVisible();
});

// Screens to look at: every state at both sizes in both themes. The page's
// area must never scroll sideways; wide results scroll inside the grid. The
// states come from the dev bridge's SQL engine: a slow answer, a big one, and
// the bridge gone.
test.describe('screens', () => {
  const dir = join(process.cwd(), 'test-results', 'resultview-screens');
  test.beforeAll(() => mkdirSync(dir, { recursive: true }));
  const big =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) " +
    "SELECT i AS user_id, 'name ' || i AS name, i % 101 AS score, 'a rather long note to widen the row ' || i AS note FROM n";
  for (const theme of ['light', 'dark'] as const) {
    for (const [w, h] of [[1024, 640], [1440, 900]] as const) {
      test(`${theme} ${w}×${h}`, async ({ page }) => {
        const own = await startStudio();
        const bridge = await startDevBridge(['--password', 'e2e-secret'], { latencyMs: 800 });
        try {
          await connectDevBridge(own, bridge);
          await ipc(own, 'store.set', { key: 'kestova.studio.theme', value: theme });
          await page.setViewportSize({ width: w, height: h });
          await openSql(page, own.url);
          await expect(page.locator('html')).toHaveAttribute('data-theme', theme);
          const shot = async (name: string) => {
            const area = page.locator('.page-area');
            expect(await area.evaluate((el) => el.scrollWidth <= el.clientWidth)).toBe(true);
            await page.screenshot({ path: join(dir, `${name}-${theme}-${w}x${h}.png`) });
          };
          await fillEditor(page, '');
          await shot('empty');

          await runSql(page, big);
          await expect(page.getByRole('timer', { name: 'Elapsed' })).toBeVisible();
          await expect(page.getByRole('button', { name: 'Running…' })).toBeDisabled();
          await shot('loading');
          await expect(page.locator('.grid-footer')).toHaveText('5,000 rows', { timeout: 20_000 });
          await shot('big');

          await bridge.stop();
          await runSql(page, 'SELECT 1');
          await expect(failure(page)).toHaveText(/^Error: \S/, { timeout: 20_000 });
          await shot('error');
        } finally {
          await bridge.stop();
          await own.stop();
          removeHome(own.home);
        }
      });
    }
  }
});
