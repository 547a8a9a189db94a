// The write guard and row editing, worked through as a user does: the SQL
// page's run through the guard, the typed confirmation, and the editable grid.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { expect, test, type Page } from '@playwright/test';
import { connectDevBridge, BIN, ipc, removeHome, startDevBridge, startStudio, startStudioOnMock, type DevBridge, type Studio } from './harness';

const SHOTS = process.env.WRITEGUARD_SHOTS;

async function openSql(page: Page, studio: Studio): Promise<void> {
  await page.goto(studio.url + '#/sql');
  await page.getByRole('button', { name: 'New query tab' }).click();
  await expect(page.getByRole('textbox', { name: 'SQL editor' })).toBeVisible();
}

async function runSql(page: Page, sql: string): Promise<void> {
  await page.getByRole('textbox', { name: 'SQL editor' }).fill(sql);
  await page.getByRole('toolbar', { name: 'Query actions' }).getByRole('button', { name: 'Run', exact: true }).click();
}

async function shoot(page: Page, name: string): Promise<void> {
  if (!SHOTS) return;
  for (const [w, h] of [[1024, 640], [1440, 900]] as const) {
    for (const theme of ['light', 'dark']) {
      await page.setViewportSize({ width: w, height: h });
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await page.screenshot({ path: join(SHOTS, `${name}-${w}x${h}-${theme}.png`) });
    }
  }
}

async function connectBridge(studio: Studio, bridge: DevBridge, extra: Record<string, unknown>): Promise<void> {
  await connectDevBridge(studio, bridge, extra);
}

