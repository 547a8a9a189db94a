// The cache page worked through as a user does, against the offline mock and
// against the dev bridge: scans by pattern with "Load more", a TTL that counts
// down, increments, persist, delete with its confirmation (typed on a
// production connection), and a namespace exported and imported into another.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Page } from '@playwright/test';
import { connectDevBridge, ipc, removeHome, startDevBridge, startStudio, startStudioOnMock, type DevBridge, type Studio } from './harness';

const SHOTS = process.env.CACHE_SHOTS;

async function shoot(page: Page, name: string): Promise<void> {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  for (const [w, h] of [[1024, 640], [1440, 900]] as const) {
    for (const theme of ['light', 'dark']) {
      await page.setViewportSize({ width: w, height: h });
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await page.screenshot({ path: join(SHOTS, `${name}-${w}x${h}-${theme}.png`) });
    }
  }
  await page.setViewportSize({ width: 1280, height: 800 });
}

/** Writes entries straight through the connection's bridge (the seed, not the thing tested). */
async function seed(studio: Studio, namespace: string, entries: { key: string; value: string; ttl_ms?: number }[]): Promise<void> {
  const answer = (await ipc(studio, 'bridge.call', { op: 'cacheImport', args: { namespace, entries } })) as { ok: boolean; result: { imported: number } };
  expect(answer.ok).toBe(true);
  expect(answer.result.imported).toBe(entries.length);
}

async function exported(studio: Studio, namespace: string): Promise<{ key: string; value: string; ttl_ms: number | null }[]> {
  const answer = (await ipc(studio, 'bridge.call', { op: 'cacheExport', args: { namespace } })) as { result: { entries: { key: string; value: string; ttl_ms: number | null }[] } };
  return answer.result.entries;
}

async function openCache(page: Page, studio: Studio): Promise<void> {
  await page.goto(studio.url + '#/cache');
  await expect(page.getByRole('button', { name: 'List keys' })).toBeVisible();
}

const field = (page: Page, name: string) => page.getByRole('textbox', { name, exact: true });
const keysTable = (page: Page) => page.getByRole('table', { name: 'Keys' });
const status = (page: Page) => page.getByRole('status', { name: 'Cache status' });
const viewer = (page: Page) => page.locator('.cache-page .bottom-viewer-body');
const entryActions = (page: Page) => page.getByRole('toolbar', { name: 'Entry actions' });

async function listKeys(page: Page, namespace: string, pattern: string, limit = '100'): Promise<void> {
  await field(page, 'Namespace').fill(namespace);
  await field(page, 'Pattern').fill(pattern);
  await field(page, 'Limit').fill(limit);
  await page.getByRole('button', { name: 'List keys' }).click();
}

async function runEntry(page: Page, button: string): Promise<void> {
  await entryActions(page).getByRole('button', { name: button, exact: true }).click();
}

async function ttlOf(page: Page, key: string): Promise<string> {
  return (await keysTable(page).getByRole('row').filter({ has: page.getByRole('cell', { name: key, exact: true }) }).getByRole('cell').nth(1).textContent()) ?? '';
}

function seconds(text: string): number {
  const m = /^(\d+) s$/.exec(text);
  if (!m) throw new Error(`not a seconds text: ${text}`);
  return Number(m[1]);
}

