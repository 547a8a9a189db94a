import { describe, expect, it } from 'vitest';
import { IDENTITY, LOOP_HEAD_UX, LOOP_HEAD_UY, edgeSegment, meetsBox, planEdges, visibleBox, type EdgeBatch } from './canvasRules';

const spots: Record<string, { x: number; y: number }> = {
  a: { x: 100, y: 100 },
  b: { x: 300, y: 100 },
  c: { x: 300, y: 300 },
  far: { x: 5000, y: 5000 },
  farther: { x: 5000, y: -5000 },
};
const at = (id: string) => spots[id];
const edges = [
  { key: 'id:1', from: 'a', to: 'b' },
  { key: 'id:2', from: 'b', to: 'c', inferred: true },
  { key: 'id:3', from: 'c', to: 'a', undirected: true },
  { key: 'id:4', from: 'a', to: 'a' },
  { key: 'id:5', from: 'a', to: 'far' },
  { key: 'id:6', from: 'far', to: 'farther' },
  { key: 'id:7', from: 'a', to: 'gone' },
];
const lineCount = (b: EdgeBatch) => b.lines.length / 4;

describe('edge plan', () => {
  it('puts every drawable edge in exactly one stroke, with the same line as drawn one by one', () => {
    const plan = planEdges(edges, at, 'id:5', null);
    // id:7 has an end that is not drawn; everything else appears once
    expect(lineCount(plan.returned) + lineCount(plan.inferred) + lineCount(plan.selected) + plan.returned.loops.length / 2).toBe(6);
    expect(plan.selected.lines).toEqual(Object.values(edgeSegment(100, 100, 5000, 5000)));
    expect(plan.inferred.lines).toEqual(Object.values(edgeSegment(300, 100, 300, 300)));
    expect(plan.returned.lines.slice(0, 4)).toEqual(Object.values(edgeSegment(100, 100, 300, 100)));
    expect(plan.returned.loops).toEqual([100, 100]);
  });

  it('gives arrowheads to returned, directed edges only, pointing along the line', () => {
    const plan = planEdges(edges.slice(0, 4), at, null, null);
    const s = edgeSegment(100, 100, 300, 100);
    // a→b, then the self-loop's head at the top of the rim; inferred b→c and undirected c→a have none
    expect(plan.returned.heads).toEqual([s.x2, s.y2, 1, 0, 100, 100 - 16, LOOP_HEAD_UX, LOOP_HEAD_UY]);
    expect(plan.inferred.heads).toEqual([]);
  });

  it('leaves out only edges wholly off the canvas', () => {
    const all = planEdges(edges, at, null, null);
    const shown = planEdges(edges, at, null, visibleBox(IDENTITY, 8));
    // far→farther lies outside 860 × 440; a→far starts on the canvas and stays
    expect(lineCount(all.returned)).toBe(4);
    expect(lineCount(shown.returned)).toBe(3);
    expect(shown.returned.lines).toEqual(all.returned.lines.slice(0, 12));
  });

  it('keeps a line that crosses the canvas with both ends outside it', () => {
    const box = visibleBox({ x: -1000, y: -1000, k: 4 }); // shows x 250..465, y 250..360
    const across = planEdges([{ key: 'k', from: 'p', to: 'q' }], (id) => (id === 'p' ? { x: 0, y: 300 } : { x: 900, y: 300 }), null, box);
    expect(lineCount(across.returned)).toBe(1);
  });

  it('culls a self-loop by the reach of its curve, not its node', () => {
    // The node sits just below the canvas's bottom edge; its loop reaches up into view.
    const box = visibleBox({ x: 0, y: -500, k: 1 }); // shows y 500..940
    const loop = planEdges([{ key: 'k', from: 'n', to: 'n' }], () => ({ x: 400, y: 970 }), null, box);
    expect(loop.returned.loops).toEqual([400, 970]);
    const gone = planEdges([{ key: 'k', from: 'n', to: 'n' }], () => ({ x: 400, y: 1000 }), null, box);
    expect(gone.returned.loops).toEqual([]);
  });

  it('reads the visible box through the view transform', () => {
    expect(visibleBox({ x: 430, y: 220, k: 2 })).toEqual({ x0: -215, y0: -110, x1: 215, y1: 110 });
    expect(meetsBox({ x0: 0, y0: 0, x1: 10, y1: 10 }, 20, 5, 11, 5)).toBe(false);
    expect(meetsBox({ x0: 0, y0: 0, x1: 10, y1: 10 }, 20, 5, 10, 5)).toBe(true);
  });
});
