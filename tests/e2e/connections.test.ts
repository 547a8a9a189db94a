// Signing in, testing an address, keeping a session and losing it, against
// the real studio (--serve) and the real dev bridge.
import { expect, test, type Page } from '@playwright/test';
import { freshHome, ipc, removeHome, startDevBridge, startStudio, type DevBridge, type Studio } from './harness';
import { keyringAvailable, startKeyring } from './keyring';

// No Secret Service: the studio must say it cannot keep a session, never hang.
const NO_VAULT = { DBUS_SESSION_BUS_ADDRESS: '', XDG_RUNTIME_DIR: '/nonexistent' };
const KEPT = 'kestova.studio.kept-session';
const PROFILES = 'kestova.studio.serverProfiles';

type Summary = { activeId: string | null; connections: { id: string; status: string; username: string }[] };

async function result<T>(studio: Studio, command: string, args: unknown = {}): Promise<T> {
  const answer = (await ipc(studio, command, args)) as { ok: boolean; result: T; error?: unknown };
  expect(answer.ok, JSON.stringify(answer.error)).toBe(true);
  return answer.result;
}

async function openLogin(page: Page, studio: Studio) {
  await page.goto(studio.url);
  await expect(page.getByTestId('login-screen')).toBeVisible();
}

async function fill(page: Page, host: string, port: string | number, password: string, username = 'admin') {
  await page.getByLabel('Bridge host').fill(host);
  await page.getByLabel('Bridge port').fill(String(port));
  await page.getByLabel('Username').fill(username);
  await page.getByLabel('Password', { exact: true }).fill(password);
}

async function expectSignedIn(page: Page) {
  await expect(page.getByRole('button', { name: 'Log out' }).first()).toBeVisible();
  await expect(page.getByTestId('login-screen')).toHaveCount(0);
}

let studio: Studio;
let bridge: DevBridge;

