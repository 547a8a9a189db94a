// Starts the real executables for end-to-end tests: kestova-studio --serve and
// kestova-devbridge, each in a fresh data folder, and stops them afterwards.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { expect, type Page } from '@playwright/test';

export const BUILD_DIR = resolve(process.env.STUDIO_BUILD_DIR ?? join(__dirname, '..', '..', 'build'));
export const BIN = (name: string) => join(BUILD_DIR, 'bin', name);

export interface Running {
  proc: ChildProcess;
  line: string;
  stop(): Promise<number | null>;
}

/** Spawns `bin`, waits for its one stdout line that matches `pattern`. */
export function startProcess(bin: string, args: string[], env: NodeJS.ProcessEnv, pattern: RegExp): Promise<Running> {
  return new Promise((resolvePromise, reject) => {
    const proc = spawn(bin, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    proc.stderr?.on('data', (d: Buffer) => (stderr += d.toString()));
    const timer = setTimeout(() => {
      proc.kill('SIGKILL');
      reject(new Error(`${bin} printed no start line in 20 s; stderr: ${stderr}`));
    }, 20_000);
    proc.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${bin} exited with ${code} before its start line; stderr: ${stderr}`));
    });
    const rl = createInterface({ input: proc.stdout! });
    rl.on('line', (line) => {
      if (!pattern.test(line)) return;
      clearTimeout(timer);
      proc.removeAllListeners('exit');
      const exited = new Promise<number | null>((r) => proc.once('exit', (code) => r(code)));
      resolvePromise({
        proc,
        line,
        stop: async () => {
          if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
          return exited;
        },
      });
    });
  });
}

export interface Studio extends Running {
  url: string;      // start URL with the token
  origin: string;   // http://127.0.0.1:{port}
  token: string;
  home: string;     // temp HOME / XDG_DATA_HOME root
}

export function freshHome(): string {
  return mkdtempSync(join(tmpdir(), 'kestova-e2e-'));
}

/** kestova-studio --serve in `home` (a fresh folder unless given, so a restart can reuse it). */
export async function startStudio(
  opts: { home?: string; env?: NodeJS.ProcessEnv; token?: string; args?: string[] } = {},
): Promise<Studio> {
  const home = opts.home ?? freshHome();
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    ...opts.env,
  };
  const args = ['--serve', '--port', '0'];
  if (opts.token) args.push('--token', opts.token);
  if (opts.args) args.push(...opts.args);
  const r = await startProcess(BIN('kestova-studio'), args, env, /^Kestova Studio serving at /);
  const url = r.line.slice('Kestova Studio serving at '.length).trim();
  const u = new URL(url);
  return { ...r, url, origin: u.origin, token: u.searchParams.get('token') ?? '', home };
}

export interface DevBridge extends Running {
  origin: string;
  host: string;
  port: number;
  user: string;
  password: string;
}

/** What the dev bridge answers SQL from, and how slowly. */
export interface DevBridgeOptions {
  /** A SQLite database file (a new or empty one gets the demo data set); absent: the in-memory demo set. */
  sqlDb?: string;
  /** Every answer waits this many milliseconds first (spinners, cancellation, stale answers). */
  latencyMs?: number;
}

export async function startDevBridge(args: string[] = [], opts: DevBridgeOptions = {}): Promise<DevBridge> {
  const extra: string[] = [];
  if (opts.sqlDb !== undefined) extra.push('--sql-db', opts.sqlDb);
  if (opts.latencyMs !== undefined) extra.push('--latency', String(opts.latencyMs));
  const r = await startProcess(BIN('kestova-devbridge'), ['--port', '0', ...args, ...extra], process.env, /^Kestova dev bridge at /);
  const m = /^Kestova dev bridge at (http:\/\/127\.0\.0\.1:(\d+)) user=(\S+) password=(\S+)$/.exec(r.line);
  if (!m) throw new Error(`unexpected dev bridge line: ${r.line}`);
  return { ...r, origin: m[1]!, host: '127.0.0.1', port: Number(m[2]), user: m[3]!, password: m[4]! };
}

export function removeHome(home: string): void {
  rmSync(home, { recursive: true, force: true });
}

/** POSTs one command to a running studio, as the view's channel does. */
export async function ipc(studio: Studio, command: string, args: unknown = {}): Promise<unknown> {
  const res = await fetch(`${studio.origin}/ipc/${command}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${studio.token}` },
    body: JSON.stringify(args),
  });
  return res.json();
}

/** `ipc` with the body and the answer as raw text, for exact numbers the Node side would round. */
export async function ipcText(studio: Studio, command: string, body: string): Promise<string> {
  const res = await fetch(`${studio.origin}/ipc/${command}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${studio.token}` },
    body,
  });
  return res.text();
}

export const TEST_HOOKS_MISSING = 'the view was built without STUDIO_TEST_HOOKS=1 (scripts/test.sh sets it)';

/** True when the served view carries the test hooks (built with STUDIO_TEST_HOOKS=1). */
export async function hasTestHooks(page: import('@playwright/test').Page): Promise<boolean> {
  return page.evaluate(() => '__kestovaStudioTest' in globalThis);
}

/** A studio already connected to its offline mock (what most page tests start from). */
export async function startStudioOnMock(): Promise<Studio> {
  const studio = await startStudio();
  const answer = (await ipc(studio, 'connections.connect', { host: '127.0.0.1', port: 8428, username: 'admin', password: 'admin', mock: true })) as { ok: boolean };
  if (!answer.ok) {
    await studio.stop();
    removeHome(studio.home);
    throw new Error('the offline mock did not connect');
  }
  return studio;
}

/** Connects a running studio to a dev bridge (extra: connection fields such as production or readOnly). */
export async function connectDevBridge(studio: Studio, bridge: DevBridge, extra: Record<string, unknown> = {}): Promise<void> {
  const answer = (await ipc(studio, 'connections.connect', {
    host: bridge.host, port: bridge.port, username: bridge.user, password: bridge.password, mock: false, ...extra,
  })) as { ok: boolean; message?: string };
  if (!answer.ok) throw new Error(`the dev bridge at ${bridge.origin} did not connect: ${answer.message ?? JSON.stringify(answer)}`);
}

/** A fresh studio signed in to a fresh dev bridge; `stop` ends both and removes the studio's folder. */
export interface StudioOnDevBridge {
  studio: Studio;
  bridge: DevBridge;
  stop(): Promise<void>;
}

export async function startStudioOnDevBridge(): Promise<StudioOnDevBridge> {
  const bridge = await startDevBridge(['--password', 'e2e-secret']);
  const studio = await startStudio();
  await connectDevBridge(studio, bridge);
  return {
    studio,
    bridge,
    stop: async () => {
      await studio.stop();
      await bridge.stop();
      removeHome(studio.home);
    },
  };
}

/** The SQL console of the studio at `url`, with a query tab open (one is opened when there is none). */
export async function openSqlConsole(page: Page, url: string): Promise<void> {
  await page.goto(url + '#/sql');
  const editor = page.getByRole('textbox', { name: 'SQL editor' });
  if (!(await editor.isVisible().catch(() => false))) {
    const add = page.getByRole('button', { name: 'New query tab' });
    await add.waitFor();
    if (!(await editor.isVisible())) await add.click();
  }
  await expect(editor).toBeVisible();
}

// The SQL editor is a rich editing surface, not a text field, so toHaveValue and
// key-by-key typing do not suit it. To set a draft: click the `sql-editor` test id,
// press Control+A and call page.keyboard.insertText(text); insertText arrives as one
// input, so bracket auto-closing and Enter indentation leave it exactly as given
// (keyboard.type would get both). To read the draft: editorText / expectEditorText.
export async function fillEditor(page: Page, text: string): Promise<void> {
  await page.getByTestId('sql-editor').getByRole('textbox', { name: 'SQL editor' }).click();
  await page.keyboard.press('Control+A');
  if (text === '') await page.keyboard.press('Delete');
  else await page.keyboard.insertText(text);
}

/** The editor's text as shown (every line is drawn for drafts of test size). */
export async function editorText(page: Page): Promise<string> {
  return page
    .getByTestId('sql-editor')
    .locator('.cm-content')
    .evaluate((el) => Array.from(el.querySelectorAll(':scope > .cm-line'), (line) => line.textContent ?? '').join('\n'));
}

export async function expectEditorText(page: Page, text: string): Promise<void> {
  await expect.poll(() => editorText(page)).toBe(text);
}
