import { describe, expect, it } from 'vitest';
import { clampSplit, completionMessage, logLine, numberField, outcomeText, parseErrorPlace, readSplit, scriptHead, statusLine, stepToShow } from './consoleRules';
import { requestArgs } from './runner';
import type { QueryResult } from '../components/resultRules';

const rows = (n: number, truncated = false): QueryResult => ({ ok: true, kind: 'rows', rows: { columns: ['a'], rows: Array.from({ length: n }, () => [1]), truncated, rowCap: 5000 } });
const json = (payload: unknown): QueryResult => ({ ok: true, kind: 'json', json: payload });

describe('outcome texts', () => {
  it.each([
    ['failure', { ok: false, error: 'boom', result: null }, 'boom'],
    ['no answer', { ok: true, error: null, result: null }, 'no answer'],
    ['one row', { ok: true, error: null, result: rows(1) }, '1 row'],
    ['more remain', { ok: true, error: null, result: rows(3, true) }, '3 rows (more remain)'],
    ['transaction', { ok: true, error: null, result: json({ transaction: 'committed', statements: 3, committed_writes: 1 }) }, 'Transaction committed: 3 statements, 1 write'],
    ['rolled back', { ok: true, error: null, result: json({ transaction: 'rolled_back', statements: 1, discarded_writes: 2 }) }, 'Transaction rolled back: 1 statement, 2 writes'],
    ['affected', { ok: true, error: null, result: json({ rows_affected: 1 }) }, 'UPDATE completed · 1 row affected.'],
    ['no count', { ok: true, error: null, result: json({}) }, 'UPDATE completed.'],
  ])('%s', (_n, step, want) => {
    expect(outcomeText({ label: 'UPDATE', structure: false, ...step } as Parameters<typeof outcomeText>[0])).toBe(want);
  });

  it('never counts rows for a change of structure', () => {
    expect(completionMessage('CREATE TABLE', true, 0)).toBe('CREATE TABLE completed.');
    expect(completionMessage('2 statements (INSERT, UPDATE)', false, 1234)).toBe('2 statements (INSERT, UPDATE) completed · 1,234 rows affected.');
  });
});

describe('script results', () => {
  it.each([
    ['the first failure', [true, false, false], 1],
    ['the last rows', [true, true, true], 1],
    ['the last step without rows', [true, true], 1],
  ])('shows %s', (_n, oks, want) => {
    const steps = oks.map((ok, i) => ({ ok, result: oks.length === 3 && i === 1 ? rows(1) : json({}) }));
    expect(stepToShow(steps)).toBe(want);
  });

  it('heads and lines of the log', () => {
    expect(scriptHead([{ ok: true }, { ok: false }])).toBe('2 statements run, 1 failed');
    expect(scriptHead([{ ok: true }])).toBe('1 statement run');
    expect(logLine('-- note\n\n  SELECT 1\nFROM t')).toBe('SELECT 1');
    expect(logLine('-- only')).toBe('-- only');
    expect(logLine('x'.repeat(100))).toBe(`${'x'.repeat(89)}…`);
  });
});

describe('parse error place', () => {
  it('counts lines of the sent text from its place in the editor', () => {
    const sent = 'SELECT 1\nFROM t\nWHERE';
    expect(parseErrorPlace('parse error at line 2 col 5', { text: sent, base: 30 })).toEqual({ line: 2, col: 5, offset: 30 + 9 + 4 });
    expect(parseErrorPlace('Parse Error At Line 9 col 99', { text: sent, base: 0 })?.offset).toBe(sent.length);
    expect(parseErrorPlace('parse error at line 0 col 1', { text: sent, base: 0 })).toBeNull();
    expect(parseErrorPlace('no such table', { text: sent, base: 0 })).toBeNull();
    expect(parseErrorPlace('parse error at line 1 col 1', null)).toBeNull();
  });
});

describe('the status line and fields', () => {
  it('names rows, time and truncation', () => {
    expect(statusLine(rows(3, true), 1234)).toBe('Total rows: 3 · Query complete 1.2s · Truncated at 5,000 rows');
    expect(statusLine(json({ rows_affected: 2 }), null)).toBe('Rows affected: 2');
    expect(statusLine(json({}), null)).toBe('Total rows: —');
  });

  it('sends the row cap with every read and nothing else with a write', () => {
    const req = { text: 'WITH a AS (SELECT 1) SELECT * FROM a', start: 0, statements: 1, transaction: false, read: true, label: 'WITH', structure: false };
    expect(requestArgs(req, { format: 'native', maxRows: undefined, cacheTtlMs: undefined }, false)).toEqual({ sql: req.text, format: 'native', maxRows: 5000 });
    expect(requestArgs(req, { format: 'json', maxRows: null, cacheTtlMs: 10 }, false)).toEqual({ sql: req.text, format: 'json', cacheTtlMs: 10, maxRows: null });
    expect(requestArgs({ ...req, read: false }, { format: 'native', maxRows: 7, cacheTtlMs: 1 }, false)).toEqual({ sql: req.text, format: 'native' });
    expect(requestArgs(req, { format: 'native', maxRows: 7, cacheTtlMs: undefined }, true)).toEqual({ sql: req.text, format: 'native' });
    expect([numberField(''), numberField(' 12 '), numberField('x')]).toEqual([undefined, 12, null]);
  });

  it('keeps the split between 0.15 and 0.85', () => {
    expect(readSplit('{"editorRatio": 0.9}')).toBe(0.85);
    expect(readSplit('{"editorRatio": "a"}')).toBe(0.4);
    expect(readSplit(null)).toBe(0.4);
    expect(clampSplit(0.1)).toBe(0.15);
  });
});
