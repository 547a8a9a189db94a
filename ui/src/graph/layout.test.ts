import { describe, expect, it } from 'vitest';
import { Layout, T_END, coolingFactor, tickBudget, type LayoutEdge, type LayoutNode } from './layout';
import {
  IDENTITY, canvasKey, clampCursor, cursorStatus, fitView, labelColour, nodeCaption, wheelZoom, zoomAbout, type ViewTransform,
} from './canvasRules';

const nodes = (n: number): LayoutNode[] => Array.from({ length: n }, (_, i) => ({ id: `n${i}`, labels: i % 3 ? ['Person'] : [] }));
const ring = (n: number): LayoutEdge[] => Array.from({ length: n }, (_, i) => ({ from: `n${i}`, to: `n${(i + 1) % n}` }));

describe('layout tick budget', () => {
  it.each([
    [10, 220],
    [200, 151],
    [500, 40],
    [1, 220],
    [0, 220],
  ])('%i nodes settle in exactly %i ticks', (n, ticks) => {
    expect(tickBudget(n)).toBe(ticks);
    const layout = new Layout();
    layout.reset(nodes(n), n > 1 ? ring(n) : []);
    layout.runToEnd();
    expect(layout.ticks).toBe(ticks);
    expect(layout.temperature).toBeCloseTo(T_END, 9);
  });

  it('cools from 1 to 0.005 over the budget', () => {
    expect(Math.pow(coolingFactor(151), 151)).toBeCloseTo(0.005, 12);
  });
});

describe('layout', () => {
  it('places the same input at the same spots every time', () => {
    const run = () => {
      const l = new Layout();
      l.reset(nodes(60), ring(60));
      l.runToEnd();
      return l.entries.map((e) => [e.x, e.y]);
    };
    expect(run()).toEqual(run());
  });

  it('pushes co-located nodes apart in a direction fixed by their places in the list', () => {
    const l = new Layout();
    l.reset(nodes(2), []);
    for (const e of l.entries) {
      e.x = 100;
      e.y = 100;
    }
    l.tick();
    const a = l.entries[0]!;
    const b = l.entries[1]!;
    expect(Math.hypot(b.x - a.x, b.y - a.y)).toBeGreaterThan(1);
    // pair (0, 1): angle 104729 mod 360 = 329 degrees
    const angle = (Math.atan2(b.y - a.y, b.x - a.x) * 180) / Math.PI;
    expect((angle + 360) % 360).toBeCloseTo(329, 6);
  });

  it('keeps the place of a node seen before and puts new ones on the circle', () => {
    const l = new Layout();
    l.reset(nodes(3), ring(3));
    l.runToEnd();
    const kept = { x: l.entries[1]!.x, y: l.entries[1]!.y };
    l.reset([...nodes(3), { id: 'extra', labels: [] }], ring(3));
    expect(l.entries[1]).toMatchObject({ ...kept, vx: 0, vy: 0, pinned: false });
    // the new node is number 3 of 4: angle 3π/2, radius max(70, 30·2 + 40) = 100
    expect(l.entries[3]!.x).toBeCloseTo(430, 6);
    expect(l.entries[3]!.y).toBeCloseTo(120, 6);
    expect(l.ticks).toBe(0);
    expect(l.temperature).toBe(1);
  });

  it('springs skip self-loops and edges to nodes it does not hold; a pinned node stays', () => {
    const l = new Layout();
    l.reset(nodes(3), [{ from: 'n0', to: 'n0' }, { from: 'n0', to: 'gone' }, { from: 'n0', to: 'n1' }, { from: 'n0', to: 'n1' }]);
    expect(Array.from(l.springs)).toEqual([0, 1, 0, 1]);
    l.entries[2]!.pinned = true;
    const at = { x: l.entries[2]!.x, y: l.entries[2]!.y };
    l.tick();
    expect(l.entries[2]).toMatchObject({ ...at, vx: 0, vy: 0 });
  });

  it('redraws every tick up to 120 nodes, above that every 4th tick and the last', () => {
    const draws = (n: number) => {
      const l = new Layout();
      l.reset(nodes(n), []);
      let count = 0;
      while (!l.settled) {
        l.tick();
        if (l.redrawDue()) count += 1;
      }
      return count;
    };
    expect(draws(120)).toBe(tickBudget(120));
    // 300 nodes: 67 ticks, drawn after ticks 4, 8, …, 64 and 67
    expect(tickBudget(300)).toBe(67);
    expect(draws(300)).toBe(17);
  });
});

