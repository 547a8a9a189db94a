// Files in --serve: the page uploads the bytes once (POST /files) and commands
// take the answered id; an export the core writes comes back as a download
// (GET /files/{id}) that works exactly once.
import { expect, test, type Page } from '@playwright/test';
import { readFileSync } from 'node:fs';
import { ipc, removeHome, startStudio, type Studio } from './harness';

let studio: Studio;

test.beforeAll(async () => {
  studio = await startStudio({ args: ['--max-upload-mb', '1'] });
});

test.afterAll(async () => {
  expect(await studio.stop()).toBe(0);
  removeHome(studio.home);
});

/** The page's own file picker and upload, as the view's file adapter does it. */
async function uploadFromPage(page: Page, name: string, bytes: Buffer, withToken = true) {
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'e2e-pick';
    document.body.appendChild(input);
  });
  await page.setInputFiles('#e2e-pick', { name, mimeType: 'text/csv', buffer: bytes });
  return page.evaluate(async (withToken) => {
    const input = document.getElementById('e2e-pick') as HTMLInputElement;
    const file = input.files![0]!;
    input.remove();
    const headers: Record<string, string> = { 'Content-Type': 'application/octet-stream' };
    if (withToken) headers.Authorization = `Bearer ${sessionStorage.getItem('kestova.studio.launchToken')}`;
    const res = await fetch(`/files?name=${encodeURIComponent(file.name)}`, { method: 'POST', headers, body: file });
    return { status: res.status, body: await res.json() };
  }, withToken);
}

async function pageIpc(page: Page, command: string, args: unknown) {
  return page.evaluate(
    async ({ command, args }) => {
      const res = await fetch(`/ipc/${command}`, {
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          Authorization: `Bearer ${sessionStorage.getItem('kestova.studio.launchToken')}`,
        },
        body: JSON.stringify(args),
      });
      return res.json();
    },
    { command, args },
  );
}

test('a file uploaded from the page is read by the core through its id', async ({ page }) => {
  await page.goto(studio.url);
  const csv = Buffer.from('\ufeffid,name\r\n1,"Zoë ""Z"""\r\n2,"two\nlines"\r\n3,x,extra\r\n', 'utf8');
  const up = await uploadFromPage(page, 'people.csv', csv);
  expect(up.status).toBe(200);
  expect(up.body.ok).toBe(true);
  expect(up.body.result).toMatchObject({ name: 'people.csv', size: csv.length });
  expect(up.body.result.fileId).toMatch(/^[0-9a-f]{64}$/);

  const read = await pageIpc(page, 'transfer.readCsv', { fileId: up.body.result.fileId });
  expect(read.ok).toBe(true);
  expect(read.result).toMatchObject({
    name: 'people.csv',
    header: ['id', 'name'],
    recordCount: 2,
    badRowCount: 1,
    preview: [
      { row: 2, fields: ['1', 'Zoë "Z"'] },
      { row: 3, fields: ['2', 'two\nlines'] },
    ],
    badRows: [{ row: 4, error: 'expected 2 field(s) like the header, got 3' }],
  });
});

test('uploads need the launch token and stay under the size limit', async ({ page }) => {
  await page.goto(studio.url);
  const refused = await uploadFromPage(page, 'a.csv', Buffer.from('a\n1\n'), false);
  expect(refused.status).toBe(401);
  const big = await uploadFromPage(page, 'big.csv', Buffer.alloc(1024 * 1024 + 1, 'a'));
  expect(big.status).toBe(413);
  expect(big.body.error.name).toBe('FileTooLarge');
  expect(big.body.error.message).toContain('upload limit of 1 MB');
});

test('an export written by the core downloads once through GET /files/{id}', async ({ page }) => {
  const connected = (await ipc(studio, 'connections.connect', {
    host: '127.0.0.1', port: 8428, username: 'admin', password: 'admin', mock: true,
  })) as { ok: boolean };
  expect(connected.ok).toBe(true);
  await page.goto(studio.url);

  // The grid's query, kept by the core so the export names it instead of resending it.
  const answer = (await pageIpc(page, 'bridge.call', { op: 'sql', args: { sql: 'SELECT * FROM users' }, keep: true })) as {
    ok: boolean;
    result: { kind: string; rows: { columns: string[] } };
    resultRef: string;
  };
  expect(answer.ok).toBe(true);
  expect(answer.result.kind).toBe('rows');
  expect(answer.resultRef).toMatch(/^[0-9a-f]{32}$/);
  const selection = { resultRef: answer.resultRef, format: 'csv', columns: [1, 0], rows: null };
  const text = await pageIpc(page, 'results.text', selection);
  expect(text.ok).toBe(true);
  expect(text.result.startsWith('name,id\r\n')).toBe(true);

  const exported = await pageIpc(page, 'results.export', { ...selection, target: { download: true } });
  expect(exported.ok).toBe(true);
  expect(exported.result).toMatchObject({ name: 'result.csv' });
  const id: string = exported.result.fileId;
  expect(id).toMatch(/^[0-9a-f]{64}$/);

  // The page triggers the download through a plain link, as the view does.
  const downloadPromise = page.waitForEvent('download');
  await page.evaluate(({ id, name }) => {
    const a = document.createElement('a');
    a.href = `/files/${id}`;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
  }, { id, name: 'result.csv' });
  const download = await downloadPromise;
  expect(download.suggestedFilename()).toBe('result.csv');
  const path = await download.path();
  expect(readFileSync(path!, 'utf8')).toBe(text.result);

  // Single use: the same id is refused afterwards.
  const again = await page.evaluate(async (id) => (await fetch(`/files/${id}`)).status, id);
  expect(again).toBe(404);
});

test('downloads still need the loopback Host', async () => {
  const exported = (await ipc(studio, 'results.export', {
    result: { kind: 'rows', rows: { columns: ['a'], rows: [['1']] } },
    format: 'json', columns: [0], rows: null, target: { download: true },
  })) as { ok: boolean; result: { fileId: string } };
  expect(exported.ok).toBe(true);
  const { request } = await import('node:http');
  const status = await new Promise<number>((resolve, reject) => {
    const url = new URL(`${studio.origin}/files/${exported.result.fileId}`);
    const req = request({ host: url.hostname, port: url.port, path: url.pathname, headers: { Host: 'evil.example:80' } }, (res) => {
      res.resume();
      resolve(res.statusCode ?? 0);
    });
    req.on('error', reject);
    req.end();
  });
  expect(status).toBe(403);
  // Refused for the wrong host, the download is still there for the page.
  const ok = await fetch(`${studio.origin}/files/${exported.result.fileId}`);
  expect(ok.status).toBe(200);
  expect(await ok.json()).toEqual([{ a: '1' }]);
});

test('the native dialogs answer a clear refusal in --serve', async () => {
  for (const [command, args] of [['files.openDialog', {}], ['files.saveDialog', { suggestedName: 'result.csv' }]] as const) {
    const answer = (await ipc(studio, command, args)) as { ok: boolean; error: { name: string; message: string } };
    expect(answer.ok).toBe(false);
    expect(answer.error.name).toBe('CommandError');
    expect(answer.error.message).toContain('only available in the desktop window');
  }
});