/** The whole walk, the same on both peers. */
async function walkThrough(page: Page, studio: Studio, ns: string): Promise<void> {
  const users = Array.from({ length: 230 }, (_, i) => ({ key: `user:${String(i).padStart(3, '0')}`, value: `u${i}` }));
  await seed(studio, ns, [...users, { key: 'order:1', value: 'o1' }, { key: 'json', value: '{"a": 1, "big": 12345678901234567890}' }]);
  await openCache(page, studio);
  await shoot(page, 'cache-empty');

  // Scan with a pattern, then "Load more" continues that scan even after the pattern field changed.
  await listKeys(page, ns, 'user:*', '100');
  await expect(status(page)).toContainText(/^100 keys · 230 scanned|^100 keys · \d+ scanned/);
  await expect(page.getByRole('tab', { name: 'Browse keys (100)' })).toBeVisible();
  await expect(status(page)).toContainText('more to scan');
  await field(page, 'Pattern').fill('order:*');
  await field(page, 'Limit').fill('5');
  await page.getByRole('button', { name: 'Load more' }).click();
  await expect(page.getByRole('tab', { name: 'Browse keys (200)' })).toBeVisible();
  await expect(keysTable(page).getByRole('cell', { name: 'order:1' })).toHaveCount(0);
  await expect(keysTable(page).getByRole('cell', { name: 'user:000', exact: true })).toBeVisible();
  await expect(keysTable(page).getByRole('cell', { name: 'user:199', exact: true })).toBeVisible();
  await shoot(page, 'cache-many-keys');
  await page.getByRole('button', { name: 'Load more' }).click();
  await expect(page.getByRole('tab', { name: 'Browse keys (230)' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Load more' })).toHaveCount(0);
  await expect(status(page)).not.toContainText('more to scan');

  // Choosing a row reads it; Down moves to the next row and Enter reads that one.
  await keysTable(page).getByRole('cell', { name: 'user:007', exact: true }).click();
  await expect(viewer(page)).toContainText('u7');
  await expect(field(page, 'Key')).toHaveValue('user:007');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await expect(field(page, 'Key')).toHaveValue('user:008');
  await expect(viewer(page)).toContainText('u8');

  // The key's menu from the keyboard; the namespace's menu shows what the bridge does not carry.
  await page.keyboard.press('Shift+F10');
  const keyMenu = page.getByRole('menu', { name: 'Actions for user:008' });
  await expect(keyMenu.getByRole('menuitem', { name: 'Delete user:008…' })).toBeEnabled();
  await expect(keyMenu.getByRole('menuitem', { name: 'Copy value' })).toBeEnabled();
  await page.keyboard.press('Escape');
  await expect(keyMenu).toHaveCount(0);
  await page.getByRole('button', { name: 'Namespace actions' }).click();
  const nsMenu = page.getByRole('menu', { name: `Actions for ${ns}` });
  await expect(nsMenu.getByRole('menuitem', { name: 'Flush namespace' })).toBeDisabled();
  await expect(nsMenu.getByRole('menuitem', { name: 'Flush namespace' })).toHaveAttribute('title', /Clearing a namespace exists in the Kestova cache engine/);
  await page.keyboard.press('Escape');

  // A TTL that is not a whole number of milliseconds is refused and nothing is written.
  await page.getByRole('button', { name: 'Add key' }).click();
  await field(page, 'Namespace').fill(ns);
  await field(page, 'Key').fill('ttl:k');
  await field(page, 'Value (for set)').fill('short-lived');
  for (const bad of ['abc', '1.5', '-3']) {
    await field(page, 'TTL ms (optional)').fill(bad);
    await page.getByRole('button', { name: 'Set', exact: true }).click();
    await expect(page.getByRole('alert').filter({ hasText: 'The TTL in milliseconds must be a whole number above 0' })).toContainText(`\`${bad}\` is not.`);
  }
  await runEntry(page, 'Exists');
  await expect(viewer(page)).toContainText('"exists": false');

  // Set with a TTL, then watch it count down on the next reads.
  await field(page, 'TTL ms (optional)').fill('30000');
  await page.getByRole('button', { name: 'Set', exact: true }).click();
  await expect(status(page)).toContainText(/Set · ok/);
  await listKeys(page, ns, 'ttl:*');
  await expect(keysTable(page).getByRole('row')).toHaveCount(2);
  const first = seconds(await ttlOf(page, 'ttl:k'));
  expect(first).toBeGreaterThanOrEqual(27);
  expect(first).toBeLessThanOrEqual(29);
  await expect(keysTable(page).getByRole('cell', { name: /\d+ s/ })).toHaveAttribute('title', /snapshot, not a live countdown/);
  await page.waitForTimeout(2200);
  await page.getByRole('button', { name: 'List keys' }).click();
  await expect.poll(async () => seconds(await ttlOf(page, 'ttl:k'))).toBeLessThanOrEqual(first - 2);
  await runEntry(page, 'TTL');
  await page.getByRole('tab', { name: 'Details' }).click();
  await expect(viewer(page)).toContainText(/TTL\d+ s/);

  // Persist removes the expiry.
  await runEntry(page, 'Persist');
  await expect(status(page)).toContainText('Persist · ok');
  await runEntry(page, 'TTL');
  await page.getByRole('tab', { name: 'Details' }).click();
  await expect(viewer(page)).toContainText('TTLno expiry');
  await page.getByRole('button', { name: 'List keys' }).click();
  await expect.poll(() => ttlOf(page, 'ttl:k')).toBe('no expiry');

  // Incr by the By field; text in it increments by 1.
  await field(page, 'Key').fill('counter');
  await field(page, 'By').fill('5');
  await runEntry(page, 'Incr');
  await expect(viewer(page)).toContainText('"value": 5');
  await field(page, 'By').fill('abc');
  await runEntry(page, 'Incr');
  await expect(viewer(page)).toContainText('"value": 6');
  await runEntry(page, 'Get');
  await expect(viewer(page)).toContainText('6');

  // A JSON value offers the JSON tab.
  await field(page, 'Key').fill('json');
  await runEntry(page, 'Get');
  await page.getByRole('tab', { name: 'JSON' }).click();
  await expect(viewer(page)).toContainText('Studio parsed this string as JSON. The server reports no key type.');
  await expect(viewer(page)).toContainText('12345678901234567890');
}

/** Exports `from` through the page, then imports the file into `to`. */
async function exportAndImport(page: Page, studio: Studio, from: string, to: string, production: boolean): Promise<void> {
  await openCache(page, studio);
  await field(page, 'Namespace').fill(from);
  await page.getByRole('button', { name: 'Export / Import' }).click();
  const downloading = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Export namespace' }).click();
  const download = await downloading;
  expect(download.suggestedFilename()).toBe(`${from}.cache.json`);
  const path = join(studio.home, `${from}.cache.json`);
  await download.saveAs(path);
  const text = readFileSync(path, 'utf8');
  // Node's own JSON reader, not ours, reads the file.
  const entries = JSON.parse(text) as { key: string; value: string; ttl_ms: number | null }[];
  expect(text.startsWith('[\n  {\n    "key": ')).toBe(true);
  const before = await exported(studio, from);
  expect(entries.map((e) => e.key).sort()).toEqual(before.map((e) => e.key).sort());
  await expect(viewer(page)).toContainText(`Exported ${before.length} entries as ${from}.cache.json.`);

  await field(page, 'Namespace').fill(to);
  const choosing = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: 'Import', exact: true }).click();
  await (await choosing).setFiles(path);
  if (production) {
    const dialog = page.getByRole('dialog', { name: 'Production — confirm this change' });
    await expect(dialog).toContainText(`On a PRODUCTION connection, this will write ${entries.length} entries into ${to}, replacing any key already stored under the same name.`);
    await dialog.getByRole('textbox').fill('PRODUCTION');
    await dialog.getByRole('button', { name: 'Do it' }).click();
  }
  await expect(viewer(page)).toContainText(`${entries.length} imported, 0 failed.`);
  await expect(status(page)).toContainText('Import · ok');

  const after = await exported(studio, to);
  const byKey = new Map(before.map((e) => [e.key, e]));
  expect(after.length).toBe(before.length);
  for (const e of after) {
    const src = byKey.get(e.key)!;
    expect(e.value).toBe(src.value);
    if (src.ttl_ms === null) expect(e.ttl_ms).toBeNull();
    else expect(Math.abs((e.ttl_ms ?? 0) - src.ttl_ms)).toBeLessThan(5000);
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

  test('scan, load more, TTL count-down, persist, incr and JSON values', async ({ page }) => {
    await walkThrough(page, studio, 'm1');
  });

  test('delete asks to confirm without typing off production', async ({ page }) => {
    await seed(studio, 'm2', [{ key: 'gone', value: 'x' }]);
    await openCache(page, studio);
    await field(page, 'Namespace').fill('m2');
    await field(page, 'Key').fill('gone');
    await runEntry(page, 'Delete');
    const dialog = page.getByRole('dialog', { name: 'Confirm this change' });
    await expect(dialog).toContainText('This will permanently delete m2 / gone. It cannot be undone.');
    await expect(dialog.getByRole('textbox')).toHaveCount(0);
    await dialog.getByRole('button', { name: 'Do it' }).click();
    await expect(status(page)).toContainText('Delete · ok');
    await runEntry(page, 'Exists');
    await expect(viewer(page)).toContainText('"exists": false');
  });

  test('a namespace exported and imported into another keeps keys, values and TTLs', async ({ page }) => {
    await seed(studio, 'm3', [
      { key: 'a', value: 'one', ttl_ms: 600000 },
      { key: 'b', value: 'two' },
      { key: 'c', value: '{"x": [1, 2]}', ttl_ms: 90000000 },
    ]);
    await exportAndImport(page, studio, 'm3', 'm3-copy', false);
  });

  test('screens: error, big value and the other data types', async ({ page }) => {
    await openCache(page, studio);
    await listKeys(page, 'm4', '', 'abc');
    await expect(page.getByRole('alert')).toHaveText('The limit must be a whole number above 0 — `abc` is not.');
    await shoot(page, 'cache-error');
    const big = Array.from({ length: 4000 }, (_, i) => `line ${i} ${'x'.repeat(60)}`).join('\n');
    await seed(studio, 'm4', [{ key: 'big', value: big }]);
    await field(page, 'Limit').fill('100');
    await page.getByRole('button', { name: 'List keys' }).click();
    await keysTable(page).getByRole('cell', { name: 'big', exact: true }).click();
    await expect(viewer(page)).toContainText('line 3999');
    await shoot(page, 'cache-big-value');
    await page.getByRole('tab', { name: 'Other data types (26)' }).click();
    await expect(page.getByRole('region', { name: 'Lists' })).toContainText('Coming soon');
    await page.getByRole('button', { name: 'List operations' }).click();
    await expect(page.getByRole('menu', { name: 'Actions for Lists' }).getByRole('menuitem', { name: 'Push to the head (LPUSH)' })).toBeDisabled();
    await page.keyboard.press('Escape');
    await shoot(page, 'cache-other-kinds');
  });
});

test.describe('with the dev bridge', () => {
  let studio: Studio;
  let bridge: DevBridge;
  test.beforeAll(async () => {
    studio = await startStudio();
    bridge = await startDevBridge();
  });
  test.afterAll(async () => {
    await bridge.stop();
    await studio.stop();
    removeHome(studio.home);
  });

  async function connect(extra: Record<string, unknown>): Promise<void> {
    await connectDevBridge(studio, bridge, extra);
  }

  test('scan, load more, TTL count-down, persist, incr and JSON values', async ({ page }) => {
    await connect({});
    await walkThrough(page, studio, 'b1');
  });

  test('on production, delete and overwrite ask for the typed word and import asks first', async ({ page }) => {
    await connect({ environment: 'production' });
    await seed(studio, 'p1', [{ key: 'kept', value: 'old', ttl_ms: 3600000 }, { key: 'gone', value: 'x' }]);
    await openCache(page, studio);
    await expect(page.getByRole('toolbar', { name: 'Cache' }).getByText('Production', { exact: true })).toBeVisible();
    await field(page, 'Namespace').fill('p1');

    // A set on a new key writes at once; on an existing key it asks.
    await page.getByRole('button', { name: 'Add key' }).click();
    await field(page, 'Key').fill('fresh');
    await page.getByRole('button', { name: 'Set', exact: true }).click();
    await expect(status(page)).toContainText('Set · ok');
    await field(page, 'Key').fill('kept');
    await page.getByRole('button', { name: 'Set', exact: true }).click();
    let dialog = page.getByRole('dialog', { name: 'Production — confirm this change' });
    await expect(dialog).toContainText('On a PRODUCTION connection, this will replace the value already stored at p1 / kept.');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await runEntry(page, 'Get');
    await expect(viewer(page)).toContainText('old');

    // Persist and delete need the typed word.
    await runEntry(page, 'Persist');
    await expect(dialog).toContainText('remove the expiry from p1 / kept, so it will never age out on its own.');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await field(page, 'Key').fill('gone');
    await runEntry(page, 'Delete');
    dialog = page.getByRole('dialog', { name: 'Production — confirm this change' });
    await expect(dialog).toContainText('On a PRODUCTION connection, this will permanently delete p1 / gone. It cannot be undone.');
    const doIt = dialog.getByRole('button', { name: 'Do it' });
    await expect(doIt).toBeDisabled();
    await dialog.getByRole('textbox').fill('production');
    await expect(doIt).toBeDisabled();
    await shoot(page, 'cache-confirm-production');
    await dialog.getByRole('textbox').fill('PRODUCTION');
    await dialog.getByRole('textbox').press('Enter');
    await expect(dialog).toBeVisible();
    await doIt.click();
    await expect(status(page)).toContainText('Delete · ok');
    await runEntry(page, 'Exists');
    await expect(viewer(page)).toContainText('"exists": false');

    await exportAndImport(page, studio, 'p1', 'p1-copy', true);
  });

  test('loading: a slow peer shows the page busy, and a late answer for an earlier key never shows', async ({ page }) => {
    const slow = await startDevBridge([], { latencyMs: 1500 });
    try {
      await connectDevBridge(studio, slow);
      await openCache(page, studio);
      await field(page, 'Namespace').fill('default');
      await page.getByRole('button', { name: 'List keys' }).click();
      await expect(page.getByRole('button', { name: 'List keys' })).toBeDisabled();
      await expect(page.getByRole('status', { name: 'Working' })).toBeVisible();
      if (SHOTS) {
        for (const [w, h] of [[1024, 640], [1440, 900]] as const)
          for (const theme of ['light', 'dark']) {
            await page.setViewportSize({ width: w, height: h });
            await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
            await page.screenshot({ path: join(SHOTS, `cache-loading-${w}x${h}-${theme}.png`) });
          }
      }
      await expect(page.getByRole('button', { name: 'List keys' })).toBeEnabled({ timeout: 20_000 });

      // Two rows chosen one after the other: the first answer arrives late and never shows.
      await seed(studio, 'slow', [{ key: 'first', value: 'value-of-first' }, { key: 'second', value: 'value-of-second' }]);
      await listKeys(page, 'slow', '');
      await expect(keysTable(page).getByRole('row')).toHaveCount(3, { timeout: 20_000 });
      await page.evaluate(() => {
        const seen: string[] = [];
        (window as unknown as { __seen: string[] }).__seen = seen;
        new MutationObserver(() => seen.push(document.querySelector('.cache-page .bottom-viewer-body')?.textContent ?? '')).observe(document.body, {
          subtree: true, childList: true, characterData: true,
        });
      });
      await keysTable(page).getByRole('cell', { name: 'first', exact: true }).click();
      await keysTable(page).getByRole('cell', { name: 'second', exact: true }).click();
      await expect(viewer(page)).toContainText('value-of-second', { timeout: 20_000 });
      await page.waitForTimeout(500);
      const seen = await page.evaluate(() => (window as unknown as { __seen: string[] }).__seen);
      expect(seen.some((t) => t.includes('value-of-first'))).toBe(false);
      await expect(viewer(page)).toContainText('value-of-second');
    } finally {
      await slow.stop();
    }
  });
});
