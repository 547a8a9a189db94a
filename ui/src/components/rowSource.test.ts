import { describe, expect, it } from 'vitest';
import { changeCell, deleteRowAt, NO_EDITS, overlayCount, overlayPlace, type EditOverlay } from './editableGridRules';
import type { Row } from './gridRules';
import { BLOCK_ROWS, MAX_IN_FLIGHT, MAX_REQUEST_ROWS, PREFETCH_ROWS, rowRequests, RowSource, wantedRows, type RowFetcher } from './rowSource';

describe('rowRequests', () => {
  const none = () => true;
  const B = BLOCK_ROWS;
  it.each([
    // wanted, count, held (missing = not held), sorted, requests
    ['nothing wanted', [], 10 * B, [], false, []],
    ['one block', [0, 5, B - 1], 10 * B, [], false, [{ offset: 0, count: B }]],
    ['neighbouring blocks in one request', [B - 1, B], 10 * B, [], false, [{ offset: 0, count: 2 * B }]],
    ['blocks apart in two', [0, 5 * B], 10 * B, [], false, [{ offset: 0, count: B }, { offset: 5 * B, count: B }]],
    ['a short last block', [10 * B + 5], 10 * B + 10, [], false, [{ offset: 10 * B, count: 10 }]],
    ['outside the rows', [-1, 10 * B + 10, 50 * B], 10 * B + 10, [], false, []],
    ['held rows are not asked again', [0, 1, 2], 10 * B, [0, 1, 2], false, []],
    ['sorted: the missing indices, once', [7, 3, 7, 900], 10 * B, [3], true, [{ indices: [7, 900] }]],
  ] as const)('%s', (_name, wanted, count, held, sorted, requests) => {
    const heldSet = new Set<number>(held);
    expect(rowRequests(wanted, count, held.length ? (i) => !heldSet.has(i) : none, sorted)).toEqual(requests);
  });

  it('splits a sorted request at the core bound', () => {
    const wanted = Array.from({ length: MAX_REQUEST_ROWS + 5 }, (_, i) => i);
    expect(rowRequests(wanted, 1e6, none, true).map((r) => ('indices' in r ? r.indices.length : 0))).toEqual([MAX_REQUEST_ROWS, 5]);
  });
});

describe('wantedRows', () => {
  it('the drawn rows first, then the rows around them, inside the result', () => {
    const w = wantedRows(1000, 1010, 100_000, null);
    expect(w.slice(0, 10)).toEqual([1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009]);
    expect(w.length).toBe(10 + 2 * PREFETCH_ROWS);
    expect(Math.min(...w)).toBe(1000 - PREFETCH_ROWS);
    expect(wantedRows(0, 5, 50, null)).toEqual(Array.from({ length: 50 }, (_, i) => i));
  });
  it('maps positions through a sort order', () => {
    const order = [4, 3, 2, 1, 0];
    expect(wantedRows(1, 2, 5, order)).toEqual([3, 4, 2, 1, 0]);
  });
});

/** A fetcher over an in-memory list that records what it was asked. */
function fakeCore(rows: Row[]) {
  const asked: string[] = [];
  const fetcher: RowFetcher = {
    range: async (offset, count) => {
      asked.push(`range ${offset}+${count}`);
      return rows.slice(offset, offset + count);
    },
    indices: async (list) => {
      asked.push(`indices ${list.join(',')}`);
      return list.map((i) => rows[i]!);
    },
    column: async (c) => {
      asked.push(`column ${c}`);
      return JSON.stringify(rows.map((r) => r[c] ?? null));
    },
  };
  return { fetcher, asked };
}

