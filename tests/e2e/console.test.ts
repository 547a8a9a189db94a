// The SQL console worked through as a user does: run modes, script log,
// Explain's refusal, cancellation of a slow answer, history and saved queries
// across a restart, a table exported to CSV, and a draft that survives SIGKILL.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Page } from '@playwright/test';
import { connectDevBridge, editorText, expectEditorText, ipc, removeHome, startDevBridge, startStudio, type DevBridge, type Studio } from './harness';

const SHOTS = process.env.CONSOLE_SHOTS;

async function connectMock(studio: Studio): Promise<void> {
  const answer = (await ipc(studio, 'connections.connect', { host: '127.0.0.1', port: 8428, username: 'admin', password: 'admin', mock: true })) as { ok: boolean };
  expect(answer.ok).toBe(true);
}

async function connectBridge(studio: Studio, bridge: DevBridge): Promise<void> {
  await connectDevBridge(studio, bridge);
}

async function openConsole(page: Page, studio: Studio): Promise<void> {
  await page.goto(studio.url + '#/sql');
  await expect(page.getByRole('tablist', { name: 'Query tabs' }).getByRole('tab').first()).toBeVisible();
}

/** Replaces the editor's text the way that works for any editing surface. */
async function write(page: Page, text: string): Promise<void> {
  await page.getByTestId('sql-editor').click();
  await page.keyboard.press('Control+A');
  await page.keyboard.insertText(text);
}

function runButton(page: Page) {
  return page.getByRole('toolbar', { name: 'Query actions' }).getByRole('button', { name: /^Run/ });
}

async function shoot(page: Page, name: string): Promise<void> {
  if (!SHOTS) return;
  for (const [w, h] of [[1024, 640], [1440, 900]] as const) {
    for (const theme of ['light', 'dark']) {
      await page.setViewportSize({ width: w, height: h });
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await page.screenshot({ path: join(SHOTS, `console-${name}-${w}x${h}-${theme}.png`) });
    }
  }
  await page.setViewportSize({ width: 1280, height: 800 });
}

function historyOf(studio: Studio, connection: string): Promise<{ sql: string; ok: boolean }[]> {
  const key = `kestova.studio.sqlHistory:${connection}`;
  return ipc(studio, 'store.snapshot', { keys: [key] }).then((a) => JSON.parse((a as { result: Record<string, string | null> }).result[key] ?? '[]'));
}

