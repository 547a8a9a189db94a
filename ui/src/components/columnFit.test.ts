import { describe, expect, it } from 'vitest';
import { CELL_TEXT_MAX, fitColumnWidths, type GridFont, type TextMeasure } from './columnFit';

// Every character 7 px wide in the cell font, 6 in monospace, 8 in the header
// and pill fonts: what a width comes from is then plain in the figures.
const PX: Record<GridFont, number> = { cell: 7, mono: 6, head: 8, pill: 8 };
const m: TextMeasure = {
  width: (text, font) => [...text].length * PX[font],
  edges: { cell: 17, head: 33, pill: 18, inspect: 10 },
};

describe('fitColumnWidths', () => {
  const names = ['id', 'name', 'status', 'payload', 'note'];
  const rows = [
    [1, 'Ann', 'ok', '{"a":1}', 'short'],
    [22, 'Bartholomew', 'fault', '{"b":2}', null],
    [333, 'Cy', 'ok', '{"c":3}', 'x'.repeat(500)],
  ];
  const widths = fitColumnWidths(names, [0, 1, 2, 3, 4], rows, m);
  it.each([
    // id: the header (2 × 8 + 33) is wider than "333" in monospace (3 × 6 + 17)
    ['id', 0, 2 * 8 + 33 + 1],
    // name: the longest text in the cell font
    ['name', 1, 11 * 7 + 17 + 1],
    // status: a status pill with its own edges, wider than the header "status"
    ['status', 2, Math.max(6 * 8 + 33, 5 * 8 + 18 + 17) + 1],
    // payload: JSON is drawn as an inspect button
    ['payload', 3, Math.max(7 * 8 + 33, 7 * 7 + 10 + 17) + 1],
    // note: a long text is capped as its cell caps it
    ['note', 4, CELL_TEXT_MAX + 17 + 1],
  ])('%s', (_name, column, width) => {
    expect(widths.get(column)).toBe(width);
  });

  it('measures the longest texts found anywhere in the sample, not only the first rows', () => {
    const many = Array.from({ length: 1200 }, (_, i) => [i === 900 ? 'a much longer text further down' : 'short']);
    expect(fitColumnWidths(['c'], [0], many, m).get(0)).toBe(31 * 7 + 17 + 1);
  });

  it('gives columns without rows their header width, and only the columns asked for', () => {
    const w = fitColumnWidths(['alpha', 'beta'], [1], [], m);
    expect([...w.entries()]).toEqual([[1, 4 * 8 + 33 + 1]]);
  });
});