describe('view transform', () => {
  const v: ViewTransform = { x: 10, y: -20, k: 2 };
  it.each<[string, ViewTransform, ViewTransform]>([
    ['clamps above 4', zoomAbout(v, 10, 0, 0), { x: 20, y: -40, k: 4 }],
    ['clamps below 0.2', zoomAbout(IDENTITY, 0.01, 430, 220), { x: 344, y: 176, k: 0.2 }],
    ['wheel keeps the pointed-at point', wheelZoom(IDENTITY, 0, 100, 100), IDENTITY],
  ])('%s', (_, got, want) => {
    expect(got.k).toBeCloseTo(want.k, 9);
    expect(got.x).toBeCloseTo(want.x, 9);
    expect(got.y).toBeCloseTo(want.y, 9);
  });

  it('fit of no nodes leaves the view as it is', () => {
    expect(fitView(v, [])).toBe(v);
  });

  it('fit centres the box and scales it to 90 % of the canvas', () => {
    const f = fitView(IDENTITY, [{ x: 0, y: 0 }, { x: 368, y: 0 }]);
    // box 400 × 32 → zoom min(774/400, 396/32) = 1.935
    expect(f.k).toBeCloseTo(1.935, 9);
    expect(f.x + 184 * f.k).toBeCloseTo(430, 9);
    expect(f.y).toBeCloseTo(220, 9);
    const one = fitView(IDENTITY, [{ x: 5, y: 5 }]);
    expect([one.k, Number.isFinite(one.x), Number.isFinite(one.y)]).toEqual([4, true, true]);
  });
});

describe('canvas keys', () => {
  const v: ViewTransform = { x: 0, y: 0, k: 2 };
  it.each<[string, boolean, number, number, unknown]>([
    ['ArrowRight', false, 4, 5, { kind: 'cursor', to: 0 }],
    ['ArrowLeft', false, 0, 5, { kind: 'cursor', to: 4 }],
    ['ArrowDown', false, 9, 3, { kind: 'cursor', to: 0 }],
    ['ArrowUp', false, 9, 3, { kind: 'cursor', to: 1 }],
    ['ArrowDown', false, 0, 0, null],
    ['ArrowRight', true, 0, 3, { kind: 'view', view: { x: -20, y: 0, k: 2 } }],
    ['ArrowLeft', true, 0, 3, { kind: 'view', view: { x: 20, y: 0, k: 2 } }],
    ['ArrowDown', true, 0, 3, { kind: 'view', view: { x: 0, y: -20, k: 2 } }],
    ['ArrowUp', true, 0, 3, { kind: 'view', view: { x: 0, y: 20, k: 2 } }],
    ['Enter', false, 0, 3, { kind: 'select' }],
    [' ', true, 0, 3, { kind: 'expand' }],
    ['Enter', false, 0, 0, null],
    ['F', false, 0, 0, { kind: 'fit' }],
    ['Escape', false, 0, 0, { kind: 'clear' }],
    ['x', false, 0, 3, null],
  ])('%s (shift %s) at %i of %i', (key, shift, cursor, n, want) => {
    expect(canvasKey(key, shift, cursor, n, v)).toEqual(want);
  });

  it('zoom keys step by 1.2 about the centre', () => {
    const e = canvasKey('+', false, 0, 0, IDENTITY);
    expect(e).toMatchObject({ kind: 'view', view: { k: 1.2 } });
    const out = canvasKey('_', false, 0, 0, IDENTITY);
    expect(out).toMatchObject({ kind: 'view', view: { k: 1 / 1.2 } });
  });

  it.each([
    [7, 3, 2],
    [-1, 3, 0],
    [2, 0, 0],
  ])('cursor %i over %i nodes is held at %i', (cursor, n, want) => {
    expect(clampCursor(cursor, n)).toBe(want);
  });
});

describe('node texts and colours', () => {
  it.each([
    ['Person', 'hsl(', true],
    ['', 'hsl(210, 10%, 42%)', false],
  ])('colour of %j', (label, start, hashed) => {
    const c = labelColour(label);
    expect(c.startsWith(start)).toBe(true);
    if (hashed) expect(c).toMatch(/^hsl\(\d{1,3}, 52%, 30%\)$/);
  });

  it('hashes with unsigned 32-bit arithmetic', () => {
    // "a": (5381·33) ^ 97 = 177573 ^ 97 = 177604 → 177604 mod 360 = 124
    expect(labelColour('a')).toBe('hsl(124, 52%, 30%)');
    // a long label overflows 32 bits and must stay non-negative
    expect(labelColour('x'.repeat(40))).toMatch(/^hsl\(\d+, 52%, 30%\)$/);
  });

  it.each([
    ['short', 'short'],
    ['exactly10c', 'exactly10c'],
    ['eleven-char', 'eleven-ch…'],
  ])('caption of %s', (id, want) => expect(nodeCaption(id)).toBe(want));

  it.each([
    [undefined, 'No nodes to move between.'],
    [{ id: 'a', labels: [] }, 'Cursor on node a.'],
    [{ id: 'a', labels: ['X', 'Y'] }, 'Cursor on node a, labels X, Y.'],
  ])('status %#', (node, want) => expect(cursorStatus(node)).toBe(want));
});
