// The SQL console reaches the bottom of the page area, and a long result fills
// the output pane below the editor: its grid scrolls inside the pane, the pane
// itself does not scroll, and no strip is left under the console. Both grids:
// the read-only one (a query the console cannot edit in place) and the
// editable one (the plain SELECT of one table).
import { expect, test, type Page } from '@playwright/test';
import { fillEditor, openSqlConsole, startStudioOnDevBridge, type StudioOnDevBridge } from './harness';

let live: StudioOnDevBridge;

test.beforeAll(async () => {
  live = await startStudioOnDevBridge();
});
test.afterAll(() => live.stop());

async function run(page: Page, sql: string): Promise<void> {
  await openSqlConsole(page, live.studio.url);
  await page.locator('label.console-field', { hasText: 'Max rows' }).locator('input').fill('5000');
  await fillEditor(page, sql);
  await page.keyboard.press('Control+Enter');
}

const box = (page: Page, selector: string) => page.locator(selector).first().evaluate((el) => {
  const r = el.getBoundingClientRect();
  return { top: r.top, bottom: r.bottom, height: r.height, scrolls: el.scrollHeight > el.clientHeight + 1 };
});

for (const [kind, sql, footer, scroller] of [
  ['read-only', 'WITH r AS (SELECT * FROM sensor_readings) SELECT * FROM r', '.grid-footer', '.grid-scroll'],
  ['editable', 'SELECT * FROM sensor_readings', '.egrid-foot', '.egrid-scroll'],
] as const) {
  test(`1440×900: the ${kind} grid of a long result fills the output pane`, async ({ page }) => {
    await page.setViewportSize({ width: 1440, height: 900 });
    await run(page, sql);
    await expect(page.locator(footer)).toContainText(/5,?000 row/, { timeout: 60_000 });
    const area = await box(page, '.page-area');
    const consoleBox = await box(page, '.sql-console');
    const pane = await box(page, '.console-output-body');
    const grid = await box(page, scroller);
    // No strip under the console beyond the page area's own padding.
    expect(area.bottom - consoleBox.bottom).toBeLessThanOrEqual(12);
    // The grid scrolls inside the pane, which shows all of it.
    expect(pane.scrolls).toBe(false);
    expect(grid.bottom).toBeLessThanOrEqual(pane.bottom + 1);
    // What the pane leaves beside the grid's own bars goes to the rows: well over five of them.
    expect(grid.height).toBeGreaterThanOrEqual(pane.height - 130);
    expect(grid.height).toBeGreaterThan(6 * 33);
  });
}