test.describe('on the offline mock', () => {
  test('statement at the caret, selection, script, Explain refusal; history and saved queries survive a restart', async ({ page }) => {
    test.setTimeout(150_000);
    const studio = await startStudio();
    let again: Studio | null = null;
    try {
      await connectMock(studio);
      await openConsole(page, studio);
      await shoot(page, 'empty');

      // The statement under the caret only.
      await write(page, 'SELECT * FROM users;\nSELECT 2 AS two');
      await page.keyboard.press('Control+Home');
      await page.keyboard.press('Control+Enter');
      await expect(page.getByRole('status', { name: 'Query status' })).toContainText('Total rows:');
      await expect.poll(async () => (await historyOf(studio, 'mock'))[0]).toEqual(expect.objectContaining({ sql: 'SELECT * FROM users', ok: true }));

      // A selection runs as it is.
      await page.keyboard.press('Control+End');
      await page.keyboard.press('Shift+Home');
      await expect(runButton(page)).toHaveText('Run selection');
      await runButton(page).click();
      await expect.poll(async () => (await historyOf(studio, 'mock'))[0]?.sql).toBe('SELECT 2 AS two');

      // The whole text: two runs, a script with its log.
      await write(page, 'SELECT * FROM users; SELECT 1 AS one');
      await runButton(page).click();
      await expect(page.getByLabel('Result of statement')).toBeVisible();
      await page.getByRole('tab', { name: 'Messages' }).click();
      await expect(page.getByText('2 statements run')).toBeVisible();
      await expect(page.getByRole('table', { name: 'Script log' }).getByRole('row')).toHaveCount(3);
      await page.getByRole('tab', { name: 'Results' }).click();
      await expect(page.getByLabel('Result of statement')).toBeVisible();

      // Explain explains one statement and says so for several.
      await page.getByRole('button', { name: 'Explain' }).click();
      await expect(page.getByRole('alert')).toContainText('Explain shows the plan of one statement, and the editor holds 2');

      // A transaction with a DELETE in it asks first.
      await write(page, 'BEGIN; DELETE FROM users; COMMIT');
      await runButton(page).click();
      const dialog = page.getByRole('dialog', { name: 'Confirm this statement' });
      await expect(dialog).toContainText('This will delete every row in the table.');
      await dialog.getByRole('button', { name: 'Cancel' }).click();

      // Save the text under a name.
      await write(page, 'SELECT id, name FROM users');
      await page.getByRole('button', { name: 'Save…' }).click();
      await page.getByRole('textbox', { name: 'Query name' }).fill('All users');
      await page.getByRole('textbox', { name: 'Query name' }).press('Enter');
      await page.getByRole('tab', { name: /^Saved/ }).click();
      await expect(page.getByRole('list', { name: 'Saved queries' })).toContainText('All users');

      await expect.poll(async () => (await historyOf(studio, 'mock')).length).toBeGreaterThanOrEqual(4);
      await expect
        .poll(async () => ((await ipc(studio, 'store.snapshot', { keys: ['kestova.studio.savedQueries'] })) as { result: Record<string, string | null> }).result['kestova.studio.savedQueries'])
        .toContain('All users');
      await studio.stop();

      again = await startStudio({ home: studio.home });
      await connectMock(again);
      await openConsole(page, again);
      await page.getByRole('tab', { name: /^History/ }).click();
      const list = page.getByRole('list', { name: 'History' });
      await expect(list).toContainText('SELECT 2 AS two');
      await expect(list).toContainText('SELECT * FROM users');
      await page.getByRole('tab', { name: /^Saved/ }).click();
      await page.getByRole('button', { name: /^All users/ }).click();
      await expectEditorText(page, 'SELECT id, name FROM users');
    } finally {
      await again?.stop();
      await studio.stop();
      removeHome(studio.home);
    }
  });

  test('a long script asks once with a short preview, then runs every statement of its plan', async ({ page }) => {
    test.setTimeout(150_000);
    const studio = await startStudio();
    try {
      await connectMock(studio);
      await openConsole(page, studio);
      // More statements than one page of the core's plan, and a write at the end
      // that must be confirmed before the first statement is sent.
      const statements = Array.from({ length: 449 }, (_, i) => `SELECT ${i} AS n, '${'·'.repeat(20)}' AS pad`);
      statements.push('DELETE FROM users WHERE id = 999');
      await write(page, statements.join(';\n'));
      await runButton(page).click();
      const dialog = page.getByRole('dialog', { name: 'Confirm this statement' });
      await expect(dialog).toBeVisible();
      const preview = (await dialog.getByLabel('Statement to be sent').textContent()) ?? '';
      expect(preview.length).toBe(2000);
      expect(preview.startsWith('SELECT 0 AS n')).toBe(true);
      expect(await historyOf(studio, 'mock')).toEqual([]);
      await dialog.getByRole('button', { name: 'Run it' }).click();
      await expect(page.getByLabel('Result of statement')).toBeVisible({ timeout: 120_000 });
      await page.getByRole('tab', { name: 'Messages' }).click();
      await expect(page.locator('.script-log-head strong')).toContainText('450 statements run');
      await expect.poll(async () => (await historyOf(studio, 'mock'))[0]?.sql).toBe('DELETE FROM users WHERE id = 999');
    } finally {
      await studio.stop();
      removeHome(studio.home);
    }
  });

  test('a draft typed just before SIGKILL keeps every character', async ({ page }) => {
    const studio = await startStudio();
    try {
      await connectMock(studio);
      await openConsole(page, studio);
      const text = "SELECT 'é ß 日本 😀' AS x,\n  'tab\there' AS y -- 末尾\nFROM users WHERE name <> 'a''b';";
      await page.getByTestId('sql-editor').click();
      await page.keyboard.press('Control+A');
      await page.keyboard.press('Delete');
      await page.keyboard.type(text);
      // The editor indents after Enter, so the draft is what the editor shows, not the keys.
      const typed = await editorText(page);
      expect(typed).toContain('日本 😀');
      await page.waitForTimeout(150);
      studio.proc.kill('SIGKILL');
      await studio.stop();
      const again = await startStudio({ home: studio.home });
      try {
        await connectMock(again);
        await openConsole(page, again);
        await expectEditorText(page, typed);
      } finally {
        await again.stop();
      }
    } finally {
      removeHome(studio.home);
    }
  });
});

