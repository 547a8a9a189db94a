import { describe, expect, it } from 'vitest';
import { filtersForAccept } from './files';
import { withResultOnce, type ResultExportRequest } from './resultExport';
import type { ExportSelection } from './commands';

describe('filtersForAccept', () => {
  it.each([
    ['.csv', [{ name: 'CSV', extensions: ['csv'] }]],
    ['.csv, .JSON,.csv', [{ name: 'CSV', extensions: ['csv'] }, { name: 'JSON', extensions: ['json'] }]],
    ['.tar.gz', [{ name: 'GZ', extensions: ['gz'] }]],
    ['text/csv,*', []],
  ])('%s', (accept, own) => {
    expect(filtersForAccept(accept)).toEqual([...own, { name: 'All files', extensions: ['*'] }]);
  });
});

describe('withResultOnce', () => {
  const req: ResultExportRequest = { result: { kind: 'rows' }, resultRef: 'r1', format: 'csv', columns: [0], rows: null };

  it('names the kept answer and does not send the result', async () => {
    const sent: ExportSelection[] = [];
    await withResultOnce(req, async (s) => void sent.push(s));
    expect(sent).toEqual([{ format: 'csv', columns: [0], rows: null, resultRef: 'r1' }]);
  });

  it('sends the result once when the reference expired, and only then', async () => {
    const sent: ExportSelection[] = [];
    const out = await withResultOnce(req, async (s) => {
      sent.push(s);
      if (s.resultRef) throw { name: 'CommandError', message: 'gone', code: 'result.expired' };
      return 'text';
    });
    expect(out).toBe('text');
    expect(sent.map((s) => ('result' in s ? 'result' : 'ref'))).toEqual(['ref', 'result']);
    await expect(
      withResultOnce(req, async () => {
        throw { name: 'BridgeError', message: 'down' };
      }),
    ).rejects.toMatchObject({ name: 'BridgeError' });
  });

  it('sends the result when there is no reference', async () => {
    const sent: ExportSelection[] = [];
    await withResultOnce({ ...req, resultRef: undefined }, async (s) => void sent.push(s));
    expect(sent).toEqual([{ format: 'csv', columns: [0], rows: null, result: { kind: 'rows' } }]);
  });
});
