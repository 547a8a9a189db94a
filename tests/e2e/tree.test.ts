// The object explorer worked through as a user does: on the offline mock and
// on the dev bridge's real SQL engine. Expand, search, refresh, keyboard, a
// data change that reloads open nodes without collapsing them, and the Schema
// page.
import { expect, test, type Locator, type Page } from '@playwright/test';
import { expectEditorText, fillEditor, ipc, removeHome, startDevBridge, startStudio, startStudioOnMock, type DevBridge, type Studio } from './harness';

const NO_VAULT = { DBUS_SESSION_BUS_ADDRESS: '', XDG_RUNTIME_DIR: '/nonexistent' };

function tree(page: Page): Locator {
  return page.getByRole('tree', { name: 'Object explorer' });
}
function item(page: Page, name: string | RegExp): Locator {
  return tree(page).getByRole('treeitem', { name });
}
/** A tree item by its label text exactly (its accessible name also holds the count and detail). */
function node(page: Page, label: string): Locator {
  return tree(page).getByRole('treeitem').filter({ has: page.locator('.db-tree-label', { hasText: new RegExp(`^${label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }) });
}
async function focusedLabel(page: Page): Promise<string | null> {
  return tree(page).evaluate((el) => {
    const id = el.getAttribute('aria-activedescendant');
    return id ? document.getElementById(id)?.querySelector('.db-tree-label')?.textContent ?? null : null;
  });
}

test.describe('on the offline mock', () => {
  let studio: Studio;
  test.beforeAll(async () => {
    studio = await startStudioOnMock();
  });
  test.afterAll(async () => {
    await studio.stop();
    removeHome(studio.home);
  });

  test('first load, expand, search, keyboard and opening a table', async ({ page }) => {
    await page.goto(studio.url + '#/sql');
    // The root and its default nodes are open at once.
    await expect(node(page, 'users')).toBeVisible();
    // The root carries the workspace's database name.
    await expect(node(page, 'main')).toHaveAttribute('aria-expanded', 'true');
    await expect(node(page, 'main').locator('.db-tree-detail')).toHaveText('database');
    await expect(node(page, 'Tables')).toHaveAttribute('aria-level', '4');
    await expect(node(page, 'users').locator('.db-tree-detail')).toHaveText('1 column');

    // Lazy children by kind: the table's sections, then its columns.
    await node(page, 'users').click();
    await expect(node(page, 'Columns')).toBeVisible();
    await node(page, 'Columns').click();
    await expect(node(page, 'id').locator('.db-tree-detail')).toHaveText('INT · key');

    await node(page, 'Linked data').click();
    await expect(node(page, 'vec__items')).toBeVisible();
    await expect(node(page, 'cache__default')).toBeVisible();

    // Search keeps "Tables" because a loaded child matches.
    await page.getByRole('searchbox', { name: 'Search objects' }).fill('user');
    await expect(node(page, 'Tables')).toBeVisible();
    await expect(node(page, 'users')).toBeVisible();
    await expect(node(page, 'Linked data')).toHaveCount(0);
    await page.getByRole('searchbox', { name: 'Search objects' }).fill('');
    await expect(node(page, 'Linked data')).toBeVisible();

    // Keyboard: Home, arrows, collapse with ArrowLeft, type-ahead, End.
    await tree(page).focus();
    await page.keyboard.press('Home');
    expect(await focusedLabel(page)).toBe('main');
    await page.keyboard.press('ArrowDown');
    expect(await focusedLabel(page)).toBe('Schemas');
    await page.keyboard.press('ArrowLeft');
    expect(await focusedLabel(page)).toBe('Schemas');
    await expect(node(page, 'Schemas')).toHaveAttribute('aria-expanded', 'false');
    await expect(node(page, 'public')).toHaveCount(0);
    await page.keyboard.press('ArrowRight');
    await expect(node(page, 'public')).toBeVisible();
    await page.keyboard.press('ArrowRight');
    expect(await focusedLabel(page)).toBe('public');
    await page.keyboard.press('ArrowLeft');
    await expect(node(page, 'public')).toHaveAttribute('aria-expanded', 'false');
    await page.keyboard.press('ArrowLeft');
    expect(await focusedLabel(page)).toBe('Schemas');
    await page.keyboard.type('li');
    expect(await focusedLabel(page)).toBe('Linked data');
    await page.keyboard.press('End');
    expect(await focusedLabel(page)).toBe('cache__default');

    // The menu shell: the context-menu key opens it, arrows move, Escape closes.
    await page.keyboard.press('Shift+F10');
    const menu = page.getByRole('menu', { name: 'Actions for cache__default' });
    await expect(menu).toBeVisible();
    await expect(menu.getByRole('menuitem', { name: 'View data' })).toBeFocused();
    await page.keyboard.press('Escape');
    await expect(menu).toHaveCount(0);
    await expect(tree(page)).toBeFocused();

    // Enter on a table runs its first action: its data in a new query tab.
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowRight'); // Schemas open again
    await page.keyboard.type('pu');
    expect(await focusedLabel(page)).toBe('public');
    await page.keyboard.press('ArrowRight'); // public open again, its Tables still open
    await expect(node(page, 'users')).toBeVisible();
    await page.waitForTimeout(700); // a pause ends the type-ahead word
    await page.keyboard.type('u');
    expect(await focusedLabel(page)).toBe('users');
    await page.keyboard.press('Enter');
    await expectEditorText(page, 'SELECT * FROM users LIMIT 100');
  });

  test('other models show their own roots; a failing node fails alone', async ({ page }) => {
    await page.goto(studio.url + '#/graph');
    await expect(node(page, 'social')).toBeVisible();
    await node(page, 'social').click();
    await node(page, 'Node labels').click();
    await expect(node(page, 'User')).toBeVisible();
    // The mock keeps no graph indexes and has no route for them: the node says why, the rest works.
    await node(page, 'Indexes').click();
    await expect(tree(page).getByText(/^Could not load: /)).toBeVisible();
    await node(page, 'Linked data').click();
    await expect(node(page, 'graph__social__nodes')).toBeVisible();

    await page.goto(studio.url + '#/vector');
    await expect(node(page, 'items').locator('.db-tree-detail')).toHaveText('3 dims · cosine');
    await page.goto(studio.url + '#/cache');
    await expect(node(page, 'default')).toBeVisible();

    // Ctrl+B hides the explorer and brings it back, loaded again.
    await page.keyboard.press('Control+b');
    await expect(tree(page)).toHaveCount(0);
    await page.keyboard.press('Control+b');
    await expect(node(page, 'default')).toBeVisible();
  });

  test('the Schema page loads the catalogue as TOON and as JSON', async ({ page }) => {
    await page.goto(studio.url + '#/schema');
    await expect(page.getByRole('heading', { name: 'Schema' })).toBeVisible();
    await expect(page.getByText('users,id,INT,false,true')).toBeVisible();
    await page.getByLabel('Format').selectOption('json');
    await expect(page.getByRole('button', { name: 'Refresh' })).toBeEnabled();
    await page.getByRole('button', { name: 'Refresh' }).click();
    await expect(page.getByRole('button', { name: 'Refresh' })).toBeEnabled();
  });
});

test.describe('on the dev bridge', () => {
  let studio: Studio;
  let bridge: DevBridge;
  test.beforeAll(async () => {
    bridge = await startDevBridge(['--password', 'tree-e2e']);
    studio = await startStudio({ env: NO_VAULT });
    const a = (await ipc(studio, 'connections.connect', { host: bridge.host, port: bridge.port, username: bridge.user, password: bridge.password, mock: false })) as { ok: boolean };
    expect(a.ok).toBe(true);
  });
  test.afterAll(async () => {
    await studio.stop();
    await bridge.stop();
    removeHome(studio.home);
  });

  const sql = (text: string) => ipc(studio, 'bridge.call', { op: 'sql', args: { sql: text } }) as Promise<{ ok: boolean; result: { ok: boolean } }>;

  test('real tables, indexes and constraints; a data change reloads without collapsing; refresh', async ({ page }) => {
    await page.goto(studio.url + '#/sql');
    await expect(node(page, 'orders')).toBeVisible();
    await node(page, 'orders').click();
    await node(page, 'Indexes').first().click();
    await expect(node(page, 'idx_orders_user_date')).toBeVisible();
    await node(page, 'Constraints').click();
    await expect(node(page, 'orders_pkey').locator('.db-tree-detail')).toHaveText('primary key');
    await node(page, 'Triggers').first().click();
    await expect(node(page, 'trg_orders_status')).toBeVisible();

    // A statement run in the console changes the catalogue: open nodes reload
    // in place, nothing collapses.
    await page.getByRole('button', { name: 'New query tab' }).click();
    await fillEditor(page, 'CREATE TABLE "order notes" (id INTEGER PRIMARY KEY, body TEXT); CREATE INDEX ix_orders_status ON orders (status)');
    // Both statements: the script run (Ctrl+Enter would run only the one at the caret).
    await page.keyboard.press('Control+Shift+Enter');
    await expect(node(page, 'order notes')).toBeVisible();
    await expect(node(page, 'ix_orders_status')).toBeVisible();
    await expect(node(page, 'idx_orders_user_date')).toBeVisible();
    await expect(node(page, 'trg_orders_status')).toBeVisible();
    await expect(node(page, 'orders')).toHaveAttribute('aria-expanded', 'true');

    // The awkward name is read back through its quoted form.
    await node(page, 'order notes').click();
    // Its folders arrive after the click: until then the first "Constraints" is orders' own.
    await expect(node(page, 'order notes')).toHaveAttribute('aria-expanded', 'true');
    await expect(node(page, 'Constraints')).toHaveCount(2);
    await node(page, 'Constraints').nth(0).click();
    await expect(node(page, 'order notes_pkey')).toBeVisible();

    // A change made elsewhere shows after the node's own Refresh.
    expect((await sql('CREATE TABLE zz_elsewhere (id INTEGER)')).result.ok).toBe(true);
    await expect(node(page, 'zz_elsewhere')).toHaveCount(0);
    await node(page, 'Tables').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Refresh' }).click();
    await expect(node(page, 'zz_elsewhere')).toBeVisible();
    // Open nodes under the refreshed one load again as they come back.
    await expect(node(page, 'idx_orders_user_date')).toBeVisible();

    // The refresh button starts over with the default nodes only.
    await page.getByRole('button', { name: 'Refresh the object explorer' }).click();
    await expect(node(page, 'zz_elsewhere')).toBeVisible();
    await expect(node(page, 'orders')).toHaveAttribute('aria-expanded', 'false');
    await expect(node(page, 'idx_orders_user_date')).toHaveCount(0);
  });

  test('a schema of its own, a reserved-word table in it, and an empty section', async ({ page }) => {
    expect((await sql("ATTACH DATABASE ':memory:' AS s")).result.ok).toBe(true);
    expect((await sql('CREATE TABLE s."select" (id INTEGER PRIMARY KEY)')).result.ok).toBe(true);
    await page.goto(studio.url + '#/sql');
    await node(page, 'Schemas').click(); // collapse
    await node(page, 'Schemas').click(); // and open: public, then s
    await node(page, 's').click();
    await node(page, 'Tables').nth(1).click();
    await expect(node(page, 'select')).toBeVisible();
    await node(page, 'select').click();
    await node(page, 'Indexes').last().click();
    await expect(tree(page).getByText('None').first()).toBeVisible();
  });
});
