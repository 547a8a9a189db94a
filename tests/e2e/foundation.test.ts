import { expect, test } from '@playwright/test';
import { removeHome, startStudio, type Studio } from './harness';

let studio: Studio;

test.beforeAll(async () => {
  studio = await startStudio();
});

test.afterAll(async () => {
  expect(await studio.stop()).toBe(0);
  removeHome(studio.home);
});

test('the view boots and reaches the core through the channel', async ({ page }) => {
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(studio.url);
  await expect(page.locator('#root')).not.toBeEmpty();
  // The token left the address bar but stays usable for the tab, also after a reload.
  expect(page.url()).not.toContain('token=');
  await page.reload();
  const identity = await page.evaluate(async () => {
    const token = sessionStorage.getItem('kestova.studio.launchToken');
    const res = await fetch('/ipc/shell_identity', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: '{}',
    });
    return res.json();
  });
  expect(identity.ok).toBe(true);
  expect(Object.keys(identity.result)).toEqual(['version', 'identifier', 'platform', 'arch', 'data_dir', 'log_file']);
  expect(identity.result.version).toBe('0.1.0-rc.3');
  expect(identity.result.data_dir).toContain('io.kestova.studio');
  expect(errors).toEqual([]);
});

// The view's own scripts are held back in these two tests, so only the entry
// document's inline script can set the theme attribute.
const holdBackModules = (page: import('@playwright/test').Page) =>
  page.route(/\/assets\/.*\.js$/, (route) => route.abort());

test('the hashed inline theme script runs under the policy', async ({ page }) => {
  await page.goto(studio.url);
  await page.evaluate(() => localStorage.setItem('kestova.studio.theme', 'light'));
  await holdBackModules(page);
  await page.goto(studio.origin + '/');
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'light');
});

test('an altered inline script is blocked and the page starts dark', async ({ page }) => {
  const violations: string[] = [];
  await page.exposeFunction('reportViolation', (v: string) => violations.push(v));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) =>
      (window as unknown as { reportViolation(v: string): void }).reportViolation(e.violatedDirective),
    );
  });
  await page.goto(studio.url);
  await page.evaluate(() => localStorage.setItem('kestova.studio.theme', 'light'));
  await holdBackModules(page);
  await page.route(`${studio.origin}/`, async (route) => {
    const response = await route.fetch();
    const body = (await response.text()).replace('kestova.studio.theme', 'kestova.studio.theme ');
    await route.fulfill({ response, body });
  });
  await page.goto(studio.origin + '/');
  await expect.poll(() => violations.length).toBeGreaterThan(0);
  expect(await page.locator('html').getAttribute('data-theme')).toBeNull();
  expect(violations.some((v) => v.startsWith('script-src'))).toBe(true);
});

test('the policy refuses foreign scripts and inline handlers', async ({ page }) => {
  const violations: string[] = [];
  page.on('console', (m) => {
    if (m.type() === 'error' && /Content Security Policy/i.test(m.text())) violations.push(m.text());
  });
  await page.goto(studio.url);
  await expect(page.locator('#root')).not.toBeEmpty();
  const ran = await page.evaluate(async () => {
    const w = window as unknown as { handlerRan?: boolean };
    const div = document.createElement('div');
    div.setAttribute('onclick', 'window.handlerRan = true');
    document.body.appendChild(div);
    div.click();
    return w.handlerRan === true;
  });
  expect(ran).toBe(false);
  expect(violations.length).toBeGreaterThan(0);
});