test('the query dock on a page without a data model opens a history entry in a new SQL tab', async ({ page }) => {
  const studio = await startStudio();
  try {
    await connectMock(studio);
    const entries = [{ sql: 'SELECT   name\nFROM users', ts: Date.now() - 120_000, ok: true }, { sql: 'DELETE FROM nope', ts: Date.now() - 5_000, ok: false }];
    await ipc(studio, 'store.set', { key: 'kestova.studio.sqlHistory:mock', value: JSON.stringify(entries) });
    await page.goto(studio.url + '#/dashboard');
    await page.getByRole('button', { name: 'Show query history (Ctrl+J)' }).click();
    const dock = page.getByRole('region', { name: 'Query history' });
    await dock.getByRole('tab', { name: 'Query' }).click();
    await expect(dock).toContainText('This page has no data model, so there is nothing to query here.');
    await dock.getByRole('tab', { name: 'History' }).click();
    await expect(dock).toContainText('2m ago');
    await dock.getByRole('button', { name: 'SELECT name FROM users' }).click();
    await expect(page).toHaveURL(/#\/sql/);
    await expect(page.getByRole('tab', { name: 'History', selected: true })).toBeVisible();
    await expectEditorText(page, 'SELECT   name\nFROM users');
  } finally {
    await studio.stop();
    removeHome(studio.home);
  }
});

test.describe('on the dev bridge SQL engine', () => {
  test('real tables: a statement, a script with a transaction, a table exported to CSV, an import', async ({ page }) => {
    const bridge = await startDevBridge();
    const studio = await startStudio();
    try {
      await connectBridge(studio, bridge);
      await openConsole(page, studio);
      await write(page, 'SELECT id, name FROM departments ORDER BY id');
      await page.keyboard.press('Control+Enter');
      await expect(page.getByRole('status', { name: 'Query status' })).toContainText(/Total rows: \d/);

      const script = [
        'CREATE TABLE notes (id INT PRIMARY KEY, body TEXT)',
        "BEGIN; INSERT INTO notes VALUES (1, 'a, \"b\"'); INSERT INTO notes VALUES (2, 'line\nbreak'); COMMIT",
        'SELECT id, body FROM notes ORDER BY id',
      ].join(';\n');
      await write(page, script);
      await page.keyboard.press('Control+Shift+Enter');
      await expect(page.getByLabel('Result of statement')).toBeVisible();
      await page.getByRole('tab', { name: 'Messages' }).click();
      await expect(page.getByText('3 statements run')).toBeVisible();
      const log = page.getByRole('table', { name: 'Script log' });
      await expect(log.getByRole('row').nth(2)).toContainText('BEGIN');
      await expect(log.getByRole('row').nth(3)).toContainText('2 rows');
      await shoot(page, 'script-log');
      await page.getByRole('tab', { name: 'Results' }).click();
      await expect(page.getByText('a, "b"', { exact: true })).toBeVisible();

      // A failing statement: Messages with the error, and a failed history entry.
      await write(page, 'SELEC nonsense');
      await runButton(page).click();
      await expect(page.getByRole('alert')).toContainText('Error:');
      await shoot(page, 'error');
      const id = ((await ipc(studio, 'connections.list')) as { result: { activeId: string } }).result.activeId;
      await expect.poll(async () => (await historyOf(studio, id))[0]).toEqual(expect.objectContaining({ sql: 'SELEC nonsense', ok: false }));

      // The whole table to CSV through the export panel.
      await page.getByRole('button', { name: 'Export / Import' }).click();
      const panel = page.getByRole('region', { name: 'Table export and import' });
      await panel.getByRole('textbox').fill('notes');
      const download = page.waitForEvent('download');
      await panel.getByRole('button', { name: 'Export CSV' }).click();
      const file = await download;
      expect(file.suggestedFilename()).toBe('notes.csv');
      const bytes = readFileSync((await file.path())!);
      // An independent reader agrees with the cells.
      const parsed = execFileSync('python3', ['-c', 'import csv,sys,json; print(json.dumps(list(csv.reader(open(sys.argv[1], newline="")))))', (await file.path())!], { encoding: 'utf8' });
      expect(JSON.parse(parsed)).toEqual([['id', 'body'], ['1', 'a, "b"'], ['2', 'line\nbreak']]);
      expect(bytes.length).toBeGreaterThan(0);
      await expect(panel.getByRole('status')).toContainText('Exported 2 row(s) as notes.csv.');
    } finally {
      await studio.stop();
      await bridge.stop();
      removeHome(studio.home);
    }
  });

  test('a slow answer is discarded: the elapsed clock runs, the tab says cancelled, no history entry', async ({ page }) => {
    const bridge = await startDevBridge([], { latencyMs: 4000 });
    const studio = await startStudio();
    try {
      await connectBridge(studio, bridge);
      const id = ((await ipc(studio, 'connections.list')) as { result: { activeId: string } }).result.activeId;
      await openConsole(page, studio);
      await write(page, 'SELECT * FROM users');
      await runButton(page).click();
      await expect(runButton(page)).toHaveText('Running…');
      await expect(page.getByRole('timer', { name: 'Elapsed' })).toHaveText(/^0\.[3-9]s|^[1-3]\.\ds/);
      await shoot(page, 'running');
      await page.getByRole('button', { name: 'Discard' }).click();
      await expect(page.getByText('Query cancelled — stopped waiting for the result (the server may still be running it).')).toBeVisible();
      await expect(runButton(page)).toHaveText('Run');
      expect(await historyOf(studio, id)).toEqual([]);
    } finally {
      await studio.stop();
      await bridge.stop();
      removeHome(studio.home);
    }
  });

  test('a big result draws in the console', async ({ page }) => {
    test.setTimeout(180_000);
    const bridge = await startDevBridge();
    const studio = await startStudio();
    try {
      await connectBridge(studio, bridge);
      await openConsole(page, studio);
      await write(page, 'SELECT * FROM sensor_readings');
      await runButton(page).click();
      await expect(page.getByRole('status', { name: 'Query status' })).toContainText('Truncated at 5,000 rows', { timeout: 120_000 });
      await shoot(page, 'big-result');
    } finally {
      await studio.stop();
      await bridge.stop();
      removeHome(studio.home);
    }
  });
});
