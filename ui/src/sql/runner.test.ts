import { describe, expect, it, vi } from 'vitest';

vi.mock('../platform/channel', () => ({ invoke: async () => ({}), invokeKept: async () => ({ result: {} }) }));
const { freeKeptResultsPaced } = await import('./runner');

describe('letting kept answers go after a long script', () => {
  it('frees every answer exactly once, a slice per task, also those handed over while it runs', async () => {
    const freed: string[] = [];
    const perTask: number[] = [];
    let inTask = 0;
    const free = (ref: string) => {
      if (inTask++ === 0) queueMicrotask(() => (perTask.push(inTask), (inTask = 0)));
      freed.push(ref);
    };
    const first = Array.from({ length: 100 }, (_, i) => `a${i}`);
    freeKeptResultsPaced(first, free);
    expect(freed.length).toBeLessThan(100);
    freeKeptResultsPaced(['b0', 'b1'], free);
    await vi.waitFor(() => expect(freed).toHaveLength(102));
    expect(freed).toEqual([...first, 'b0', 'b1']);
    expect(Math.max(...perTask)).toBeLessThanOrEqual(32);
  });
});
