import { describe, expect, it } from 'vitest';
import { rowWindow } from './rowWindow';

describe('rowWindow', () => {
  it.each([
    // count, scrollTop, height, start, end, virtual
    [100, 0, 400, 0, 100, false],
    [101, 0, 400, 0, 21, true], // ceil(400/33)=13, +8 below
    [101, 33 * 50, 400, 42, 71, true],
    [100_000, 33 * 50_000 + 10, 660, 49_992, 50_028, true],
    [100_000, 33 * 99_999, 660, 99_991, 100_000, true], // clamped at the end
    [5000, -20, 330, 0, 18, true], // negative scroll counts as 0
    [5000, 0, null, 0, 5000, false], // unknown viewport draws all
    [5000, 0, 0, 0, 5000, false],
  ])('%i rows at %i in %s px', (count, top, height, start, end, virtual) => {
    const w = rowWindow(count, top, height);
    expect([w.start, w.end, w.virtual]).toEqual([start, end, virtual]);
    if (virtual) expect(w.before + (w.end - w.start) * 33 + w.after).toBe(count * 33);
  });
});