describe('RowSource', () => {
  const all: Row[] = Array.from({ length: 1000 }, (_, i) => [String(i), i % 3 === 0 ? '' : String((i * 7919) % 1000), `t${i % 10}`]);

  it('holds the head, asks for the rest a block at a time, and only once', async () => {
    const { fetcher, asked } = fakeCore(all);
    const source = new RowSource(all.slice(0, 50), 1000, fetcher);
    expect([source.count, source.complete, source.row(49)?.[0], source.row(50)]).toEqual([1000, false, '49', undefined]);
    let told = 0;
    source.subscribe(() => told++);
    await Promise.all([source.want([40, 60, 450], false), source.want([61, 450], false)]);
    expect(asked).toEqual([`range 0+${BLOCK_ROWS}`, `range ${Math.floor(450 / BLOCK_ROWS) * BLOCK_ROWS}+${BLOCK_ROWS}`]);
    expect(source.row(450)).toEqual(all[450]);
    expect(told).toBe(2);
  });

  // Only rows arriving on screen redraw: answers for a window already left
  // (a scrollbar drag) are kept without a redraw.
  it.each([
    // name, the wants in order (wanted, drawn), redraws, rows held afterwards
    ['the drawn rows arrive', [[[60, 61, 200], 2]], 1, [60, 200]],
    ['only rows around the window arrive', [[[10, 200], 1]], 0, [200]],
    ['the window moved on before the answer', [[[300], 1], [[40], 1]], 0, [300]],
    ['the window moved onto the answer', [[[300], 1], [[301], 1]], 1, [300, 301]],
  ] as const)('%s', async (_name, wants, redraws, held) => {
    const { fetcher } = fakeCore(all);
    const source = new RowSource(all.slice(0, 50), 1000, fetcher);
    let told = 0;
    source.subscribe(() => told++);
    await Promise.all(wants.map(([wanted, drawn]) => source.want(wanted, false, drawn)));
    expect(told).toBe(redraws);
    for (const i of held) expect(source.row(i)).toEqual(all[i]);
  });

  it('sorts every row by the one rule, asking the core for the column only', async () => {
    const { fetcher, asked } = fakeCore(all);
    const far = new RowSource(all.slice(0, 50), 1000, fetcher);
    const near = new RowSource(all, 1000, null);
    for (const sort of [{ column: 1, direction: 'asc' as const }, { column: 2, direction: 'desc' as const }]) {
      const order = await far.sortOrder(sort);
      expect(order).toEqual(await near.sortOrder(sort));
      // Empty cells last in both directions.
      if (sort.column === 1) expect(all[order![999]!]![1]).toBe('');
    }
    expect(asked).toEqual(['column 1', 'column 2']);
  });

  it('a drag: windows left before their turn are never asked for, the newest goes first', async () => {
    const asked: number[] = [];
    const answers: (() => void)[] = [];
    const fetcher: RowFetcher = {
      range: (offset, count) =>
        new Promise((done) => {
          asked.push(offset);
          answers.push(() => done(all.slice(offset, offset + count)));
        }),
      indices: async (list) => list.map((i) => all[i]!),
      column: async () => '[]',
    };
    // The core answers whatever was asked, until nothing more is.
    const answerAll = async () => {
      for (let k = 0; k < 10; k++) {
        answers.splice(0).forEach((answer) => answer());
        await new Promise((r) => setTimeout(r, 0));
      }
    };
    const source = new RowSource([], 1000, fetcher);
    // Five windows, one block each, faster than any answer.
    const wants = [100, 300, 500, 700, 900].map((at) => source.want([at], false));
    expect(asked).toEqual([100, 300].slice(0, MAX_IN_FLIGHT));
    await answerAll();
    await Promise.all(wants);
    // Of the three that waited, only the window on screen now went.
    expect(asked).toEqual([100, 300, 900]);
    expect([source.row(900), source.row(500)]).toEqual([all[900], undefined]);
    // A reader's request (the inspector) is never dropped; of the windows, the newest goes first.
    const busy = [source.want([0], false), source.want([200], false)];
    const read = source.ensure([555]);
    const more = [source.want([400], false), source.want([600], false)];
    await answerAll();
    await Promise.all([...busy, read, ...more]);
    expect(asked.slice(3)).toEqual([0, 200, 600]);
    expect([source.row(555), source.row(400)]).toEqual([all[555], undefined]);
  });

  it('reports a reply the core no longer keeps', async () => {
    const source = new RowSource([], 10, {
      range: () => Promise.reject({ name: 'CommandError', message: 'the result is no longer kept; run the query again', code: 'result.expired' }),
      indices: () => Promise.reject(new Error('no')),
      column: () => Promise.reject(new Error('no')),
    });
    await source.want([0], false);
    expect(source.error).toMatch(/no longer kept/);
    // Nothing more is asked once it failed.
    await source.want([1], false);
    expect(source.version).toBe(1);
  });
});

describe('edit overlay', () => {
  // Payload of 6 rows; rows 1 and 3 deleted; one row added.
  const o: EditOverlay = { changed: new Map(), deleted: [1, 3], added: [['new', null]] };
  it.each([
    [0, { payload: 0 }],
    [1, { payload: 2 }],
    [2, { payload: 4 }],
    [3, { payload: 5 }],
    [4, { added: 0 }],
  ])('position %i', (pos, place) => {
    expect(overlayPlace(pos, 6, o)).toEqual(place);
  });

  it('changes, deletes and adds without touching the payload', () => {
    const base = 6;
    let e = changeCell(NO_EDITS, base, 2, ['2', 'b'], 1, 'B');
    expect(e.changed.get(2)).toEqual(['2', 'B']);
    e = deleteRowAt(e, base, 2);
    expect([e.deleted, e.changed.has(2), overlayCount(base, e)]).toEqual([[2], false, 5]);
    e = deleteRowAt(e, base, 0);
    expect([e.deleted, overlayPlace(0, base, e)]).toEqual([[0, 2], { payload: 1 }]);
    e = { ...e, added: [['x', null]] };
    e = changeCell(e, base, overlayCount(base, e) - 1, ['x', null], 1, 'y');
    expect(e.added).toEqual([['x', 'y']]);
    e = deleteRowAt(e, base, overlayCount(base, e) - 1);
    expect([e.added, overlayCount(base, e)]).toEqual([[], 4]);
  });
});
