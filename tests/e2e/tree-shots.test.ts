// Screenshots of the object explorer and the Schema page in both themes at
// the two window sizes, for looking at (not compared): the empty, loading,
// error and big-tree states. Run with STUDIO_SHOTS=1; the pictures land in the
// temporary folder, under kestova-tree-shots/.
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, test, type Page } from '@playwright/test';
import { ipc, removeHome, startDevBridge, startStudio, startStudioOnMock, type DevBridge, type Studio } from './harness';

test.skip(!process.env.STUDIO_SHOTS, 'screenshots only when STUDIO_SHOTS=1');
test.setTimeout(480_000);

const OUT = join(tmpdir(), 'kestova-tree-shots');
const SIZES = [
  { width: 1024, height: 640 },
  { width: 1440, height: 900 },
];
const THEMES = ['light', 'dark'] as const;

async function connect(studio: Studio, bridge: DevBridge) {
  const a = (await ipc(studio, 'connections.connect', { host: bridge.host, port: bridge.port, username: bridge.user, password: bridge.password, mock: false })) as { ok: boolean };
  expect(a.ok).toBe(true);
}

async function shoot(page: Page, studio: Studio, name: string, prepare: (page: Page) => Promise<void>) {
  for (const theme of THEMES) {
    await ipc(studio, 'store.set', { key: 'kestova.studio.theme', value: theme });
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await prepare(page);
      await page.screenshot({ path: join(OUT, `${name}-${theme}-${size.width}.png`) });
    }
  }
}

const label = (page: Page, text: string) =>
  page.getByRole('treeitem').filter({ has: page.locator('.db-tree-label', { hasText: new RegExp(`^${text}$`) }) });

test('explorer and Schema page', async ({ page }) => {
  const mock = await startStudioOnMock();
  const slow = await startDevBridge(['--password', 'shots'], { latencyMs: 4_000 });
  const big = await startDevBridge(['--password', 'shots']);
  const slowStudio = await startStudio({ env: { DBUS_SESSION_BUS_ADDRESS: '', XDG_RUNTIME_DIR: '/nonexistent' } });
  const bigStudio = await startStudio({ env: { DBUS_SESSION_BUS_ADDRESS: '', XDG_RUNTIME_DIR: '/nonexistent' } });
  try {
    await shoot(page, mock, 'empty-and-error', async (p) => {
      await p.goto(mock.url + '#/graph');
      await label(p, 'social').click();
      await label(p, 'Node labels').click();
      await label(p, 'Indexes').click();
      await label(p, 'Linked data').click();
      await expect(p.getByText(/^Could not load/).first()).toBeVisible();
    });
    await shoot(page, mock, 'sql-empty-sections', async (p) => {
      await p.goto(mock.url + '#/sql');
      await label(p, 'Views').click();
      await label(p, 'Functions').click();
      await expect(p.getByText('None').first()).toBeVisible();
    });
    await shoot(page, mock, 'schema', async (p) => {
      await p.goto(mock.url + '#/schema');
      await expect(p.getByText('users,id,INT,false,true')).toBeVisible();
    });

    await connect(slowStudio, slow);
    await shoot(page, slowStudio, 'loading', async (p) => {
      await p.goto(slowStudio.url + '#/sql');
      await expect(p.getByText('Loading…').first()).toBeVisible();
    });

    await connect(bigStudio, big);
    let script = '';
    for (let i = 0; i < 10_000; i++) script += `CREATE TABLE t_${String(i).padStart(5, '0')} (id INTEGER PRIMARY KEY, v TEXT);\n`;
    const made = (await ipc(bigStudio, 'bridge.call', { op: 'sql', args: { sql: script } })) as { ok: boolean; result: { ok: boolean } };
    expect(made.result.ok).toBe(true);
    await shoot(page, bigStudio, 'big-tree', async (p) => {
      await p.goto(bigStudio.url + '#/sql');
      await expect(label(p, 't_00000')).toBeVisible({ timeout: 30_000 });
      await p.getByRole('tree', { name: 'Object explorer' }).evaluate((el) => (el.scrollTop = 24 * 5000));
      await expect(label(p, 't_04990')).toBeVisible();
    });
    await shoot(page, bigStudio, 'big-tree-search', async (p) => {
      await p.goto(bigStudio.url + '#/sql');
      await expect(label(p, 't_00000')).toBeVisible({ timeout: 30_000 });
      await p.getByRole('searchbox', { name: 'Search objects' }).fill('t_0999');
      await expect(label(p, 't_09999')).toBeVisible();
    });
  } finally {
    for (const s of [mock, slowStudio, bigStudio]) {
      await s.stop();
      removeHome(s.home);
    }
    await slow.stop();
    await big.stop();
  }
});
