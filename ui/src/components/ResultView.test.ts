// Replies no page of ours can draw from a real peer yet (a server's message,
// an empty answer, a rows payload without columns, a failure with the
// server's plan), drawn as markup.
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { ResultView } from './ResultView';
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
