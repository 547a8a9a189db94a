import { expect, test, type Page } from '@playwright/test';
import { hasTestHooks, ipc, removeHome, startStudio, TEST_HOOKS_MISSING, type Studio, expectEditorText } from './harness';

let studio: Studio;

async function signInMock(s: Studio): Promise<void> {
  const answer = (await ipc(s, 'connections.connect', { host: '127.0.0.1', port: 8428, username: 'admin', password: 'admin', mock: true })) as {
    ok: boolean;
  };
  expect(answer.ok).toBe(true);
}

async function open(page: Page, fragment = ''): Promise<void> {
  await page.goto(studio.url + fragment);
  await expect(page.getByRole('navigation', { name: 'Navigation' })).toBeVisible();
}

test.beforeAll(async () => {
  studio = await startStudio();
  await signInMock(studio);
});

test.afterAll(async () => {
  await studio.stop();
  removeHome(studio.home);
});

test('the shell shows the page of the address and navigates with history entries', async ({ page }) => {
  await open(page, '#/graph/social%2Fweek');
  await expect(page.getByRole('heading', { name: 'Graph', level: 1 })).toBeAttached();
  await expect(page.getByRole('navigation', { name: 'Breadcrumb' })).toContainText('Graph');

  const length = () => page.evaluate(() => history.length);
  const before = await length();
  await page.getByRole('link', { name: 'Health' }).click();
  await expect(page).toHaveURL(/#\/health$/);
  await expect(page.getByRole('navigation', { name: 'Breadcrumb' })).toContainText('Health');
  expect(await length()).toBe(before + 1);
  await page.goBack();
  await expect(page.getByRole('navigation', { name: 'Breadcrumb' })).toContainText('Graph');
  await expect(page.getByRole('tablist', { name: 'Open graphs' }).getByRole('tab', { name: 'social/week' })).toBeVisible();

  // Going to the page already shown adds no entry.
  await page.goto(studio.url + '#/health');
  const atHealth = await length();
  await page.keyboard.press('Control+k');
  await page.keyboard.type('go to health');
  await page.keyboard.press('Enter');
  await expect(page.getByRole('dialog', { name: 'Command palette' })).toBeHidden();
  expect(await length()).toBe(atHealth);
});

test('an unknown page at start becomes the dashboard without a history entry', async ({ page, context }) => {
  const known = await context.newPage();
  await known.goto(studio.url + '#/health');
  await expect(known.getByRole('navigation', { name: 'Breadcrumb' })).toContainText('Health');
  const baseline = await known.evaluate(() => history.length);
  await known.close();

  await page.goto(studio.url + '#/nosuchpage/x');
  await expect(page).toHaveURL(/#\/dashboard$/);
  expect(await page.evaluate(() => history.length)).toBe(baseline);
  await expect(page.getByRole('heading', { name: 'Dashboard', level: 1 })).toBeAttached();
  // A malformed escape typed into the address never takes the workbench down.
  await page.evaluate(() => (location.hash = '#/graph/%E0%A4%A'));
  await expect(page.getByRole('navigation', { name: 'Breadcrumb' })).toContainText('Graph');
});

test('Ctrl+B toggles the explorer; Ctrl+J toggles history except on query pages', async ({ page }) => {
  await open(page, '#/sql');
  const explorer = page.getByRole('complementary', { name: 'Object explorer' });
  await expect(explorer).toBeVisible();
  await page.keyboard.press('Control+b');
  await expect(explorer).toBeHidden();
  await page.keyboard.press('Control+b');
  await expect(explorer).toBeVisible();

  const history = page.getByRole('region', { name: 'Query history' });
  await page.keyboard.press('Control+j');
  await expect(history).toBeHidden();
  await page.getByRole('link', { name: 'Health' }).click();
  await page.keyboard.press('Control+j');
  await expect(history).toBeVisible();
  await page.keyboard.press('Control+j');
  await expect(history).toBeHidden();
});

test('a throwing page is contained by its own boundary', async ({ page }) => {
  await open(page, '#/health');
  test.skip(!(await hasTestHooks(page)), TEST_HOOKS_MISSING);
  await page.evaluate(() => sessionStorage.setItem('kestova.studio.test.faultyPage', 'health'));
  await page.getByRole('link', { name: 'Monitoring' }).click();
  await page.getByRole('link', { name: 'Health' }).click();
  const panel = page.getByTestId('error-panel');
  await expect(panel).toContainText('This panel stopped working');
  await expect(panel).toContainText('The Health panel hit an unexpected error.');
  await expect(panel).toContainText('Error: deliberate fault in health');
  await expect(panel.locator('pre')).toContainText('where:     Health');
  // The rest of the workbench keeps working.
  await page.getByRole('link', { name: 'Monitoring' }).click();
  await expect(page.getByTestId('error-panel')).toHaveCount(0);
  await page.evaluate(() => sessionStorage.removeItem('kestova.studio.test.faultyPage'));
  await page.getByRole('link', { name: 'Health' }).click();
  await expect(page.getByText('This page is not built yet.')).toBeVisible();
});

test('a switched-off engine guards its page and leads to Engines', async ({ page }) => {
  const off = (await ipc(studio, 'bridge.call', { op: 'adminModulesSet', args: { module: 'document', enabled: false } })) as { ok: boolean };
  expect(off.ok).toBe(true);
  try {
    await open(page, '#/documents');
    await expect(page.getByText('The document engine is switched off. Turn it on in Engines.')).toBeVisible();
    await page.getByRole('button', { name: 'Open Engines' }).click();
    await expect(page).toHaveURL(/#\/engines$/);
  } finally {
    await ipc(studio, 'bridge.call', { op: 'adminModulesSet', args: { module: 'document', enabled: true } });
  }
});

test('a draft typed a moment before the process is killed is there after a restart', async ({ page }) => {
  const own = await startStudio();
  try {
    await signInMock(own);
    await page.goto(own.url + '#/sql');
    await page.getByRole('button', { name: 'New query tab' }).click();
    const editor = page.getByRole('textbox', { name: 'SQL editor' });
    await editor.click();
    await page.keyboard.type('SELECT 1;\nSELECT 42 AS answer');
    await page.waitForTimeout(300);
    own.proc.kill('SIGKILL');
    await own.stop();

    const again = await startStudio({ home: own.home });
    try {
      // The tab list is stored apart from the text, which has a key of its own.
      const snap = (await ipc(again, 'store.snapshot', { keys: ['kestova.studio.workspace'] })) as { result: Record<string, string> };
      const workspace = JSON.parse(snap.result['kestova.studio.workspace']!) as { byConnection: Record<string, { tabs: { id: string; dirty: boolean }[] }> };
      const tab = workspace.byConnection.mock!.tabs.at(-1)!; // the console opens a first tab of its own
      expect(tab.dirty).toBe(true);
      expect(JSON.stringify(workspace)).not.toContain('SELECT 42');

      await signInMock(again);
      await page.goto(again.url + '#/sql');
      await expectEditorText(page, 'SELECT 1;\nSELECT 42 AS answer');
    } finally {
      await again.stop();
    }
  } finally {
    removeHome(own.home);
  }
});

test('scope bar: workspace picker, database dialog and add-server screen', async ({ page }) => {
  await open(page, '#/dashboard');
  await page.getByRole('button', { name: 'None — no workspace: this page shows no data model. Choose a workspace' }).click();
  const menu = page.getByRole('menu', { name: 'Workspaces' });
  await expect(menu.getByRole('menuitemradio')).toHaveCount(5);
  await menu.getByRole('menuitemradio', { name: /Documents/ }).click();
  await expect(page).toHaveURL(/#\/documents$/);
  await expect(page.getByRole('button', { name: 'Workspace Documents. Change workspace' })).toBeVisible();

  await page.getByRole('button', { name: 'Database main. Change database' }).click();
  const dialog = page.getByRole('dialog', { name: 'Change database' });
  await expect(dialog.getByRole('textbox', { name: 'Database name' })).toBeFocused();
  await page.keyboard.type('Sales');
  await dialog.getByRole('button', { name: 'Use this database' }).click();
  await expect(page.getByRole('button', { name: 'Database Sales. Change database' })).toBeVisible();
  await page.reload();
  await expect(page.getByRole('button', { name: 'Database Sales. Change database' })).toBeVisible();
  await page.getByRole('button', { name: 'Database Sales. Change database' }).click();
  await page.getByRole('button', { name: 'Forget Sales' }).click();
  await page.keyboard.press('Escape');
  await expect(page.getByRole('dialog', { name: 'Change database' })).toBeHidden();

  await page.getByRole('button', { name: 'Active server mock (offline). Switch or add a server' }).click();
  await page.getByRole('menuitem', { name: '+ Add server' }).click();
  await expect(page.getByTestId('login-screen')).toHaveAttribute('data-mode', 'add-server');
});

test('the inspector keeps its size from the keyboard and opens prepared statements', async ({ page }) => {
  await open(page, '#/sql');
  const show = page.getByRole('button', { name: 'Show the inspector' });
  if (await show.isVisible()) await show.click();
  const resizer = page.getByRole('separator', { name: 'Resize the inspector' });
  await resizer.focus();
  await page.keyboard.press('End');
  await expect(resizer).toHaveAttribute('aria-valuenow', '480');
  await page.keyboard.press('ArrowLeft');
  await expect(resizer).toHaveAttribute('aria-valuenow', '456');
  // Layout writes go out within a frame or 40 ms; reloading sooner would test that delay, not the size.
  const stored = async () => {
    const answer = (await ipc(studio, 'store.snapshot', { keys: ['kestova.studio.inspector'] })) as { result: Record<string, string | null> };
    return answer.result['kestova.studio.inspector'];
  };
  await expect.poll(stored).toContain('"width":456');
  await page.reload();
  await expect(page.getByRole('separator', { name: 'Resize the inspector' })).toHaveAttribute('aria-valuenow', '456');

  await page.getByRole('tree', { name: 'Object explorer' }).getByRole('treeitem').filter({ has: page.locator('.db-tree-label', { hasText: /^users$/ }) }).click();
  const card = page.getByRole('region', { name: 'Table: users' });
  await card.getByRole('button', { name: 'Insert Row' }).click();
  await expectEditorText(page, 'INSERT INTO users (id)\nVALUES (?);');
  await card.getByRole('button', { name: 'Create Index' }).click();
  await expectEditorText(page, 'CREATE INDEX idx_users_id ON users (id);');
  await expect(page.getByRole('tab', { name: 'Index users' })).toHaveAttribute('aria-selected', 'true');
});

test('a dialog has the focus and its keys before the next event is handled', async ({ page }) => {
  await open(page);
  // Clicked and looked at within one script, before any frame: a key typed the
  // moment a dialog opens is handled right after the task that opened it.
  const seen = await page.evaluate(async () => {
    const opener = document.querySelector<HTMLButtonElement>('button[title="Keyboard shortcuts"]')!;
    opener.click();
    await new Promise((done) => setTimeout(done, 0));
    const dialog = document.querySelector('[role="dialog"]');
    const focused = !!dialog && dialog.contains(document.activeElement);
    document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await new Promise((done) => setTimeout(done, 0));
    return { opened: !!dialog, focused, closed: !document.querySelector('[role="dialog"]') };
  });
  expect(seen).toEqual({ opened: true, focused: true, closed: true });
});
