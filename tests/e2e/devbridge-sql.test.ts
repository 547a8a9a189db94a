// The studio's live path reaches the dev bridge's real SQL engine: sign in
// from the login screen, then run SQL through the page's own channel.
import { expect, test } from '@playwright/test';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { removeHome, startDevBridge, startStudio, type DevBridge, type Studio } from './harness';

const NO_VAULT = { DBUS_SESSION_BUS_ADDRESS: '', XDG_RUNTIME_DIR: '/nonexistent' };

type Envelope = {
  ok: boolean;
  kind?: string;
  error?: string;
  rows?: { columns: string[]; rows: (string | null)[][]; truncated: boolean; rowCap: number };
  json?: unknown;
};
type Answer = { ok: true; result: Envelope } | { ok: false; error: { name: string; message: string; code?: string } };

let studio: Studio;
let bridge: DevBridge;
let dbDir: string;

test.beforeAll(async () => {
  dbDir = mkdtempSync(join(tmpdir(), 'kestova-sql-'));
  studio = await startStudio({ env: NO_VAULT });
  bridge = await startDevBridge(['--password', 'e2e-secret'], { sqlDb: join(dbDir, 'demo.db') });
});
test.afterAll(async () => {
  await bridge.stop();
  await studio.stop();
  removeHome(studio.home);
  rmSync(dbDir, { recursive: true, force: true });
});

test('signed in from the login screen, SQL through the page reaches the SQL engine', async ({ page }) => {
  await page.goto(studio.url);
  await expect(page.getByTestId('login-screen')).toBeVisible();
  await page.getByLabel('Bridge host').fill(bridge.host);
  await page.getByLabel('Bridge port').fill(String(bridge.port));
  await page.getByLabel('Username').fill(bridge.user);
  await page.getByLabel('Password', { exact: true }).fill(bridge.password);
  await page.getByRole('button', { name: 'Connect', exact: true }).click();
  await expect(page.getByRole('button', { name: 'Log out' }).first()).toBeVisible();

  // The page's channel, as the view's invoke() sends it.
  const call = (sql: string, maxRows?: number) =>
    page.evaluate(
      async ([token, sql, maxRows]) => {
        const args: Record<string, unknown> = { sql, format: 'native' };
        if (maxRows !== null) args.maxRows = maxRows;
        const res = await fetch('/ipc/bridge.call', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
          body: JSON.stringify({ op: 'sql', args }),
        });
        return (await res.json()) as Answer;
      },
      [studio.token, sql, maxRows ?? null] as const,
    );

  const select = await call("SELECT name, country FROM users WHERE id IN (4, 5) ORDER BY id");
  expect(select.ok).toBe(true);
  if (!select.ok) return;
  expect(select.result).toMatchObject({ ok: true, kind: 'rows' });
  expect(select.result.rows).toEqual({
    columns: ['name', 'country'],
    rows: [['Dmitri Volkov', 'NULL'], ['佐藤 健', 'JP']],
    truncated: false,
    rowCap: 100000,
  });

  const big = await call('SELECT exact FROM big_numbers WHERE id = 1');
  expect(big.ok && big.result.rows?.rows).toEqual([['9007199254740993']]);

  const capped = await call('SELECT * FROM sensor_readings', 50);
  expect(capped.ok && capped.result.rows?.rows.length).toBe(50);
  expect(capped.ok && capped.result.rows?.truncated).toBe(true);

  const write = await call("UPDATE users SET active = 0 WHERE country = 'JP'");
  expect(write.ok && write.result).toMatchObject({ ok: true, kind: 'json', json: { rows_affected: 1 } });

  const failed = await call('SELECT * FROM missing_table');
  expect(failed.ok && failed.result).toMatchObject({ ok: false, error: 'no such table: missing_table' });
});
