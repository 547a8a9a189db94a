// The login form against servers that misbehave: each shows its own plain
// message from "Test connection" and from "Connect", a hang ends by Cancel,
// and a stop signal ends the studio even while a connect hangs.
import { createServer as createHttpServer, type Server } from 'node:http';
import { createServer as createTcpServer, type Server as TcpServer, type Socket } from 'node:net';
import { expect, test, type Page } from '@playwright/test';
import { ipc, removeHome, startDevBridge, startStudio, type DevBridge, type Studio } from './harness';

const NO_VAULT = { DBUS_SESSION_BUS_ADDRESS: '', XDG_RUNTIME_DIR: '/nonexistent' };

function listen(server: Server | TcpServer): Promise<number> {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve((server.address() as { port: number }).port)));
}

function close(server: Server | TcpServer): Promise<void> {
  return new Promise((resolve) => server.close(() => resolve()));
}

/** Accepts connections and never says a word. */
function silentServer(): { server: TcpServer; sockets: Set<Socket> } {
  const sockets = new Set<Socket>();
  const server = createTcpServer((s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  return { server, sockets };
}

async function freePort(): Promise<number> {
  const s = createTcpServer();
  const port = await listen(s);
  await close(s);
  return port;
}

async function fill(page: Page, port: number, password: string) {
  await page.getByLabel('Bridge host').fill('127.0.0.1');
  await page.getByLabel('Bridge port').fill(String(port));
  await page.getByLabel('Username').fill('admin');
  await page.getByLabel('Password', { exact: true }).fill(password);
}

let studio: Studio;
let bridge: DevBridge;
let empty404: Server;
let html404: Server;
let silent: ReturnType<typeof silentServer>;
const ports: Record<string, number> = {};

test.beforeAll(async () => {
  empty404 = createHttpServer((_req, res) => {
    res.statusCode = 404;
    res.end();
  });
  html404 = createHttpServer((_req, res) => {
    res.statusCode = 404;
    res.setHeader('Content-Type', 'text/html');
    res.end('<!doctype html><title>404 Not Found</title><h1>Not Found</h1>');
  });
  silent = silentServer();
  ports.empty = await listen(empty404);
  ports.html = await listen(html404);
  ports.silent = await listen(silent.server);
  ports.refused = await freePort();
  bridge = await startDevBridge(['--password', 'right-one']);
  ports.bridge = bridge.port;
});

test.afterAll(async () => {
  for (const s of silent.sockets) s.destroy();
  await Promise.all([close(empty404), close(html404), close(silent.server), bridge.stop()]);
});

test.beforeEach(async () => {
  studio = await startStudio({ env: NO_VAULT });
});
test.afterEach(async () => {
  await studio.stop();
  removeHome(studio.home);
});

const notABridge = (port: number) => `The server at http://127.0.0.1:${port} answered, but not as a Studio bridge.`;

// What each server must show: the test result's label and text, and the
// form's error after Connect. The two 404s say the same thing both ways.
const peers: { name: string; port: () => number; password?: string; label: string; test: (p: number) => string; connect: (p: number) => string }[] = [
  { name: 'empty 404', port: () => ports.empty!, label: 'Unsupported server', test: notABridge, connect: notABridge },
  { name: 'HTML 404', port: () => ports.html!, label: 'Unsupported server', test: notABridge, connect: notABridge },
  {
    name: 'refused port',
    port: () => ports.refused!,
    label: 'Server unavailable',
    test: () => 'Could not reach the Studio bridge. Is the server running with [bridge] enabled? (',
    connect: (p) => `cannot reach the Studio bridge at http://127.0.0.1:${p} — is the server running with [bridge] enabled? (`,
  },
  {
    name: 'wrong password on the dev bridge',
    port: () => ports.bridge!,
    password: 'wrong-one',
    label: 'Authentication failed',
    test: () => 'invalid username or password',
    connect: () => 'invalid username or password',
  },
];

for (const peer of peers) {
  test(`${peer.name}: the same plain message from Test and Connect`, async ({ page }) => {
    const port = peer.port();
    await page.goto(studio.url);
    await fill(page, port, peer.password ?? 'pw');
    await page.getByRole('button', { name: 'Test connection' }).click();
    const result = page.getByTestId('test-result');
    await expect(result).toContainText(peer.label);
    await expect(result).toContainText(peer.test(port));
    await expect(result).not.toContainText('authentication required or session expired');
    // Announced: the result sits in a live status region.
    await expect(page.getByRole('status').filter({ has: result })).toHaveCount(1);

    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    const error = page.getByTestId('login-error');
    await expect(error).toContainText(`Error: ${peer.connect(port)}`);
    await expect(result).toHaveCount(0); // the earlier test's answer went with the new attempt
    const text = (await error.textContent()) ?? '';
    expect(text.match(/cannot reach|Could not reach/gi)?.length ?? 0, `wrapped twice: ${text}`).toBeLessThanOrEqual(1);
    expect(text).not.toContain('Authentication failed');

    // Editing a field clears the outcome of the earlier attempt.
    await page.getByLabel('Bridge port').fill(String(port) + '0');
    await expect(error).toHaveCount(0);
  });
}

test('a server that never answers: Test and Connect hang until Cancel', async ({ page }) => {
  await page.goto(studio.url);
  await fill(page, ports.silent!, 'pw');

  await page.getByRole('button', { name: 'Test connection' }).click();
  await expect(page.getByRole('button', { name: 'Testing…' })).toBeDisabled();
  await page.getByRole('button', { name: 'Cancel test' }).click();
  await expect(page.getByRole('button', { name: 'Test connection' })).toBeEnabled();
  await expect(page.getByTestId('cancel-note')).toHaveText('The test was cancelled.');

  await page.getByRole('button', { name: 'Connect', exact: true }).click();
  await expect(page.getByRole('button', { name: 'Connecting…' })).toBeDisabled();
  await page.getByRole('button', { name: 'Cancel connecting' }).click();
  await expect(page.getByRole('button', { name: 'Connect', exact: true })).toBeEnabled();
  await expect(page.getByTestId('login-error')).toHaveCount(0);
  // The core is free again: the next connect goes through.
  await fill(page, ports.bridge!, 'right-one');
  await page.getByRole('button', { name: 'Connect', exact: true }).click();
  await expect(page.getByRole('button', { name: 'Log out' })).toBeVisible();
});

test('a port outside 1..65535 is a field error, sent nowhere', async ({ page }) => {
  await page.goto(studio.url);
  await fill(page, 70000, 'pw');
  await page.getByRole('button', { name: 'Connect', exact: true }).click();
  await expect(page.getByTestId('field-error')).toHaveText('The port must be a whole number between 1 and 65535.');
  await expect(page.getByLabel('Bridge port')).toHaveAttribute('aria-invalid', 'true');
  await expect(page.getByLabel('Bridge port')).toBeFocused();
  await expect(page.getByTestId('login-error')).toHaveCount(0);
});

test('a stop signal ends the studio while a connect hangs', async () => {
  const hung = ipc(studio, 'connections.connect', { host: '127.0.0.1', port: ports.silent, username: 'admin', password: 'pw', mock: false }).catch(() => null);
  await new Promise((r) => setTimeout(r, 500));
  const started = Date.now();
  const code = await studio.stop();
  expect(Date.now() - started, 'the hung request held the process').toBeLessThan(5_000);
  expect(code).toBe(0);
  await hung;
});
