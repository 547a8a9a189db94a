import { describe, expect, it } from 'vitest';
import {
  columnType, exportRows, isInspectable, isMonospaceCell, nextSort, selectAllState, sortOrder, statusPill,
  type Row, type SortState,
} from './gridRules';

const col = (...cells: unknown[]): Row[] => cells.map((c) => [c]);
const sorted = (rows: Row[], sort: SortState | null) => (sortOrder(rows, sort) ?? rows.map((_, i) => i)).map((i) => rows[i]![0]);

describe('sortOrder', () => {
  it.each<[string, unknown[], SortState, unknown[]]>([
    ['text when one cell is not a number', ['10', '9', '', 'x'], { column: 0, direction: 'asc' }, ['10', '9', 'x', '']],
    ['numbers numerically', ['10', '9', ''], { column: 0, direction: 'asc' }, ['9', '10', '']],
    ['empty last when descending too', ['10', '9', ''], { column: 0, direction: 'desc' }, ['10', '9', '']],
    ['null, missing and blank all count as empty', [null, ' 3 ', undefined, '  ', '-1.5'], { column: 0, direction: 'asc' }, ['-1.5', ' 3 ', null, undefined, '  ']],
    ['numbers that are not plain decimals', ['1e3', '0x10', '-0.5'], { column: 0, direction: 'desc' }, ['1e3', '0x10', '-0.5']],
    ['Infinity makes the column text', ['2', 'Infinity', '10'], { column: 0, direction: 'asc' }, ['10', '2', 'Infinity']],
    ['only empty cells stay in place', ['', null], { column: 0, direction: 'asc' }, ['', null]],
    ['locale-aware text', ['b', 'B', 'a', 'ä'], { column: 0, direction: 'asc' }, ['a', 'ä', 'b', 'B']],
    ['numbers delivered as numbers', [3, '2', 11], { column: 0, direction: 'asc' }, ['2', 3, 11]],
  ])('%s', (_name, cells, sort, want) => {
    expect(sorted(col(...cells), sort)).toEqual(want);
  });

  it('keeps payload order among ties in both directions', () => {
    const rows: Row[] = [['1', 'a'], ['2', 'b'], ['1', 'c'], ['', 'd'], ['2', 'e'], [null, 'f']];
    const names = (s: SortState) => sortOrder(rows, s)!.map((i) => rows[i]![1]);
    expect(names({ column: 0, direction: 'asc' })).toEqual(['a', 'c', 'b', 'e', 'd', 'f']);
    expect(names({ column: 0, direction: 'desc' })).toEqual(['b', 'e', 'a', 'c', 'd', 'f']);
  });

  it('gives null for no sort and reads missing cells of short rows as empty', () => {
    expect(sortOrder([['1']], null)).toBeNull();
    const rows: Row[] = [['x', '2'], ['y'], ['z', '1']];
    expect(sortOrder(rows, { column: 1, direction: 'asc' })).toEqual([2, 0, 1]);
  });

  it('types a column', () => {
    expect(columnType(col('1', ' 2.5 ', '', null), 0)).toBe('number');
    expect(columnType(col('', null), 0)).toBe('text');
    expect(columnType(col('1', 'one'), 0)).toBe('text');
  });

  it('cycles the header: ascending, descending, unsorted; another column starts ascending', () => {
    const a = nextSort(null, 2);
    expect(a).toEqual({ column: 2, direction: 'asc' });
    const d = nextSort(a, 2);
    expect(d).toEqual({ column: 2, direction: 'desc' });
    expect(nextSort(d, 2)).toBeNull();
    expect(nextSort(d, 0)).toEqual({ column: 0, direction: 'asc' });
  });
});

describe('cell tests', () => {
  it.each<[string, 'ok' | 'danger' | 'warn' | null]>([
    ['active', 'ok'],
    [' Active ', 'ok'],
    ['INACTIVE', 'danger'],
    ['pending', 'warn'],
    ['activated', null],
    ['', null],
    ['constructor', null],
  ])('pill for %j is %s', (text, kind) => {
    expect(statusPill(text)).toBe(kind);
  });

  it.each<[string, unknown, boolean]>([
    ['id', 'abc', true],
    ['IDS', 'abc', true],
    ['user_id', 'abc', true],
    ['userid', 'abc', false],
    ['idea', 'abc', false],
    ['amount', '12', true],
    ['amount', ' -12.50 ', true],
    ['amount', '1e3', false],
    ['amount', '12.', false],
    ['amount', 7, true],
    ['amount', null, false],
  ])('monospace for column %s, value %j: %s', (column, value, mono) => {
    expect(isMonospaceCell(column, value)).toBe(mono);
  });

  it.each<[string, boolean]>([
    ['x'.repeat(65), true],
    ['x'.repeat(64), false],
    ['[1,2]', true],
    ['  {"a": 1} ', true],
    ['{not json', false],
    ['"quoted"', false],
  ])('inspector for %j: %s', (text, yes) => {
    expect(isInspectable(text)).toBe(yes);
  });
});

describe('selection', () => {
  it.each<[number, number, string]>([
    [0, 5, 'none'],
    [2, 5, 'some'],
    [5, 5, 'all'],
    [0, 0, 'none'],
  ])('%i of %i selected → %s', (k, n, state) => {
    expect(selectAllState(k, n)).toBe(state);
  });

  it('copies selected rows in sorted order, else all rows in sorted order', () => {
    const order = [3, 1, 0, 2];
    expect(exportRows(order, new Set([2, 0]))).toEqual([3, 0]);
    expect(exportRows(order, new Set())).toEqual([3, 1, 0, 2]);
    expect(exportRows(null, new Set())).toBeNull();
    expect(exportRows(null, new Set([3, 1]))).toEqual([1, 3]);
  });
});
