// The frame fits every supported window: at each size, with a 64-character
// database name, live (dev bridge) and on the mock, "Log out" is on screen and
// nothing scrolls sideways. Screenshots of each state in both themes land in
// test-results/screens for a person to look at.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Page } from '@playwright/test';
import { ipc, removeHome, startDevBridge, startStudio, type DevBridge, type Studio } from './harness';

const SIZES = [
  { width: 1024, height: 640 },
  { width: 1280, height: 800 },
  { width: 1440, height: 900 },
] as const;
const LONG_DB = 'analytics_warehouse_eu_central_production_replica_2026_q4_archive';
const SCREENS = join(process.cwd(), 'test-results', 'screens');

let studio: Studio;
let bridge: DevBridge;

test.beforeAll(async () => {
  mkdirSync(SCREENS, { recursive: true });
  bridge = await startDevBridge(['--password', 'fit-secret']);
});
test.afterAll(async () => {
  await bridge.stop();
});
test.beforeEach(async () => {
  studio = await startStudio();
});
test.afterEach(async () => {
  await studio.stop();
  removeHome(studio.home);
});

async function connect(live: boolean) {
  const args = live
    ? { host: bridge.host, port: bridge.port, username: bridge.user, password: 'fit-secret', mock: false }
    : { host: '127.0.0.1', port: 8428, username: 'admin', password: 'admin', mock: true };
  const answer = (await ipc(studio, 'connections.connect', args)) as { ok: boolean; error?: unknown };
  expect(answer.ok, JSON.stringify(answer.error)).toBe(true);
}

async function useDatabase(page: Page, name: string) {
  await page.getByRole('button', { name: /Change database$/ }).click();
  await page.getByLabel('Database name').fill(name);
  await page.getByRole('button', { name: 'Use this database' }).click();
}

async function expectFits(page: Page, state: string) {
  const logout = page.getByRole('button', { name: 'Log out' });
  await expect(logout, state).toBeVisible();
  const fit = await page.evaluate(() => {
    const box = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Log out')!.getBoundingClientRect();
    return { scroll: document.scrollingElement!.scrollWidth, inner: window.innerWidth, logoutRight: box.right, logoutLeft: box.left };
  });
  expect(fit.scroll, `${state}: the page scrolls sideways`).toBeLessThanOrEqual(fit.inner);
  expect(fit.logoutRight, `${state}: Log out runs off the window`).toBeLessThanOrEqual(fit.inner);
  expect(fit.logoutLeft, state).toBeGreaterThanOrEqual(0);
}

for (const size of SIZES) {
  for (const long of [false, true]) {
    for (const live of [true, false]) {
      const name = `${size.width}×${size.height}, ${long ? 'long names' : 'short names'}, ${live ? 'live' : 'mock'}`;
      test(name, async ({ page }) => {
        await page.setViewportSize(size);
        await connect(live);
        await page.goto(studio.url + '#/sql');
        await expect(page.getByRole('heading', { name: 'SQL Console', level: 1 })).toBeAttached();
        const address = page.getByTestId('breadcrumb-address');
        await expect(address).toHaveText(live ? `127.0.0.1:${bridge.port}` : 'mock://offline');
        await expect(page.getByTestId('status-address')).toHaveText(live ? `127.0.0.1:${bridge.port}` : 'mock://offline');
        if (long) {
          await useDatabase(page, LONG_DB);
          // Cut with an ellipsis, the whole name as its tooltip.
          await expect(page.locator('.scope-value')).toHaveAttribute('title', LONG_DB);
        }
        for (const theme of ['dark', 'light'] as const) {
          await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
          for (const route of ['#/sql', '#/dashboard']) {
            await page.evaluate((r) => (location.hash = r), route);
            await expectFits(page, `${name}, ${theme}, ${route}`);
          }
          const file = `${size.width}x${size.height}-${long ? 'long' : 'short'}-${live ? 'live' : 'mock'}-${theme}.png`;
          await page.screenshot({ path: join(SCREENS, file) });
        }
      });
    }
  }
}