/** Whether this dev bridge runs SQL on a real engine (it then takes --sql-db). */
function bridgeHasSqlEngine(): boolean {
  try {
    return execFileSync(BIN('kestova-devbridge'), ['--help'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).includes('--sql-db');
  } catch (e) {
    const out = e as { stdout?: string; stderr?: string };
    return `${out.stdout ?? ''}${out.stderr ?? ''}`.includes('--sql-db');
  }
}

test.describe('with the mock', () => {
  let studio: Studio;
  test.beforeAll(async () => {
    studio = await startStudioOnMock();
  });
  test.afterAll(async () => {
    await studio.stop();
    removeHome(studio.home);
  });

  test('a single-table SELECT gets row actions by key: refused and accepted inserts, delete after confirmation', async ({ page }) => {
    await openSql(page, studio);
    await runSql(page, 'SELECT id, name FROM users');
    const grid = page.getByRole('table');
    await expect(grid.getByRole('columnheader', { name: /id.*PK/ })).toBeVisible();
    await expect(grid.getByRole('cell', { name: '1', exact: true })).toHaveAttribute('title', 'Primary key — not editable (it addresses the row for UPDATEs)');
    // The mock's schema knows only users.id, so the name column is not editable.
    await expect(grid.getByRole('cell', { name: 'Mira' })).toHaveAttribute('title', 'Not editable — this column is not part of the table schema');
    await grid.getByRole('cell', { name: 'Mira' }).dblclick();
    await expect(page.getByRole('textbox', { name: /^New value for/ })).toHaveCount(0);
    await expect(page.getByText('1 row(s)')).toBeVisible();
    await expect(page.getByText(/^Double-click a cell to edit/)).toBeVisible();

    // An insert without its key, or with a key that is no INT, sends nothing and says why.
    await page.getByRole('button', { name: 'Add row' }).click();
    const key = page.getByRole('textbox', { name: 'id for the new row' });
    await expect(key).toBeFocused();
    await expect(key).toHaveAttribute('placeholder', 'INT (required)');
    await key.press('Enter');
    await expect(page.getByRole('alert')).toHaveText("primary key 'id' needs a value — the schema does not mark it auto-generated or nullable");
    await key.fill('12a');
    await shoot(page, 'grid-insert');
    await key.press('Enter');
    await expect(page.getByRole('alert')).toHaveText("column 'id': '12a' is not a valid INT");
    await key.fill('+2');
    await key.press('Enter');
    await expect(page.getByRole('status').filter({ hasText: 'ran' })).toContainText('INSERT INTO users (id) VALUES (2)');
    await expect(page.getByRole('alert')).toHaveCount(0);
    await expect(page.getByText('2 row(s)')).toBeVisible();
    await expect(key).toBeHidden();

    await page.getByRole('button', { name: 'Delete row 1' }).click();
    await expect(page.getByText('will run')).toBeVisible();
    await expect(page.getByText('DELETE FROM users WHERE id = 1', { exact: true })).toBeVisible();
    await shoot(page, 'grid-delete-confirm');
    await page.getByRole('button', { name: 'Delete row', exact: true }).click();
    await expect(page.getByText('1 row(s)')).toBeVisible();
    await expect(grid.getByRole('cell', { name: 'Mira' })).toHaveCount(0);
    await page.getByRole('button', { name: 'Dismiss executed-statement notice' }).click();
    await expect(page.getByRole('status').filter({ hasText: 'ran' })).toBeHidden();
  });

  test('destructive SQL asks first, after comments too, and a wrong word keeps the button disabled', async ({ page }) => {
    await openSql(page, studio);
    await runSql(page, '-- tidy\nDROP INDEX users_name');
    const dialog = page.getByRole('dialog', { name: 'Confirm this statement' });
    await expect(dialog).toContainText('This will drop an index — this cannot be undone.');
    await expect(dialog.getByLabel('Statement to be sent')).toHaveText('-- tidy\nDROP INDEX users_name');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect(dialog).toBeHidden();

    await runSql(page, "UPDATE users SET note = 'where'");
    await expect(dialog).toContainText('This will update every row in the table.');
    const field = dialog.getByRole('textbox', { name: /Type RUN to confirm/ });
    const runIt = dialog.getByRole('button', { name: 'Run it' });
    await expect(runIt).toBeDisabled();
    await field.fill('run');
    await expect(runIt).toBeDisabled();
    await field.fill('RUN');
    await expect(runIt).toBeEnabled();
    await runIt.click();
    await expect(dialog).toBeHidden();
    await expect(page.getByText('✓ UPDATE completed · 1 row affected.')).toBeVisible();

    // A bounded DELETE needs a click, no word.
    await runSql(page, 'DELETE FROM users WHERE id = 1');
    await expect(dialog).toContainText('This will run a DELETE.');
    await expect(dialog.getByRole('textbox')).toHaveCount(0);
    await dialog.getByRole('button', { name: 'Run it' }).click();
    await expect(page.getByText('✓ DELETE completed · 1 row affected.')).toBeVisible();
  });
});

test.describe('with the dev bridge', () => {
  let bridge: DevBridge;
  let studio: Studio;
  test.beforeEach(async () => {
    bridge = await startDevBridge();
    studio = await startStudio();
  });
  test.afterEach(async () => {
    await studio.stop();
    await bridge.stop();
    removeHome(studio.home);
  });

  test('a read-only profile blocks edits even for an admin', async ({ page }) => {
    await connectBridge(studio, bridge, { readOnly: true });
    await openSql(page, studio);
    await runSql(page, 'SELECT id, name FROM users');
    await expect(page.getByText('editing unavailable: this connection is set to read-only')).toBeVisible();
    await expect(page.getByRole('button', { name: 'Add row' })).toHaveCount(0);
    await expect(page.getByRole('button', { name: /^Delete row/ })).toHaveCount(0);
    // Without editing the rows show in the read-only grid.
    await page.getByRole('grid').getByRole('gridcell').first().dblclick();
    await expect(page.getByRole('textbox', { name: /^New value for/ })).toHaveCount(0);
    // The core refuses the row statement as well.
    const answer = (await ipc(studio, 'sql.runRowEdit', { sql: "UPDATE users SET name = 'x' WHERE id = 1" })) as { ok: boolean; error: { message: string } };
    expect(answer.ok).toBe(false);
    expect(answer.error.message).toBe('editing unavailable: this connection is set to read-only');
  });

  test('a production connection asks for the typed word on every destructive statement', async ({ page }) => {
    await connectBridge(studio, bridge, { environment: 'production' });
    await openSql(page, studio);
    await runSql(page, 'SELECT 1; DELETE FROM users WHERE id = 1');
    const dialog = page.getByRole('dialog', { name: 'Production — confirm this statement' });
    await expect(dialog).toContainText('On a PRODUCTION connection, this will run a DELETE.');
    await expect(dialog.getByLabel('Statement to be sent')).toHaveText('SELECT 1; DELETE FROM users WHERE id = 1');
    const field = dialog.getByRole('textbox', { name: /Type PRODUCTION to confirm/ });
    const runIt = dialog.getByRole('button', { name: 'Run it' });
    await field.fill('production');
    await expect(runIt).toBeDisabled();
    await field.fill('PRODUCTION ');
    await expect(runIt).toBeDisabled();
    await shoot(page, 'confirm-production');
    await field.fill('PRODUCTION');
    await field.press('Enter'); // Enter never confirms
    await expect(dialog).toBeVisible();
    await expect(runIt).toBeEnabled();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect(dialog).toBeHidden();
  });

  test('a row edit round-trips through the SQL engine, and an edit that matches no row says so', async ({ page }) => {
    test.skip(!bridgeHasSqlEngine(), 'this dev bridge has no SQL engine (--sql-db)');
    await bridge.stop();
    bridge = await startDevBridge(['--sql-db', join(studio.home, 'bridge.db')]);
    await connectBridge(studio, bridge, {});
    await openSql(page, studio);
    for (const sql of ['CREATE TABLE people (id INT NOT NULL PRIMARY KEY, name TEXT)', "INSERT INTO people (id, name) VALUES (1, 'Ada'), (2, 'Bo')"]) {
      await runSql(page, sql);
      await expect(page.getByText(/^✓ (CREATE TABLE|INSERT) completed/)).toBeVisible();
    }
    await runSql(page, 'SELECT id, name FROM people ORDER BY id');
    const grid = page.getByRole('table');
    await grid.getByRole('cell', { name: 'Bo' }).dblclick();
    await expect(page.getByRole('textbox', { name: 'New value for name' })).toHaveValue('Bo');
    await page.getByRole('textbox', { name: 'New value for name' }).fill('Bea');
    await shoot(page, 'grid-editing');
    await page.getByRole('textbox', { name: 'New value for name' }).press('Enter');
    await expect(page.getByRole('status').filter({ hasText: 'ran' })).toContainText("UPDATE people SET name = 'Bea' WHERE id = 2");

    // NULL ticked sends SQL NULL whatever the field holds.
    await grid.getByRole('cell', { name: 'Ada' }).dblclick();
    await page.getByRole('checkbox', { name: 'NULL' }).check();
    await expect(page.getByRole('textbox', { name: 'New value for name' })).toBeDisabled();
    await page.getByRole('checkbox', { name: 'NULL' }).press('Enter');
    await expect(page.getByRole('status').filter({ hasText: 'ran' })).toContainText('UPDATE people SET name = NULL WHERE id = 1');

    // Read again: the engine holds the new values, and a NULL opens an empty editor.
    await runSql(page, 'SELECT id, name FROM people ORDER BY id');
    await expect(page.getByRole('table').getByRole('cell', { name: 'Bea' })).toBeVisible();
    await page.getByRole('table').getByRole('cell', { name: 'NULL' }).dblclick();
    await expect(page.getByRole('textbox', { name: 'New value for name' })).toHaveValue('');
    await page.getByRole('textbox', { name: 'New value for name' }).press('Escape');

    // The row goes away behind the grid's back: the edit changes nothing and says so.
    const gone = (await ipc(studio, 'bridge.call', { op: 'sql', args: { sql: 'DELETE FROM people WHERE id = 2', format: 'native' } })) as { ok: boolean };
    expect(gone.ok).toBe(true);
    await page.getByRole('table').getByRole('cell', { name: 'Bea' }).dblclick();
    await page.getByRole('textbox', { name: 'New value for name' }).fill('Cy');
    await page.getByRole('textbox', { name: 'New value for name' }).press('Enter');
    await expect(page.getByRole('alert')).toHaveText('no row matched: 0 rows affected (the row may have been changed or deleted since it was read)');
    await expect(page.getByRole('table').getByRole('cell', { name: 'Bea' })).toBeVisible();
  });
});

test.describe('with the dev bridge SQL engine', () => {
  test('a result of thousands of rows draws only a window of them', async ({ page }) => {
    test.skip(!bridgeHasSqlEngine(), 'this dev bridge has no SQL engine (--sql-db)');
    const bridge = await startDevBridge();
    const studio = await startStudio();
    try {
      await connectBridge(studio, bridge, {});
      await openSql(page, studio);
      await runSql(page, 'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) SELECT i FROM n');
      // Rows that cannot be edited show in the read-only grid.
      const table = page.getByRole('grid');
      await expect(page.getByText('3,000 rows', { exact: true })).toBeVisible();
      await expect(table).toHaveAttribute('aria-rowcount', '3001');
      expect(await table.locator('tbody tr[aria-rowindex]').count()).toBeLessThan(60);
      await table.locator('xpath=..').evaluate((el) => (el.scrollTop = el.scrollHeight));
      await expect(table.getByRole('gridcell', { name: '3000', exact: true })).toBeVisible();
      expect(await table.locator('tbody tr[aria-rowindex]').count()).toBeLessThan(60);
    } finally {
      await studio.stop();
      await bridge.stop();
      removeHome(studio.home);
    }
  });
});