test.describe('with one studio and one dev bridge', () => {
  test.beforeEach(async () => {
    studio = await startStudio({ env: NO_VAULT });
    bridge = await startDevBridge(['--password', 'e2e-secret']);
  });
  test.afterEach(async () => {
    await bridge.stop();
    await studio.stop();
    removeHome(studio.home);
  });

  test('mock sign-in keeps no profile and no session', async ({ page }) => {
    await openLogin(page, studio);
    await page.getByText('More options').click();
    await page.getByLabel('Use mock data (no server required)').check();
    await expect(page.getByLabel('Bridge host')).toBeDisabled();
    await expect(page.getByLabel('Keep me signed in on this device')).toBeDisabled();
    await expect(page.getByRole('button', { name: 'Test connection' })).toBeDisabled();
    await expect(page.getByTestId('transport-note')).toHaveCount(0);
    await page.getByLabel('Password', { exact: true }).fill('anything');
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    await expectSignedIn(page);
    expect((await result<Summary>(studio, 'connections.list')).activeId).toBe('mock');
    expect(await result(studio, 'store.snapshot', { keys: [PROFILES, KEPT] })).toEqual({ [PROFILES]: null, [KEPT]: null });
  });

  test('dev bridge: a wrong password is shown, the right one signs in and saves the profile', async ({ page }) => {
    await openLogin(page, studio);
    await fill(page, bridge.host, bridge.port, 'wrong');
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    // The server's own words, not the generic session text.
    await expect(page.getByTestId('login-error')).toHaveText('Error: invalid username or password');
    expect((await result<Summary>(studio, 'connections.list')).connections).toHaveLength(0);

    await page.getByLabel('Password', { exact: true }).fill(bridge.password);
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    await expectSignedIn(page);
    const profiles = await result<{ profiles: { label: string; lastUsername?: string; environment: string }[] }>(
      studio,
      'connections.profiles',
    );
    expect(profiles.profiles).toHaveLength(1);
    expect(profiles.profiles[0]).toMatchObject({ label: `127.0.0.1:${bridge.port}`, lastUsername: 'admin', environment: 'local' });

    // Back on the login form the saved server is offered and fills the fields.
    await page.getByRole('button', { name: 'Log out' }).first().click();
    await expect(page.getByTestId('login-screen')).toBeVisible();
    await page.getByLabel('Bridge port').fill('1');
    await page.getByLabel('Recent servers').selectOption({ label: `127.0.0.1:${bridge.port}` });
    await expect(page.getByLabel('Bridge port')).toHaveValue(String(bridge.port));
  });

  test('rate limiting: the form says "login attempts", the test result "attempts"', async ({ page }) => {
    for (let i = 0; i < 5; i++) {
      await ipc(studio, 'connections.connect', {
        host: bridge.host, port: bridge.port, username: 'admin', password: 'wrong', mock: false,
      });
    }
    await openLogin(page, studio);
    await fill(page, bridge.host, bridge.port, bridge.password);
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    await expect(page.getByTestId('login-error')).toHaveText(
      'Error: Too many login attempts — this username or address is temporarily locked out. Wait a moment before trying again.',
    );
    await page.getByRole('button', { name: 'Test connection' }).click();
    await expect(page.getByTestId('test-result')).toHaveText(
      'Rate limited Too many attempts — this username or address is temporarily locked out. Wait a moment before trying again.',
    );
  });

  test('"Test connection" outcomes, without opening a session', async ({ page }) => {
    await openLogin(page, studio);
    const outcome = page.getByTestId('test-result');
    const run = async () => {
      await page.getByRole('button', { name: 'Test connection' }).click();
      await expect(page.getByRole('button', { name: 'Test connection' })).toBeEnabled();
    };
    await fill(page, bridge.host, bridge.port, bridge.password);
    await run();
    await expect(outcome).toHaveAttribute('data-outcome', 'ok');
    await expect(outcome).toContainText(/^Connected Connected to Kestova .+\. Engines on: \w+/);

    const cases: [string, string, string, string][] = [
      ['   ', String(bridge.port), bridge.password, 'Invalid address Enter a bridge host.'],
      ['127.0.0.1', '0', bridge.password, 'Invalid address The port must be a whole number between 1 and 65535.'],
      ['127.0.0.1', '80.5', bridge.password, 'Invalid address The port must be a whole number between 1 and 65535.'],
      ['127.0.0.1', String(bridge.port), 'wrong', 'Authentication failed invalid username or password'],
    ];
    for (const [host, port, password, text] of cases) {
      await fill(page, host, port, password);
      await run();
      await expect(outcome).toHaveText(text);
    }
    await fill(page, '127.0.0.1', '1', 'x');
    await run();
    await expect(outcome).toContainText('Server unavailable Could not reach the Studio bridge.');
    expect((await result<Summary>(studio, 'connections.list')).connections).toHaveLength(0);
  });

  test('transport notes: plaintext to a non-local host is an alert', async ({ page }) => {
    await openLogin(page, studio);
    const note = page.getByTestId('transport-note');
    const cases: [string, boolean, string][] = [
      ['db.example.com', false, 'Plaintext (http) to a non-local host — your password and every query are sent unencrypted. Enable TLS.'],
      ['127.0.0.2', false, 'Plaintext (http) — fine for the local dev bridge; enable TLS for a remote server.'],
      ['studio.localhost', false, 'Plaintext (http) — fine for the local dev bridge; enable TLS for a remote server.'],
      ['db.example.com', true, 'Encrypted — this connection uses TLS (https).'],
    ];
    for (const [host, tls, text] of cases) {
      await page.getByLabel('Bridge host').fill(host);
      await page.getByLabel('Use TLS (connect over https)').setChecked(tls);
      await expect(note).toContainText(text);
      if (text.includes('non-local')) await expect(note).toHaveAttribute('role', 'alert');
      else await expect(note).not.toHaveAttribute('role', 'alert');
    }
    await page.getByLabel('Environment').selectOption('Production');
    await expect(page.getByTestId('production-warning')).toContainText('You have labelled this server production.');
  });

  test('without a credential vault the form says the session cannot be kept', async ({ page }) => {
    await openLogin(page, studio);
    // Asked at opening: the box cannot be ticked under the notice.
    await expect(page.getByTestId('vault-unavailable')).toContainText('No credential vault is reachable on this device');
    await expect(page.getByLabel('Keep me signed in on this device')).toBeDisabled();
    await expect(page.getByLabel('Keep me signed in on this device')).not.toBeChecked();
    await expect(page.getByText('A reload will not ask for your password again.')).toHaveCount(0);
    await fill(page, bridge.host, bridge.port, bridge.password);
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    await expectSignedIn(page);
    expect(await result(studio, 'store.snapshot', { keys: [KEPT] })).toEqual({ [KEPT]: null });
  });

  test('two connections: add one, switch, close', async ({ page }) => {
    await openLogin(page, studio);
    await fill(page, bridge.host, bridge.port, bridge.password);
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    await expectSignedIn(page);
    const serverId = `127.0.0.1:${bridge.port}`;
    let s = await result<Summary>(studio, 'connections.connect', {
      host: '127.0.0.1', port: 8428, username: 'u', password: 'p', mock: true,
    });
    expect(s.connections.map((c) => c.id)).toEqual([serverId, 'mock']);
    expect(s.activeId).toBe('mock');
    s = await result<Summary>(studio, 'connections.switch', { id: serverId });
    expect(s.activeId).toBe(serverId);
    // Each connection answers through its own client.
    const onServer = await result<{ ok: boolean }>(studio, 'bridge.call', { connection: serverId, op: 'health', args: {} });
    expect(onServer.ok).toBe(true);
    s = await result<Summary>(studio, 'connections.close', { id: serverId });
    expect(s.activeId).toBe('mock');
    await page.reload();
    await expectSignedIn(page);
  });
});