test('narrow windows fold the secondary controls into a menu that works with arrow keys', async ({ page }) => {
  await page.setViewportSize({ width: 1024, height: 640 });
  await connect(false);
  await page.goto(studio.url + '#/dashboard');
  const start = (await page.locator('html').getAttribute('data-theme')) === 'dark' ? 'dark' : 'light';
  const other = start === 'dark' ? 'light' : 'dark';
  await expect(page.getByRole('button', { name: `Switch to the ${other} theme` })).toBeHidden();
  const more = page.getByRole('button', { name: 'More controls' });
  await more.click();
  const menu = page.getByRole('menu', { name: 'More controls' });
  await expect(menu.getByRole('menuitemcheckbox').first()).toBeFocused();
  await page.keyboard.press('End');
  await expect(menu.getByRole('menuitem', { name: `Switch to the ${other} theme` })).toBeFocused();
  await page.keyboard.press('ArrowDown'); // wraps to the first
  await expect(menu.getByRole('menuitemcheckbox', { name: 'Show the inspector' }).or(menu.getByRole('menuitemcheckbox', { name: 'Hide the inspector' }))).toBeFocused();
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  await expect(page.locator('html')).toHaveAttribute('data-theme', other);
  await expect(more).toBeFocused();
});

test('the explorer toggle and Ctrl+B do nothing where there is no explorer; focus follows navigation', async ({ page }) => {
  await connect(false);
  await page.goto(studio.url + '#/dashboard');
  const toggle = page.getByRole('button', { name: /object explorer.*\(Ctrl\+B\)/ });
  await expect(toggle).toBeDisabled();
  await page.keyboard.press('Control+b');
  await page.getByRole('link', { name: 'SQL' }).click();
  await expect(page.getByRole('heading', { name: 'SQL Console', level: 1 })).toBeFocused();
  await expect(toggle).toBeEnabled();
  // Ctrl+B on the dashboard changed nothing: the explorer is still open here.
  await expect(page.getByRole('complementary', { name: 'Object explorer' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Query history is part of this page' })).toBeDisabled();

  // The skip link is the first stop and leads into the page.
  await page.goto(studio.url + '#/health');
  await page.reload();
  await expect(page.getByRole('heading', { name: 'Health', level: 1 })).toBeAttached();
  await page.keyboard.press('Tab');
  const skip = page.getByRole('link', { name: 'Skip to the page' });
  await expect(skip).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(page.getByRole('heading', { name: 'Health', level: 1 })).toBeFocused();
});

test('palette: "connect" finds more than Log out, which asks first; New query tab and Add server', async ({ page }) => {
  await connect(false);
  await page.goto(studio.url + '#/dashboard');
  await expect(page.getByRole('heading', { name: 'Dashboard', level: 1 })).toBeAttached();
  await page.keyboard.press('Control+k');
  await page.getByRole('combobox', { name: 'Search commands' }).fill('connect');
  const list = page.getByRole('listbox', { name: 'Commands' });
  await expect(list.getByRole('option', { name: /Add server/ })).toBeVisible();
  await page.getByRole('combobox', { name: 'Search commands' }).fill('log out');
  await page.keyboard.press('Enter');
  const confirm = page.getByRole('dialog', { name: 'Log out' });
  await expect(confirm).toBeVisible();
  await confirm.getByRole('button', { name: 'Stay signed in' }).click();
  await expect(page.getByTestId('login-screen')).toHaveCount(0);

  await page.keyboard.press('Control+k');
  await page.getByRole('combobox', { name: 'Search commands' }).fill('new query tab');
  await page.keyboard.press('Enter');
  await expect(page).toHaveURL(/#\/sql$/);
  await page.keyboard.press('Control+k');
  await page.getByRole('combobox', { name: 'Search commands' }).fill('new query tab');
  await page.keyboard.press('Enter');
  const tabs = page.getByRole('tablist', { name: 'Query tabs' });
  await expect(tabs.getByRole('tab', { name: 'Query 1' })).toHaveCount(1);
  await expect(tabs.getByRole('tab', { name: 'Query 2' })).toHaveCount(1);

  await page.keyboard.press('Control+k');
  await page.getByRole('combobox', { name: 'Search commands' }).fill('log out');
  await page.keyboard.press('Enter');
  await page.getByRole('dialog', { name: 'Log out' }).getByRole('button', { name: 'Log out' }).click();
  await expect(page.getByTestId('login-screen')).toBeVisible();
});

test('login hierarchy: the last server is preselected, the mock is offered openly, focus in the first empty field', async ({ page }) => {
  await connect(true);
  await ipc(studio, 'connections.disconnect', {});
  await page.goto(studio.url);
  await expect(page.getByLabel('Bridge port')).toHaveValue(String(bridge.port));
  await expect(page.getByLabel('Recent servers')).toHaveValue(/.+/);
  await expect(page.getByLabel('Password', { exact: true })).toBeFocused();
  await expect(page.getByLabel('Use mock data (no server required)')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Connect', exact: true })).toHaveClass(/primary/);
  await expect(page.getByRole('main')).toHaveCount(1);
});
