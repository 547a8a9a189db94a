// Replies no page of ours can draw from a real peer yet (a server's message,
// an empty answer, a rows payload without columns, a failure with the
// server's plan), drawn as markup.
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { ResultView, rowsView } from './ResultView';
import type { QueryResult } from './resultRules';

const text = (result: QueryResult) =>
  renderToStaticMarkup(createElement(ResultView, { result }))
    .replace(/<[^>]+>/g, '|')
    .replace(/&quot;/g, '"')
    .replace(/&#x27;/g, "'")
    .split('|')
    .map((s) => s.trim())
    .filter(Boolean);

describe('ResultView', () => {
  it.each<[string, QueryResult, string[]]>([
    ['message', { ok: true, kind: 'message', message: 'Table created.' }, ['Table created.']],
    ['empty', { ok: true, kind: 'empty' }, ['(empty)']],
    ['rows without columns', { ok: true, kind: 'rows', rows: { columns: [], rows: [] } }, ['No columns.']],
    ['a null cache value', { ok: true, kind: 'cacheValue', cacheValue: null }, ['(nil)']],
  ])('%s', (_, result, parts) => {
    expect(text(result)).toEqual(parts);
  });

  it('a failure with the server plan: its JSON, the diagnostics line and the full-scan warning', () => {
    const failed: QueryResult = {
      ok: false, status: 'error', error: 'syntax error near FROM', code: 'sql.syntax',
      diagnostics: { route: 'sql.query', cache: 'disabled', elapsedMs: 3, indexUsed: false, scanReason: 'no usable index', plan: 'SCAN t' },
    };
    const parts = text(failed);
    expect(parts[0]).toContain('"error": "syntax error near FROM"');
    expect(parts).toEqual(expect.arrayContaining(['module: -', 'route: sql.query', 'cache: disabled', '3 ms']));
    expect(parts).toContain('Full table scan — no index was used: no usable index');
    expect(parts.slice(parts.indexOf('Raw plan'))).toEqual(['Raw plan', 'SCAN t', "Row and cost figures are the server's estimates."]);
  });
});

describe('rowsView', () => {
  const payload = { columns: ['id'], rows: [['1'], ['2']], rowCount: 5, sampleRows: [['5'], ['3']], truncated: false };
  it.each([
    // resultRef, count, complete, sample length
    ['ref', 5, false, 4],
    [undefined, 2, true, 2], // nothing kept: what came is all there is
  ] as const)('kept as %s', (ref, count, complete, sampled) => {
    const view = rowsView(payload, ref)!;
    expect([view.source.count, view.source.complete, view.source.sample().length, view.source.first().length]).toEqual([count, complete, sampled, 2]);
  });
  it('a payload holding every row ignores a count below it', () => {
    expect(rowsView({ columns: ['a'], rows: [['x'], ['y']], rowCount: 1 }, 'ref')!.source.complete).toBe(true);
  });
  it('the notice counts every row, not the first ones', () => {
    expect(text({ ok: true, kind: 'rows', rows: { ...payload, truncated: true, rowCap: 5 } })[0]).toBe('⚠ Showing 5 rows (capped at 5) — more rows were not returned.');
  });
});
