import { describe, expect, it } from 'vitest';
import { DEFAULT_FORMS, closeTab, drawnPart, inputComplete, offsetText, pageOffset, requestFor, toCanvasEdges } from './graphView';
import type { GraphModel } from './graphApi';

describe('open-graph tabs', () => {
  it.each<[string[], string, string | null, string[], string | null]>([
    [['a', 'b', 'c'], 'b', 'b', ['a', 'c'], 'c'],
    [['a', 'b', 'c'], 'c', 'a', ['a', 'b'], 'a'],
    [['a'], 'a', 'a', [], null],
    [['a', 'b'], 'x', 'a', ['a', 'b'], 'a'],
  ])('closing %j / %s with %s current', (tabs, name, current, wantTabs, wantCurrent) => {
    expect(closeTab(tabs, name, current)).toEqual({ tabs: wantTabs, current: wantCurrent });
  });
});

describe('browse paging', () => {
  it.each<[string, string, boolean, number]>([
    ['0', '500', true, 500],
    ['500', '500', false, 0],
    ['100', '500', false, 0],
    ['0', 'abc', true, 500],
    ['0', '5000', true, 1000],
    ['7', '0', true, 8],
  ])('offset %s, page %s, forward %s → %i', (offset, size, forward, want) => {
    expect(pageOffset(offset, size, forward)).toBe(want);
  });

  it.each([
    ['', '0'],
    ['-5', '5'],
    ['012', '12'],
    ['3x', '3'],
  ])('offset text %j keeps to %s', (text, want) => expect(offsetText(text)).toBe(want));
});

describe('mode requests', () => {
  const f = { ...DEFAULT_FORMS, from: 'a', to: 'b', start: ' ', weightProperty: 'cost', pathKind: 'weight' as const };
  it('a weighted path carries its property and no depth', () => {
    expect(requestFor('path', f)).toEqual({ mode: 'weighted', from: 'a', to: 'b', direction: 'outgoing', weightProperty: 'cost' });
  });
  it.each<['explore' | 'path' | 'browse', boolean]>([
    ['explore', false],
    ['path', true],
    ['browse', true],
  ])('%s input complete: %s', (mode, want) => expect(inputComplete(mode, f)).toBe(want));
});

describe('drawing', () => {
  it('draws the first 500 nodes of 600 and reports 100 hidden', () => {
    const graph: GraphModel = { nodes: Array.from({ length: 600 }, (_, i) => ({ id: `n${i}`, labels: [], caption: `n${i}` })), edges: [] };
    const d = drawnPart(graph);
    expect([d.nodes.length, d.hidden, d.nodes[499]?.id]).toEqual([500, 100, 'n499']);
  });
  it('hands the canvas edge keys, ends and kinds', () => {
    expect(toCanvasEdges([{ key: 'id:e', id: 'e', source: 'a', target: 'b', inferred: true, undirected: false }])).toEqual([
      { key: 'id:e', from: 'a', to: 'b', label: null, inferred: true, undirected: false },
    ]);
  });
});
