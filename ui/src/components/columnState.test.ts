import { describe, expect, it } from 'vitest';
import {
  canHide, clampWidth, displayedColumns, initialColumns, moveColumn, pinOffsets, resetWidth, setWidth, showAll,
  swapWithNeighbour, syncColumns, toggleHidden, togglePinned, unpinAll, type ColumnState,
} from './columnState';

const base = () => initialColumns(['a', 'b', 'c', 'd']);
type Step = (s: ColumnState) => ColumnState;

describe('column state transitions', () => {
  it.each<[string, Step[], number[]]>([
    ['starts in payload order', [], [0, 1, 2, 3]],
    ['hides a column', [(s) => toggleHidden(s, 1)], [0, 2, 3]],
    ['shows it again', [(s) => toggleHidden(s, 1), (s) => toggleHidden(s, 1)], [0, 1, 2, 3]],
    ['show all', [(s) => toggleHidden(s, 1), (s) => toggleHidden(s, 3), showAll], [0, 1, 2, 3]],
    ['pins move to the front in column order', [(s) => togglePinned(s, 2), (s) => togglePinned(s, 0)], [0, 2, 1, 3]],
    ['a reordered pinned column keeps its new place', [(s) => togglePinned(s, 3), (s) => togglePinned(s, 1), (s) => moveColumn(s, 3, 0)], [3, 1, 0, 2]],
    ['unpin all', [(s) => togglePinned(s, 2), unpinAll], [0, 1, 2, 3]],
    ['drag d onto b', [(s) => moveColumn(s, 3, 1)], [0, 3, 1, 2]],
    ['drag a onto c', [(s) => moveColumn(s, 0, 2)], [1, 2, 0, 3]],
    ['swap right with the displayed neighbour, across a hidden column', [(s) => toggleHidden(s, 1), (s) => swapWithNeighbour(s, 0, 1)], [2, 0, 3]],
    ['swap left at the edge does nothing', [(s) => swapWithNeighbour(s, 0, -1)], [0, 1, 2, 3]],
  ])('%s', (_name, steps, shown) => {
    expect(displayedColumns(steps.reduce((s, f) => f(s), base()))).toEqual(shown);
  });

  it('never hides the last visible column', () => {
    let s = base();
    for (const c of [0, 1, 2]) s = toggleHidden(s, c);
    expect(canHide(s, 3)).toBe(false);
    expect(toggleHidden(s, 3)).toBe(s);
    expect(canHide(s, 0)).toBe(true); // showing a hidden one is always allowed
  });

  it('keeps everything for the same names and starts afresh for other names', () => {
    const s = togglePinned(setWidth(toggleHidden(moveColumn(base(), 3, 0), 1), 2, 300), 2);
    expect(syncColumns(s, ['a', 'b', 'c', 'd'])).toBe(s);
    expect(syncColumns(s, ['a', 'b', 'c'])).toEqual(initialColumns(['a', 'b', 'c']));
    expect(syncColumns(s, ['a', 'b', 'd', 'c'])).toEqual(initialColumns(['a', 'b', 'd', 'c']));
  });

  it.each<[number, number]>([
    [10, 56],
    [120.6, 121],
    [5000, 960],
    [Number.NaN, 56],
    [Number.POSITIVE_INFINITY, 56],
  ])('clamps a width of %s to %s', (w, want) => {
    expect(clampWidth(w)).toBe(want);
    expect(setWidth(base(), 1, w).widths[1]).toBe(want);
  });

  it('forgets a width and offsets pinned columns by the width of the one before', () => {
    let s = setWidth(base(), 2, 200);
    expect(resetWidth(s, 2).widths).toEqual({});
    s = togglePinned(togglePinned(togglePinned(s, 2), 0), 3);
    expect([...pinOffsets(s)]).toEqual([[0, 36], [2, 196], [3, 396]]);
  });
});
