// The object explorer's "open this object" requests, clicked across the model
// pages on the offline mock: each page opens only what was asked of it, once,
// and a request left behind when the user went elsewhere opens nothing later.
import { expect, test, type Locator, type Page } from '@playwright/test';
import { hasTestHooks, ipc, removeHome, startStudioOnMock, TEST_HOOKS_MISSING, type Studio } from './harness';

function node(page: Page, label: string): Locator {
  return page
    .getByRole('tree', { name: 'Object explorer' })
    .getByRole('treeitem')
    .filter({ has: page.locator('.db-tree-label', { hasText: new RegExp(`^${label}$`) }) });
}
const rail = (page: Page, name: string) => page.getByRole('navigation').getByRole('link', { name, exact: true });
const openTabs = (page: Page) => page.getByRole('tablist', { name: 'Open collections' });
const openGraphs = (page: Page) => page.getByRole('tablist', { name: 'Open graphs' });

let studio: Studio;
test.beforeAll(async () => {
  studio = await startStudioOnMock();
  for (const collection of ['people', 'places']) {
    const a = (await ipc(studio, 'bridge.call', { op: 'documentCreate', args: { collection } })) as { ok: boolean };
    expect(a.ok).toBe(true);
  }
});
test.afterAll(async () => {
  await studio.stop();
  removeHome(studio.home);
});

test('each model page opens only the objects clicked for it', async ({ page }) => {
  await page.goto(studio.url + '#/documents');
  await node(page, 'people').click();
  await expect(openTabs(page).getByRole('tab', { name: 'people' })).toHaveAttribute('aria-selected', 'true');

  await rail(page, 'Vector').click();
  await expect(page.getByRole('toolbar', { name: 'Vectors' })).toBeVisible();
  // The document request was the documents page's: the vector page opened nothing.
  await expect(openTabs(page).getByRole('tab')).toHaveCount(0);
  await node(page, 'items').click();
  await expect(openTabs(page).getByRole('tab', { name: 'items', exact: true })).toHaveAttribute('aria-selected', 'true');

  await rail(page, 'Graph').click();
  await node(page, 'social').click();
  await expect(openGraphs(page).getByRole('tab', { name: 'social' })).toBeVisible();
  await expect(page).toHaveURL(/#\/graph\/social$/);

  // Back on Documents: a fresh page, and no earlier request opens anything in it.
  await rail(page, 'Documents').click();
  await expect(page.getByRole('button', { name: 'Insert document' })).toBeVisible();
  await expect(openTabs(page).getByRole('tab')).toHaveCount(0);
  await node(page, 'places').click();
  await expect(openTabs(page).getByRole('tab', { name: 'places' })).toHaveAttribute('aria-selected', 'true');
  await expect(openTabs(page).getByRole('tab')).toHaveCount(1);
});

test('a request nobody took is not opened by a page mounted after the user left', async ({ page }) => {
  await page.goto(studio.url + '#/health');
  test.skip(!(await hasTestHooks(page)), TEST_HOOKS_MISSING);
  // The documents page fails, so the click in the explorer (which still works) waits untaken.
  await page.evaluate(() => sessionStorage.setItem('kestova.studio.test.faultyPage', 'documents'));
  await rail(page, 'Documents').click();
  await expect(page.getByTestId('error-panel')).toBeVisible();
  await node(page, 'people').click();

  await page.evaluate(() => sessionStorage.removeItem('kestova.studio.test.faultyPage'));
  await rail(page, 'Vector').click();
  await expect(page.getByRole('toolbar', { name: 'Vectors' })).toBeVisible();
  await expect(openTabs(page).getByRole('tab')).toHaveCount(0);

  await rail(page, 'Documents').click();
  await expect(page.getByRole('button', { name: 'Insert document' })).toBeVisible();
  await expect(page.getByTestId('error-panel')).toHaveCount(0);
  // Give a late request every chance to arrive before saying none did.
  await expect(node(page, 'people')).toBeVisible();
  await expect(openTabs(page).getByRole('tab')).toHaveCount(0);
});

test('creating a collection on the page shows it in the explorer, open branches stay', async ({ page }) => {
  await page.goto(studio.url + '#/vector');
  await node(page, 'items').click();
  await node(page, 'Index').waitFor();
  const toolbar = page.getByRole('toolbar', { name: 'Vectors' });
  await toolbar.getByRole('button', { name: 'New collection' }).click();
  const editor = page.getByRole('region', { name: 'New collection' });
  await editor.getByRole('textbox', { name: 'Name' }).fill('fresh');
  await editor.getByRole('textbox', { name: 'Dimension' }).fill('2');
  await editor.getByRole('button', { name: 'Create collection' }).click();
  await expect(node(page, 'fresh')).toBeVisible();
  await expect(node(page, 'vec__fresh')).toHaveCount(0); // linked data stays closed
  await expect(node(page, 'items')).toHaveAttribute('aria-expanded', 'true');
  await expect(node(page, 'Index')).toBeVisible();
});
