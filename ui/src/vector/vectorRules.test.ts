import { describe, expect, it } from 'vitest';
import { nextCurrent, statusItems, valuesLine, waitText, withOpened, type SearchOutcome } from './vectorRules';

describe('vector page rules', () => {
  it('closing a tab makes the next current, else the previous, else none; another tab stays', () => {
    const cases: [string[], string, string | null, string | null][] = [
      [['a', 'b', 'c'], 'b', 'b', 'c'],
      [['a', 'b', 'c'], 'c', 'c', 'b'],
      [['a'], 'a', 'a', null],
      [['a', 'b'], 'a', 'b', 'b'],
    ];
    for (const [open, closed, current, want] of cases) expect(nextCurrent(open, closed, current)).toBe(want);
    expect(withOpened(['a'], 'a')).toEqual(['a']);
    expect(withOpened(['a'], 'b')).toEqual(['a', 'b']);
  });

  it('wait times: nonsense is 0 ms, milliseconds below a second, then the short elapsed form', () => {
    const cases: [number | null, string][] = [[NaN, '0 ms'], [-5, '0 ms'], [null, '0 ms'], [12.4, '12 ms'], [999.4, '999 ms'], [1500, '1.5s'], [65000, '1:05']];
    for (const [ms, want] of cases) expect(waitText(ms)).toBe(want);
  });

  it('the record view cuts long vectors and says how many more', () => {
    expect(valuesLine(['1', '2'], 2, 16)).toBe('[1, 2]');
    expect(valuesLine(['1', '2', '3'], 20, 2)).toBe('[1, 2, … 18 more]');
  });

  it('status line: hits of requested, time, metric, then the index report when there is one', () => {
    expect(statusItems(null, null, 's').map((i) => i.text)).toEqual(['No search yet', 'metric —']);
    const outcome: SearchOutcome = {
      hits: [], requestedTopK: 5, elapsedMs: 40, metric: 'l2', scale: 's',
      report: { index: 'flat', indexLong: 'Exact flat scan — every vector was scored.', indexShort: 'Exact flat scan', plan: null, indexUsed: null, scanReason: 'small' },
    };
    expect(statusItems(outcome, 'l2', 's').map((i) => i.text)).toEqual(['0 of 5 requested', '40 ms', 'metric l2', 'Exact flat scan', 'small']);
  });
});
