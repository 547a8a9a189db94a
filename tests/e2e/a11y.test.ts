// axe-core on every screen state of the login and the frame, in both themes:
// any violation fails the test with what and where.
import { expect, test, type Page } from '@playwright/test';
import { expectNoAxeViolations } from './axe';
import { ipc, removeHome, startStudio, type Studio } from './harness';

const NO_VAULT = { DBUS_SESSION_BUS_ADDRESS: '', XDG_RUNTIME_DIR: '/nonexistent' };
// The SQL console's own tab strip is the console's piece and checked with it.

// Each axe pass takes seconds on a busy machine, and these tests make many.
test.describe.configure({ timeout: 300_000 });

let studio: Studio;
test.beforeEach(async () => {
  studio = await startStudio({ env: NO_VAULT });
});
test.afterEach(async () => {
  await studio.stop();
  removeHome(studio.home);
});

async function bothThemes(page: Page, state: string, opts: { exclude?: string[] } = {}) {
  for (const theme of ['dark', 'light'] as const) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    await expectNoAxeViolations(page, { ...opts, state: `${state}, ${theme}` });
  }
}

test('login screen states', async ({ page }) => {
  await page.goto(studio.url);
  await expect(page.getByTestId('login-screen')).toBeVisible();
  await expect(page.getByTestId('vault-unavailable')).toBeVisible();
  await bothThemes(page, 'login');

  await page.getByLabel('Bridge port').fill('1');
  await page.getByRole('button', { name: 'Test connection' }).click();
  await expect(page.getByTestId('test-result')).toBeVisible();
  await bothThemes(page, 'login with a test result');

  await page.getByRole('button', { name: 'Connect', exact: true }).click();
  await expect(page.getByTestId('login-error')).toBeVisible();
  await bothThemes(page, 'login with an error');

  await page.getByLabel('Bridge port').fill('0');
  await page.getByRole('button', { name: 'Connect', exact: true }).click();
  await expect(page.getByTestId('field-error')).toBeVisible();
  await bothThemes(page, 'login with a field error');

  await page.getByLabel('Bridge host').fill('db.example.test');
  await page.getByLabel('Environment').selectOption('production');
  await page.getByText('More options').click();
  await bothThemes(page, 'login, remote production host, more options open');

  await page.getByLabel('Use mock data (no server required)').check();
  await bothThemes(page, 'login in mock mode');
});

test('frame states on the mock', async ({ page }) => {
  const answer = (await ipc(studio, 'connections.connect', { host: '127.0.0.1', port: 8428, username: 'admin', password: 'admin', mock: true })) as { ok: boolean };
  expect(answer.ok).toBe(true);
  await page.goto(studio.url + '#/dashboard');
  await expect(page.getByRole('heading', { name: 'Dashboard', level: 1 })).toBeAttached();
  await bothThemes(page, 'dashboard');

  await page.getByRole('link', { name: 'SQL' }).click();
  await page.getByRole('button', { name: 'New query tab' }).click();
  await bothThemes(page, 'SQL page');

  await page.getByRole('button', { name: /^Active server/ }).click();
  await expect(page.getByRole('menu', { name: 'Open connections' })).toBeVisible();
  await bothThemes(page, 'server switcher open');
  await page.keyboard.press('Escape');

  await page.getByRole('button', { name: /Change workspace$/ }).click();
  await expect(page.getByRole('menu', { name: 'Workspaces' })).toBeVisible();
  await bothThemes(page, 'workspace picker open');
  await page.keyboard.press('Escape');

  await page.getByRole('button', { name: /^Notifications/ }).click();
  await bothThemes(page, 'notifications open');
  await page.keyboard.press('Escape');

  await page.getByRole('button', { name: /Change database$/ }).click();
  await expect(page.getByRole('dialog', { name: 'Change database' })).toBeVisible();
  await bothThemes(page, 'database dialog');
  await page.keyboard.press('Escape');

  await page.keyboard.press('Control+k');
  await expect(page.getByRole('dialog', { name: 'Command palette' })).toBeVisible();
  await bothThemes(page, 'palette');
  await page.getByRole('combobox', { name: 'Search commands' }).fill('zzzz');
  await bothThemes(page, 'palette without a match');
  await page.getByRole('combobox', { name: 'Search commands' }).fill('log out');
  await page.keyboard.press('Enter');
  await expect(page.getByRole('dialog', { name: 'Log out' })).toBeVisible();
  await bothThemes(page, 'log-out question');
  await page.keyboard.press('Escape');

  await page.getByRole('button', { name: /^Shortcuts/ }).click();
  await expect(page.getByRole('dialog', { name: 'Keyboard shortcuts' })).toBeVisible();
  await bothThemes(page, 'shortcuts sheet');
  await page.keyboard.press('Escape');

  await page.setViewportSize({ width: 1024, height: 640 });
  await page.getByRole('link', { name: 'Health' }).click();
  await page.getByRole('button', { name: 'More controls' }).click();
  await expect(page.getByRole('menu', { name: 'More controls' })).toBeVisible();
  await bothThemes(page, 'overflow menu at 1024');
  await page.keyboard.press('Escape');

  await page.getByRole('button', { name: 'Add server' }).or(page.getByRole('button', { name: /^Active server/ })).first().click();
  await page.getByRole('menuitem', { name: '+ Add server' }).click();
  await expect(page.getByTestId('login-screen')).toHaveAttribute('data-mode', 'add-server');
  await bothThemes(page, 'add-server screen');
});
