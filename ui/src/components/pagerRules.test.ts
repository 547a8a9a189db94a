import { describe, expect, it } from 'vitest';
import { pageCount, pageList, pagerSummary, sizeChoices, type SummaryInput } from './pagerRules';

describe('pagerSummary', () => {
  it.each<[SummaryInput, string]>([
    [{ page: 1, size: 10, total: 0 }, 'No rows'],
    [{ page: 1, size: 10, total: -3 }, 'No rows'],
    [{ page: 10, size: 10, total: 95 }, '91–95 of 95'],
    [{ page: 1, size: 50, total: 12_345 }, '1–50 of 12,345'],
    [{ page: 4, size: 10, total: 25 }, '25 rows'],
    [{ page: 3, size: 10, rowsOnPage: 10 }, '21–30 of —'],
    [{ page: 3, size: 10, rowsOnPage: 0 }, 'No rows'],
    [{ page: 1200, size: 10 }, 'Page 1,200 of —'],
  ])('%j → %s', (input, text) => {
    expect(pagerSummary(input)).toBe(text);
  });
});

describe('pageCount', () => {
  it.each<[number | null | undefined, number, number | null]>([
    [95, 10, 10],
    [100, 10, 10],
    [0, 10, 1],
    [-5, 10, 1],
    [7, 0, 7], // a page size below one counts as one
    [null, 10, null],
    [Number.NaN, 10, null],
  ])('total %s, size %s → %s', (total, size, pages) => {
    expect(pageCount(total, size)).toBe(pages);
  });
});

describe('pageList', () => {
  it.each<[number, number, number, string]>([
    [10, 5, 3, '1 … 4 5 6 … 10'],
    [10, 4, 3, '1 2 3 4 5 … 10'],
    [10, 1, 3, '1 2 3 … 10'],
    [10, 10, 3, '1 … 8 9 10'],
    [10, 7, 3, '1 … 6 7 8 9 10'],
    [5, 3, 3, '1 2 3 4 5'], // p ≤ w + 2 lists every page
    [6, 3, 3, '1 2 3 4 5 6'], // the one-page gap before the last page is filled
    [1, 1, 3, '1'],
    [10, 99, 3, '1 … 8 9 10'], // the current page is clamped
    [20, 10, 5, '1 … 8 9 10 11 12 … 20'],
  ])('%i pages, page %i, window %i → %s', (pages, current, window, row) => {
    expect(pageList(pages, current, window).map((x) => (x === 'gap' ? '…' : x)).join(' ')).toBe(row);
  });
});

describe('sizeChoices', () => {
  it('adds a size that is not offered and keeps the list ascending', () => {
    expect(sizeChoices([25, 50, 100], 50)).toEqual([25, 50, 100]);
    expect(sizeChoices([25, 50, 100], 30)).toEqual([25, 30, 50, 100]);
  });
});
