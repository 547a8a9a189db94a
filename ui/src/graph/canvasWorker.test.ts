// The layout worker driven through its messages, without a canvas: it must
// land on exactly the positions the page's own layout reaches, picture by
// picture, and honour drags the way the page does.
import { beforeAll, describe, expect, it } from 'vitest';
import type { FromWorker, ToWorker } from './canvasSurface';
import { Layout, T_AFTER_RELEASE, tickBudget } from './layout';

const sent: FromWorker[] = [];
let deliver: (m: ToWorker) => void = () => undefined;

beforeAll(async () => {
  const scope = {
    onmessage: null as ((e: { data: ToWorker }) => void) | null,
    postMessage: (m: FromWorker) => sent.push(m),
  };
  (globalThis as { self?: unknown }).self = scope;
  await import('./canvas.worker');
  deliver = (m) => scope.onmessage!({ data: m });
});

// Ids differ per graph size: a node seen in an earlier model keeps its place.
const nodes = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `g${n}n${i}`, labels: i % 3 ? ['Person'] : [] }));
const edges = (n: number) => Array.from({ length: n }, (_, i) => ({ key: `id:${i}`, from: `g${n}n${i}`, to: `g${n}n${(i * 7 + 1) % n}` }));

/** Posts until the worker reports a settled picture of `generation`; every positions message of it. */
async function settle(generation: number): Promise<Extract<FromWorker, { type: 'positions' }>[]> {
  for (let i = 0; i < 2000; i++) {
    const mine = sent.filter((m) => m.generation === generation);
    if (mine.some((m) => m.settled)) return mine;
    await new Promise((ok) => setTimeout(ok, 1));
  }
  throw new Error('the worker never settled');
}

const flat = (l: Layout) => Array.from(l.entries.flatMap((e) => [e.x, e.y]));

describe('layout worker', () => {
  it.each([
    // [nodes, pictures]: every tick drawn up to 120 nodes, every 4th (and the last) above
    [10, tickBudget(10)],
    [130, Math.ceil(tickBudget(130) / 4)],
  ])('%i nodes: the same positions as the layout on this thread, in %i pictures', async (n, pictures) => {
    deliver({ type: 'model', generation: n, nodes: nodes(n), edges: edges(n) });
    const got = await settle(n);
    const here = new Layout();
    here.reset(nodes(n), edges(n));
    here.runToEnd();
    expect(got).toHaveLength(pictures);
    expect(got.filter((m) => m.settled)).toHaveLength(1);
    expect(Array.from(got.at(-1)!.xy)).toEqual(flat(here));
  });

  it('a dragged node is held where the pointer puts it, and the release warms the layout again', async () => {
    deliver({ type: 'model', generation: 100, nodes: nodes(5), edges: edges(5) });
    await settle(100);
    deliver({ type: 'drag', generation: 100, index: 2, phase: 'hold' });
    deliver({ type: 'drag', generation: 100, index: 2, phase: 'move', x: 12, y: 34 });
    // A drag that belongs to an older model is ignored.
    deliver({ type: 'drag', generation: 99, index: 1, phase: 'move', x: -500, y: -500 });
    const before = sent.length;
    for (let i = 0; i < 3000 && !sent.slice(before).some((m) => m.settled); i++) await new Promise((ok) => setTimeout(ok, 1));
    const held = sent.at(-1)!;
    expect([held.xy[4], held.xy[5]]).toEqual([12, 34]);
    expect(held.xy[2]).not.toBe(-500);

    deliver({ type: 'drag', generation: 100, index: 2, phase: 'release' });
    const from = sent.length;
    for (let i = 0; i < 3000 && !sent.slice(from).some((m) => m.settled); i++) await new Promise((ok) => setTimeout(ok, 1));
    const after = sent.slice(from);
    // Released from a settled layout: warmed to T_AFTER_RELEASE, cooled back over the ticks that takes.
    const cooling = Math.exp(Math.log(0.005) / tickBudget(5));
    expect(after).toHaveLength(Math.ceil(Math.log(0.005 / T_AFTER_RELEASE) / Math.log(cooling) - 1e-9));
    expect([after.at(-1)!.xy[4], after.at(-1)!.xy[5]]).not.toEqual([12, 34]);
  });
});
