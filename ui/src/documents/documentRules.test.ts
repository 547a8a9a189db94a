import { describe, expect, it } from 'vitest';
import { cardPreview, cellText, documentLabel, jsonOf, tableColumns, workspaceStatus } from './documentRules';

describe('document presentation', () => {
  it('puts _id first and keeps first-appearance order', () => {
    expect(tableColumns([{ b: 1, _id: 'x' }, { c: 2, a: 3 }, 'not a doc'])).toEqual(['_id', 'b', 'c', 'a']);
    expect(tableColumns([{ b: 1 }])).toEqual(['b']);
  });

  it.each([
    [null, 'null'],
    ['text', 'text'],
    [12.5, '12.5'],
    [true, 'true'],
    [9007199254740993n, '9007199254740993'],
    [{ a: [1, 9007199254740993n] }, '{"a":[1,9007199254740993]}'],
  ])('shows %p as %s', (value, text) => {
    expect(cellText(value)).toBe(text);
  });

  it('previews four fields, folded and cut at 40', () => {
    const long = 'x'.repeat(45);
    expect(cardPreview({ _id: 1, a: 'one\n  two', b: long, c: 3, d: null, e: 5 })).toBe(`a: one two  b: ${'x'.repeat(39)}…  c: 3  d: null  …`);
    expect(cardPreview({ _id: 1, a: 1 })).toBe('a: 1');
  });

  it('labels by id, else by position across pages', () => {
    expect(documentLabel({ text: '7', json: '7' }, 0, 0, 25, 3)).toBe('7');
    expect(documentLabel(null, 10, 2, 25, 0)).toBe('document 61');
  });

  it('writes the status line', () => {
    expect(workspaceStatus(25, 1234, 1500, null, true)).toBe('Documents: 25 · Total: 1,234 · Query complete 1.5s');
    expect(workspaceStatus(25, null, 100, null, true)).toBe('Documents: 25 · Total: — · Query complete 0.1s · More documents follow');
    expect(workspaceStatus(0, 0, 0, 0, false)).toBe('Documents: 0 · Total: 0 · Query complete 0.0s · Limited to 0');
  });

  it('keeps big integers exact in JSON text', () => {
    expect(jsonOf({ _id: 9007199254740993n }, 2)).toBe('{\n  "_id": 9007199254740993\n}');
  });
});
