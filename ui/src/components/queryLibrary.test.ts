import { describe, expect, it } from 'vitest';
import {
  addToHistory, exportLibrary, filterHistory, filterLibrary, historyKey, importLibrary, importMessage, readHistory, readLibrary,
  relativeTime, saveQuery, shortSql, type HistoryEntry,
} from './queryLibrary';

const e = (sql: string, ts = 1, ok = true): HistoryEntry => ({ sql, ts, ok });

describe('history', () => {
  it('keeps one entry for a statement run twice in a row, but A, B, A stays three', () => {
    let h = addToHistory([], e('A', 1));
    h = addToHistory(h, e('A', 2));
    expect(h).toEqual([e('A', 2)]);
    h = addToHistory(addToHistory(h, e('B', 3)), e('A', 4));
    expect(h.map((x) => x.sql)).toEqual(['A', 'B', 'A']);
  });

  it('drops the oldest at the 51st distinct entry', () => {
    let h: HistoryEntry[] = [];
    for (let i = 0; i < 51; i++) h = addToHistory(h, e(`S${i}`, i));
    expect(h).toHaveLength(50);
    expect(h[0]!.sql).toBe('S50');
    expect(h.at(-1)!.sql).toBe('S1');
  });

  it.each([
    ['not JSON', '{', []],
    ['not a list', '{"sql":"x"}', []],
    ['bad members skipped', JSON.stringify([{ sql: 'a', ts: 1, ok: true }, { sql: 'b', ts: '1', ok: true }, { sql: 'c', ts: 2 }]), [e('a', 1)]],
  ])('reads stored text: %s', (_name, text, want) => {
    expect(readHistory(text)).toEqual(want);
  });

  it('is keyed per connection', () => {
    expect(historyKey('c1')).toBe('kestova.studio.sqlHistory:c1');
    expect(historyKey(null)).toBe('kestova.studio.sqlHistory');
  });

  it('filters by trimmed, lower-cased text', () => {
    expect(filterHistory([e('SELECT * FROM Users'), e('DELETE FROM t')], '  users ').map((x) => x.sql)).toEqual(['SELECT * FROM Users']);
  });
});

describe('saved queries', () => {
  it('saving under an existing name replaces it and moves it to the top', () => {
    const lib = saveQuery(saveQuery([], 'a', 'SELECT 1', 1), 'b', 'SELECT 2', 2);
    expect(saveQuery(lib, 'a', 'SELECT 3', 3)).toEqual([{ name: 'a', sql: 'SELECT 3', ts: 3 }, { name: 'b', sql: 'SELECT 2', ts: 2 }]);
  });

  it('filters by name or text', () => {
    const lib = [{ name: 'Active users', sql: 'SELECT 1', ts: 1 }, { name: 'x', sql: 'select * from orders', ts: 2 }];
    expect(filterLibrary(lib, 'ORDERS').map((q) => q.name)).toEqual(['x']);
    expect(filterLibrary(lib, 'active').map((q) => q.name)).toEqual(['Active users']);
  });

  it('round-trips through its export file', () => {
    const lib = [{ name: 'a', sql: 'SELECT 1', ts: 5 }];
    const text = exportLibrary(lib);
    expect(JSON.parse(text)).toEqual({ kind: 'kestova.studio.savedQueries', version: 1, queries: lib });
    expect(text).toContain('\n  "version": 1');
    expect(importLibrary([], text)).toEqual({ list: lib, added: 1, updated: 0, skipped: 0 });
  });

  it.each([
    ['a bare list', JSON.stringify([{ name: 'n', sql: 's', ts: 9 }]), 1, 0, 0, 'Imported: 1 added, 0 updated.'],
    ['an entry without ts is skipped', JSON.stringify({ queries: [{ name: 'a', sql: 's2', ts: 7 }, { name: 'z', sql: 's' }] }), 0, 1, 1, 'Imported: 0 added, 1 updated, 1 skipped.'],
    ['unreadable text', 'nope', 0, 0, 0, 'No saved queries found in that file.'],
    ['no queries field', '{"x": []}', 0, 0, 0, 'No saved queries found in that file.'],
  ])('imports %s', (_n, text, added, updated, skipped, message) => {
    const r = importLibrary([{ name: 'a', sql: 's', ts: 1 }], text);
    expect([r.added, r.updated, r.skipped]).toEqual([added, updated, skipped]);
    expect(importMessage(r)).toBe(message);
    expect(r.list.map((q) => q.ts)).toEqual([...r.list.map((q) => q.ts)].sort((x, y) => y - x));
  });

  it('caps the library at 100 on reading and merging', () => {
    const many = Array.from({ length: 120 }, (_, i) => ({ name: `q${i}`, sql: 's', ts: i }));
    expect(readLibrary(JSON.stringify(many))).toHaveLength(100);
    const merged = importLibrary([], JSON.stringify(many));
    expect(merged.list).toHaveLength(100);
    expect(merged.list[0]!.ts).toBe(119);
  });
});

describe('display', () => {
  it.each([
    [10_000, 'just now'],
    [44_000, 'just now'],
    [46_000, '1m ago'],
    [59 * 60_000, '59m ago'],
    [3 * 3600_000, '3h ago'],
    [2 * 86400_000, '2d ago'],
    [-5_000, 'just now'],
  ])('relativeTime of %i ms ago', (ago, want) => {
    expect(relativeTime(1_000_000_000_000 - ago, 1_000_000_000_000)).toBe(want);
  });

  it('collapses white space and cuts with an ellipsis', () => {
    expect(shortSql('SELECT  *\n FROM t', 70)).toBe('SELECT * FROM t');
    expect(shortSql('x'.repeat(71), 70)).toBe(`${'x'.repeat(69)}…`);
    expect(shortSql('x'.repeat(70), 70)).toBe('x'.repeat(70));
  });
});