test('an expired token shows the session-expired screen; "Reconnect" signs in again', async ({ page }) => {
  const s = await startStudio({ env: NO_VAULT });
  const b = await startDevBridge(['--password', 'e2e-secret', '--token-ttl', '2']);
  try {
    await openLogin(page, s);
    await fill(page, b.host, b.port, b.password);
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    await expectSignedIn(page);
    await page.waitForTimeout(2500);
    const failed = (await ipc(s, 'bridge.call', { op: 'sql', args: { sql: 'SELECT 1' } })) as { ok: boolean; error: { code?: string } };
    expect(failed.ok).toBe(false);
    expect(failed.error.code).toBe('auth.expired');
    await page.reload();
    const screen = page.getByTestId('session-expired');
    await expect(screen).toBeVisible();
    await expect(screen).toContainText('Your session expired. Enter the password to reconnect');
    await expect(screen).toContainText(`127.0.0.1:${b.port}`);
    await expect(screen).toContainText('signed in as admin');
    await expect(screen.getByLabel('Plaintext (not encrypted)')).toBeVisible();
    await expect(screen.getByLabel('Password')).toBeFocused();

    await screen.getByLabel('Password').fill('wrong');
    await screen.getByRole('button', { name: 'Reconnect' }).click();
    await expect(screen.getByTestId('login-error')).toHaveText('Error: invalid username or password');
    await screen.getByLabel('Password').fill(b.password);
    await screen.getByRole('button', { name: 'Reconnect' }).click();
    await expectSignedIn(page);
    await expect(page.getByTestId('session-expired')).toHaveCount(0);
  } finally {
    await b.stop();
    await s.stop();
    removeHome(s.home);
  }
});

test('keep me signed in: the session survives a restart, logging out ends it', async ({ page }) => {
  test.skip(!keyringAvailable(), 'gnome-keyring or dbus-daemon not installed');
  const home = freshHome();
  const keyring = await startKeyring(home);
  const b = await startDevBridge(['--password', 'e2e-secret']);
  try {
    let s = await startStudio({ home, env: keyring.env });
    await openLogin(page, s);
    await fill(page, b.host, b.port, b.password);
    await page.getByLabel('Keep me signed in on this device').check();
    await expect(page.getByTestId('vault-unavailable')).toHaveCount(0);
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    await expectSignedIn(page);
    const stored = (await result<Record<string, string | null>>(s, 'store.snapshot', { keys: [KEPT] }))[KEPT];
    expect(JSON.parse(stored ?? 'null')).toEqual({ config: { host: '127.0.0.1', port: b.port } });
    await s.stop();

    s = await startStudio({ home, env: keyring.env });
    await page.goto(s.url);
    await expectSignedIn(page);
    expect((await result<Summary>(s, 'connections.list')).activeId).toBe(`127.0.0.1:${b.port}`);

    await page.getByRole('button', { name: 'Log out' }).first().click();
    await expect(page.getByTestId('login-screen')).toBeVisible();
    expect(await result(s, 'store.snapshot', { keys: [KEPT] })).toEqual({ [KEPT]: null });
    await s.stop();

    // Nothing left to restore.
    s = await startStudio({ home, env: keyring.env });
    await openLogin(page, s);
    await s.stop();
  } finally {
    await b.stop();
    keyring.stop();
    removeHome(home);
  }
});
