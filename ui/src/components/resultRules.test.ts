import { describe, expect, it } from 'vitest';
import { diagnosticsParts, queryPlan, truncationNotice, type QueryResult } from './resultRules';

const rows = (n: number) => Array.from({ length: n }, (_, i) => [String(i)]);

describe('truncationNotice', () => {
  it.each<[string, QueryResult, string | null]>([
    ['capped rows', { kind: 'rows', rows: { columns: ['a'], rows: rows(5000), truncated: true, rowCap: 5000 } }, 'Showing 5000 rows (capped at 5000) — more rows were not returned.'],
    ['one row, no cap', { kind: 'rows', rows: { columns: ['a'], rows: rows(1), truncated: true, rowCap: null } }, 'Showing 1 row — more rows were not returned.'],
    ['rows not truncated', { kind: 'rows', rows: { columns: ['a'], rows: rows(3), truncated: false, rowCap: 5000 } }, null],
    ['capped documents', { kind: 'documents', documents: [{}, {}], documentsMeta: { truncated: true, docCap: 2 } }, 'Showing 2 documents (capped at 2) — more documents matched than were returned.'],
    ['documents without a cap or list', { kind: 'documents', documentsMeta: { truncated: true, docCap: null } }, 'Showing 0 documents — more documents matched than were returned.'],
    ['a failed reply', { ok: false, error: 'no' }, null],
  ])('%s', (_name, result, notice) => {
    expect(truncationNotice(result)).toBe(notice);
  });
});

describe('queryPlan', () => {
  it.each<[string, object | null, object | null]>([
    ['nothing said about a plan', { module: 'sql', route: 'sql.query', cache: 'miss', elapsedMs: 3, warnings: [] }, null],
    ['empty texts count as absent', { plan: '', scanSource: '' }, null],
    ['an index', { indexUsed: true, selectedIndex: 'users_pk', estimatedRows: 1 }, { operator: 'Index scan', fullScan: false, indexName: 'users_pk', estimatedRows: 1 }],
    ['a full scan with its reason', { indexUsed: false, scanReason: 'no predicate', scanSource: 'users' }, { operator: 'Full table scan', fullScan: true, scanReason: 'no predicate', scanSource: 'users' }],
    ['only plan text', { plan: 'SCAN users' }, { operator: 'Plan', fullScan: false, planText: 'SCAN users' }],
    ['only a cost', { estimatedCost: 0 }, { operator: 'Plan', estimatedCost: 0 }],
    ['no diagnostics', null, null],
  ])('%s', (_name, diag, want) => {
    const plan = queryPlan(diag);
    if (want === null) expect(plan).toBeNull();
    else expect(plan).toMatchObject(want);
  });
});

describe('diagnosticsParts', () => {
  it('writes - for a missing module', () => {
    expect(diagnosticsParts({ route: 'sql.query', cache: 'hit', elapsedMs: 4 })).toEqual(['module: -', 'route: sql.query', 'cache: hit', '4 ms']);
    expect(diagnosticsParts({ module: 'sql', route: 'r', cache: 'disabled', elapsedMs: 0.5 })[0]).toBe('module: sql');
  });
});
