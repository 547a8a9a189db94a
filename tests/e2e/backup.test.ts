// A backup started over the channel against the dev bridge runs as a job: the
// answer is a job id at once, progress is polled, and the finished archive
// downloads once through GET /files/{id} and is listed by GNU tar.
import { expect, test } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ipc, removeHome, startDevBridge, startStudio, type DevBridge, type Studio } from './harness';

const NO_VAULT = { DBUS_SESSION_BUS_ADDRESS: '', XDG_RUNTIME_DIR: '/nonexistent' };

type Answer<T> = { ok: true; result: T } | { ok: false; error: { name: string; message: string } };
type Progress = {
  state: 'running' | 'done' | 'failed' | 'cancelled';
  progress: { rows?: number; phase?: string };
  result?: { name: string; warnings: string[]; lines: { label: string; count: number }[]; file: { fileId: string; name: string; size: number } };
  error?: string;
};

let studio: Studio;
let bridge: DevBridge;
let work: string;

test.beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), 'kestova-backup-e2e-'));
  studio = await startStudio({ env: NO_VAULT });
  bridge = await startDevBridge(['--password', 'e2e-secret']);
  const connected = (await ipc(studio, 'connections.connect', {
    host: bridge.host,
    port: bridge.port,
    username: bridge.user,
    password: bridge.password,
    mock: false,
  })) as Answer<unknown>;
  expect(connected.ok).toBe(true);
});

test.afterAll(async () => {
  await bridge.stop();
  await studio.stop();
  removeHome(studio.home);
  rmSync(work, { recursive: true, force: true });
});

async function poll(job: string, until: (p: Progress) => boolean): Promise<Progress> {
  for (;;) {
    const p = (await ipc(studio, 'backup.progress', { job })) as Answer<Progress>;
    if (!p.ok) throw new Error(p.error.message);
    if (until(p.result)) return p.result;
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('an archive of everything downloads once and GNU tar lists it', async () => {
  test.setTimeout(120_000);
  const started = (await ipc(studio, 'backup.start', {
    scope: { model: 'all' },
    format: 'tar',
    target: { download: true },
  })) as Answer<{ job: string; name: string }>;
  expect(started.ok).toBe(true);
  if (!started.ok) return;
  expect(started.result.name).toMatch(/^kestova-\d{8}-\d{6}\.tar$/);
  const done = await poll(started.result.job, (p) => p.state !== 'running');
  expect(done.state, done.error).toBe('done');
  const sensors = done.result!.lines.find((l) => l.label === 'SQL · sensor_readings');
  expect(sensors?.count).toBe(100000);
  expect(done.progress.rows).toBeGreaterThanOrEqual(100000);

  const res = await fetch(`${studio.origin}/files/${done.result!.file.fileId}`);
  expect(res.status).toBe(200);
  const bytes = Buffer.from(await res.arrayBuffer());
  expect(bytes.length).toBe(done.result!.file.size);
  expect((await fetch(`${studio.origin}/files/${done.result!.file.fileId}`)).status).toBe(404);
  const file = join(work, done.result!.file.name);
  writeFileSync(file, bytes);
  const listing = execFileSync('tar', ['-tvf', file], { encoding: 'utf8' });
  const names = listing.trim().split('\n').map((l) => l.split(/\s+/).slice(5).join(' '));
  expect(names[0]).toBe('manifest.json');
  expect(names).toContain('sql/schema.sql');
  expect(names).toContain('sql/data/sensor_readings.sql');
  expect(names).toContain('sql/post.sql');
  expect(names.some((n) => n.startsWith('document/'))).toBe(true);
  const manifest = JSON.parse(execFileSync('tar', ['-xOf', file, 'manifest.json'], { encoding: 'utf8' }));
  expect(manifest.format).toBe('kestova-studio-archive');
  expect(manifest.entries.length).toBe(names.length - 1);
});

test('a cancelled backup ends as cancelled and offers no file', async () => {
  const started = (await ipc(studio, 'backup.start', {
    scope: { model: 'sql', name: 'sensor_readings' },
    format: 'sql',
    options: { rowsPerInsert: 10 },
    pageSize: 500,
    target: { download: true },
  })) as Answer<{ job: string }>;
  expect(started.ok).toBe(true);
  if (!started.ok) return;
  await poll(started.result.job, (p) => (p.progress.rows ?? 0) > 0 || p.state !== 'running');
  const cancelled = (await ipc(studio, 'backup.cancel', { job: started.result.job })) as Answer<{ cancelled: boolean }>;
  expect(cancelled.ok).toBe(true);
  const end = await poll(started.result.job, (p) => p.state !== 'running');
  expect(end.state).toBe('cancelled');
  expect(end.result).toBeUndefined();
  const unknown = (await ipc(studio, 'backup.progress', { job: 'no-such-job' })) as Answer<unknown>;
  expect(unknown.ok).toBe(false);
});
