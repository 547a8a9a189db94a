import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Page } from '@playwright/test';
import { connectDevBridge, freshHome, ipc, removeHome, startDevBridge, startStudio, type Studio, expectEditorText } from './harness';

async function signInMock(s: Studio): Promise<void> {
  const answer = (await ipc(s, 'connections.connect', { host: '127.0.0.1', port: 8428, username: 'admin', password: 'admin', mock: true })) as { ok: boolean };
  expect(answer.ok).toBe(true);
}

async function openShell(page: Page, url: string): Promise<void> {
  await page.goto(url);
  await expect(page.getByRole('navigation', { name: 'Navigation' })).toBeVisible();
}

test.describe('with the mock', () => {
  let studio: Studio;
  test.beforeAll(async () => {
    studio = await startStudio();
    await signInMock(studio);
  });
  test.afterAll(async () => {
    await studio.stop();
    removeHome(studio.home);
  });

  test('Ctrl+K opens and closes the palette; a command navigates', async ({ page }) => {
    await openShell(page, studio.url + '#/dashboard');
    const palette = page.getByRole('dialog', { name: 'Command palette' });
    await page.keyboard.press('Control+k');
    await expect(palette).toBeVisible();
    await expect(page.getByRole('combobox', { name: 'Search commands' })).toBeFocused();
    await page.keyboard.press('Control+k');
    await expect(palette).toBeHidden();

    await page.keyboard.press('Control+k');
    await page.keyboard.type('gtmon');
    const options = page.getByRole('listbox', { name: 'Commands' }).getByRole('option');
    await expect(options.first()).toContainText('Go to Monitoring');
    await expect(options.first()).toHaveAttribute('aria-selected', 'true');
    await page.keyboard.press('Enter');
    await expect(palette).toBeHidden();
    await expect(page).toHaveURL(/#\/monitoring$/);

    // A keyword-only match, and the empty state.
    await page.keyboard.press('Control+k');
    await page.keyboard.type('cheat');
    await expect(options.last()).toContainText('Keyboard shortcuts');
    await page.keyboard.type('zzzz');
    await expect(page.getByText('No commands match “cheatzzzz”.')).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(palette).toBeHidden();
  });

  test('saved queries and tables are palette commands that open SQL tabs', async ({ page }) => {
    await ipc(studio, 'store.set', {
      key: 'kestova.studio.savedQueries',
      value: JSON.stringify([{ name: 'Top users', sql: 'SELECT * FROM users LIMIT 5', ts: 1 }, { bad: true }]),
    });
    await openShell(page, studio.url + '#/dashboard');
    await page.keyboard.press('Control+k');
    await page.keyboard.type('top users');
    await expect(page.getByRole('option').first()).toContainText('Open saved query: Top users');
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(/#\/sql$/);
    await expect(page.getByRole('tab', { name: 'Top users' })).toHaveAttribute('aria-selected', 'true');
    await expectEditorText(page, 'SELECT * FROM users LIMIT 5');

    await page.keyboard.press('Control+k');
    await page.keyboard.type('browse table users');
    await page.keyboard.press('Enter');
    await expectEditorText(page, 'SELECT * FROM users LIMIT 100;');
  });

  test('the palette opens the shortcuts sheet, and ? opens it outside text fields', async ({ page }) => {
    await openShell(page, studio.url + '#/dashboard');
    await page.keyboard.press('?');
    const sheet = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await expect(sheet).toBeVisible();
    await expect(sheet.getByRole('region', { name: 'Workbench' })).toContainText('Show / hide the query-history panel');
    await page.getByRole('button', { name: 'Close keyboard shortcuts' }).click();
    await expect(sheet).toBeHidden();
  });

  test('the theme toggle survives a reload and the entry document applies it first', async ({ page }) => {
    await openShell(page, studio.url + '#/dashboard');
    const html = page.locator('html');
    const start = await html.getAttribute('data-theme');
    const other = start === 'light' ? 'dark' : 'light';
    await page.getByRole('button', { name: `Switch to the ${other} theme` }).click();
    await expect(html).toHaveAttribute('data-theme', other);
    await page.reload();
    await expect(html).toHaveAttribute('data-theme', other);
    await expect(page.getByRole('button', { name: `Switch to the ${start} theme` })).toBeVisible();
  });
});

test('the theme survives a restart and is on the page before its first paint', async ({ browser }) => {
  const first = await startStudio();
  try {
    await signInMock(first);
    const page = await browser.newPage();
    await openShell(page, first.url + '#/dashboard');
    const start = await page.locator('html').getAttribute('data-theme');
    const other = start === 'light' ? 'dark' : 'light';
    await page.getByRole('button', { name: `Switch to the ${other} theme` }).click();
    await page.waitForTimeout(300);
    await page.close();
    await first.stop();

    // A new port is a new origin with an empty localStorage: only the served
    // document can carry the theme before the first paint.
    const again = await startStudio({ home: first.home });
    try {
      const fresh = await browser.newPage();
      await fresh.addInitScript(() => {
        const seen: (string | null)[] = [];
        (window as unknown as { __themes: (string | null)[] }).__themes = seen;
        new MutationObserver((records) => {
          for (const r of records) {
            if (r.type === 'childList') {
              for (const n of r.addedNodes) if (n instanceof HTMLElement && n.tagName === 'HTML') seen.push(n.getAttribute('data-theme'));
            } else if (r.target === document.documentElement) {
              seen.push(document.documentElement.getAttribute('data-theme'));
            }
          }
        }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-theme'] });
      });
      await fresh.goto(again.url);
      await expect(fresh.locator('html')).toHaveAttribute('data-theme', other);
      const seen = await fresh.evaluate(() => (window as unknown as { __themes: (string | null)[] }).__themes);
      expect(seen.length === 0 ? await fresh.locator('html').getAttribute('data-theme') : seen[0]).toBe(other);
      expect(seen.every((t) => t === other)).toBe(true);
      await fresh.close();
    } finally {
      await again.stop();
    }
  } finally {
    removeHome(first.home);
  }
});

test('a failed store write is reported once in the notification centre', async ({ page }) => {
  const home = freshHome();
  // A folder where the store's database file should be: every write is refused.
  mkdirSync(join(home, 'data', 'io.kestova.studio', 'studio.db'), { recursive: true });
  const studio = await startStudio({ home });
  try {
    await signInMock(studio);
    await openShell(page, studio.url + '#/dashboard');
    const bell = page.getByRole('button', { name: 'Notifications, 1 unread' });
    await expect(bell).toBeVisible();
    await expect(bell).toContainText('1');
    // More refused writes add nothing.
    await page.getByRole('button', { name: 'Switch to compact density' }).click();
    await page.getByRole('button', { name: 'Switch to comfortable density' }).click();
    await page.waitForTimeout(200);
    await bell.click();
    const panel = page.getByRole('region', { name: 'Notifications' });
    await expect(panel.getByRole('listitem')).toHaveCount(1);
    await expect(panel).toContainText('Error: Studio could not save your work');
    await expect(page.getByRole('button', { name: 'Notifications', exact: true })).toBeVisible();
    await panel.getByRole('button', { name: 'Dismiss notification: Studio could not save your work' }).click();
    await expect(panel).toContainText('No notifications yet.');
  } finally {
    await studio.stop();
    removeHome(home);
  }
});

test('a read-only profile shows why writing actions are blocked', async ({ page }) => {
  const bridge = await startDevBridge();
  const studio = await startStudio();
  try {
    await connectDevBridge(studio, bridge, { readOnly: true });
    await openShell(page, studio.url + '#/sql');
    await expect(page.getByRole('banner')).toContainText('Read only');
    await page.getByRole('button', { name: 'Show the inspector' }).click();
    const inspector = page.getByRole('complementary', { name: 'Inspector' });
    await expect(inspector.getByRole('heading', { name: 'SQL' })).toBeVisible();
    await page.getByRole('tree', { name: 'Object explorer' }).getByRole('treeitem').filter({ has: page.locator('.db-tree-label', { hasText: /^users$/ }) }).click();
    const card = inspector.getByRole('region', { name: 'Table: users' });
    await expect(card).toContainText('Table Info');
    await expect(card.getByRole('button', { name: 'Browse Data' })).toBeEnabled();
    const blocked = card.getByTestId('blocked-slot');
    await expect(blocked).toHaveCount(3);
    await expect(blocked.first()).toContainText('Insert Row');
    await expect(blocked.first()).toContainText('Read-only');
    await expect(blocked.first()).toContainText('This connection is read-only.');
    await expect(blocked.last()).toContainText('Drop users…');

    // The prepared statement opens in a new SQL tab without running.
    await card.getByRole('button', { name: 'Create Script' }).click();
    await expect(page.getByRole('tab', { name: 'users DDL' })).toBeVisible();
    // The dev bridge answers from its SQLite demo database: the real table's columns.
    await expectEditorText(page, 
      'CREATE TABLE users (\n  id INTEGER NOT NULL,\n  name TEXT NOT NULL,\n  email TEXT NOT NULL,\n  country TEXT,\n' +
        '  active BOOLEAN NOT NULL,\n  created_at TEXT NOT NULL,\n  PRIMARY KEY (id)\n);',
    );
  } finally {
    await studio.stop();
    await bridge.stop();
    removeHome(studio.home);
  }
});
