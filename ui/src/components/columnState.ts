// Column layout of a rows grid: widths the user set, hidden and pinned
// columns and their order. It lives as long as the grid shows the same list
// of column names; another list starts afresh.

export const MIN_WIDTH = 56;
export const MAX_WIDTH = 960;
export const DEFAULT_WIDTH = 160;
export const RESIZE_STEP = 16;
export const SELECT_COLUMN_WIDTH = 36;

export interface ColumnState {
  names: readonly string[];
  /** Widths of the columns the user resized, by column index. */
  widths: Readonly<Record<number, number>>;
  hidden: readonly number[];
  /** A permutation of the column indices. */
  order: readonly number[];
  pinned: readonly number[];
}

export function initialColumns(names: readonly string[]): ColumnState {
  return { names, widths: {}, hidden: [], order: names.map((_, i) => i), pinned: [] };
}

export function sameNames(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((n, i) => n === b[i]);
}

/** The state for a new result: kept while the names are the same list. */
export function syncColumns(state: ColumnState, names: readonly string[]): ColumnState {
  return sameNames(state.names, names) ? state : initialColumns(names);
}

export function clampWidth(width: number): number {
  if (!Number.isFinite(width)) return MIN_WIDTH;
  return Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, Math.round(width)));
}

export function setWidth(state: ColumnState, column: number, width: number): ColumnState {
  return { ...state, widths: { ...state.widths, [column]: clampWidth(width) } };
}

export function resetWidth(state: ColumnState, column: number): ColumnState {
  if (!(column in state.widths)) return state;
  const widths = { ...state.widths };
  delete widths[column];
  return { ...state, widths };
}

export function hasStoredWidths(state: ColumnState): boolean {
  return Object.keys(state.widths).length > 0;
}

/** Width used for pin offsets: the stored one, else the never-resized width. */
export function columnWidth(state: ColumnState, column: number): number {
  return state.widths[column] ?? DEFAULT_WIDTH;
}

export function visibleCount(state: ColumnState): number {
  return state.names.length - state.hidden.length;
}

/** The last visible column cannot be hidden. */
export function canHide(state: ColumnState, column: number): boolean {
  return state.hidden.includes(column) || visibleCount(state) > 1;
}

export function toggleHidden(state: ColumnState, column: number): ColumnState {
  if (state.hidden.includes(column)) return { ...state, hidden: state.hidden.filter((c) => c !== column) };
  if (!canHide(state, column)) return state;
  return { ...state, hidden: [...state.hidden, column].sort((a, b) => a - b) };
}

export function showAll(state: ColumnState): ColumnState {
  return state.hidden.length ? { ...state, hidden: [] } : state;
}

export function togglePinned(state: ColumnState, column: number): ColumnState {
  const pinned = state.pinned.includes(column) ? state.pinned.filter((c) => c !== column) : [...state.pinned, column];
  return { ...state, pinned };
}

export function unpinAll(state: ColumnState): ColumnState {
  return state.pinned.length ? { ...state, pinned: [] } : state;
}

/** Column order without hidden columns, pinned ones moved to the front. */
export function displayedColumns(state: ColumnState): number[] {
  const shown = state.order.filter((c) => !state.hidden.includes(c));
  return [...shown.filter((c) => state.pinned.includes(c)), ...shown.filter((c) => !state.pinned.includes(c))];
}

/** Dragging `from` onto `to` puts `from` at `to`'s place in the order. */
export function moveColumn(state: ColumnState, from: number, to: number): ColumnState {
  if (from === to) return state;
  const order = state.order.filter((c) => c !== from);
  const at = state.order.indexOf(to);
  if (at < 0 || !state.order.includes(from)) return state;
  order.splice(at, 0, from);
  return { ...state, order };
}

/** Swaps a column with its displayed neighbour (Ctrl/Cmd+Shift+←/→). */
export function swapWithNeighbour(state: ColumnState, column: number, step: -1 | 1): ColumnState {
  const shown = displayedColumns(state);
  const at = shown.indexOf(column);
  const other = shown[at + step];
  if (at < 0 || other === undefined) return state;
  const order = [...state.order];
  const i = order.indexOf(column);
  const j = order.indexOf(other);
  order[i] = other;
  order[j] = column;
  return { ...state, order };
}

/** Left offsets of the pinned displayed columns: right of the selection
 *  column, each next one further by the width of the one before. */
export function pinOffsets(state: ColumnState): Map<number, number> {
  const out = new Map<number, number>();
  let left = SELECT_COLUMN_WIDTH;
  for (const c of displayedColumns(state)) {
    if (!state.pinned.includes(c)) break;
    out.set(c, left);
    left += columnWidth(state, c);
  }
  return out;
}
