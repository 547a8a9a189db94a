// Rules of the rows grid that do not need React: cell text, the sort, the
// cell tests shared with the editable grid, and which rows a copy holds.
import { stringifyExact } from '../platform/exactJson';

export type Cell = unknown;
export type Row = readonly Cell[];
export type SortDirection = 'asc' | 'desc';
export interface SortState {
  column: number;
  direction: SortDirection;
}

/** A cell as text: null or missing is empty, numbers and booleans as
 *  written, anything else as JSON (servers may send richer values). */
export function cellText(value: Cell): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'bigint') return String(value);
  try {
    return stringifyExact(value) ?? String(value);
  } catch {
    return String(value);
  }
}

function isEmptyCell(value: Cell): boolean {
  return value === null || value === undefined || (typeof value === 'string' && value.trim() === '');
}

function numericValue(value: Cell): number {
  if (typeof value === 'number') return value;
  const t = cellText(value).trim();
  return t === '' ? Number.NaN : Number(t);
}

/** "number" when at least one cell is non-empty and every non-empty cell,
 *  trimmed, is a finite number; otherwise "text". */
export function columnType(rows: readonly Row[], column: number): 'number' | 'text' {
  return cellsType(rows.length, (i) => rows[i]![column]);
}

function cellsType(n: number, cell: (i: number) => Cell): 'number' | 'text' {
  let seen = false;
  for (let i = 0; i < n; i++) {
    const v = cell(i);
    if (isEmptyCell(v)) continue;
    if (!Number.isFinite(numericValue(v))) return 'text';
    seen = true;
  }
  return seen ? 'number' : 'text';
}

const collator = new Intl.Collator();

/**
 * Payload row indices in sorted order, or null for payload order. Empty cells
 * go last in both directions; ties keep payload order. Keys are read once per
 * row, so the comparator does no parsing.
 */
export function sortOrder(rows: readonly Row[], sort: SortState | null): number[] | null {
  if (!sort) return null;
  const col = sort.column;
  const cells = new Array<Cell>(rows.length);
  for (let i = 0; i < rows.length; i++) cells[i] = rows[i]![col];
  return columnOrder(cells, sort.direction);
}

/** The same order from one column's cells alone (a column read from the core,
 *  sorted off the main thread): the one sort rule, whoever holds the rows. */
export function columnOrder(cells: readonly Cell[], direction: SortDirection): number[] {
  const n = cells.length;
  const sign = direction === 'asc' ? 1 : -1;
  const empty = new Uint8Array(n);
  const order = new Array<number>(n);
  for (let i = 0; i < n; i++) {
    order[i] = i;
    if (isEmptyCell(cells[i])) empty[i] = 1;
  }
  let compare: (a: number, b: number) => number;
  if (cellsType(n, (i) => cells[i]) === 'number') {
    const keys = new Float64Array(n);
    for (let i = 0; i < n; i++) if (!empty[i]) keys[i] = numericValue(cells[i]);
    compare = (a, b) => keys[a]! - keys[b]!;
  } else {
    const keys = new Array<string>(n);
    for (let i = 0; i < n; i++) keys[i] = empty[i] ? '' : cellText(cells[i]);
    compare = (a, b) => collator.compare(keys[a]!, keys[b]!);
  }
  order.sort((a, b) => {
    const ea = empty[a]!;
    const eb = empty[b]!;
    if (ea !== eb) return ea - eb;
    const c = ea ? 0 : compare(a, b) * sign;
    return c !== 0 ? c : a - b;
  });
  return order;
}

/** Header clicks cycle ascending → descending → unsorted. */
export function nextSort(current: SortState | null, column: number): SortState | null {
  if (!current || current.column !== column) return { column, direction: 'asc' };
  return current.direction === 'asc' ? { column, direction: 'desc' } : null;
}

// ---- cell tests, shared with the editable grid

export type PillKind = 'ok' | 'danger' | 'warn';

const PILLS: Record<string, PillKind> = { active: 'ok', inactive: 'danger', pending: 'warn' };

/** The status pill a cell is drawn as, if any. */
export function statusPill(text: unknown): PillKind | null {
  if (typeof text !== 'string') return null;
  const key = text.trim().toLowerCase();
  // Own keys only: a cell reading "constructor" is no status.
  return Object.hasOwn(PILLS, key) ? (PILLS[key] ?? null) : null;
}

const ID_COLUMN = /(?:^|_)ids?$/i;
const NUMBER_TEXT = /^-?[0-9]+(?:[.][0-9]+)?$/;

/** Whether a column holds identifiers, by its name alone (test once per column). */
export function isIdColumn(column: string): boolean {
  return ID_COLUMN.test(column);
}

/** Whether a cell is set in monospace: id columns, numbers and number texts. */
export function isMonospaceCell(column: string, value: Cell): boolean {
  if (isIdColumn(column) || typeof value === 'number') return true;
  return typeof value === 'string' && NUMBER_TEXT.test(value.trim());
}

export const LONG_CELL = 64;

/** The parsed value when the trimmed text starts with { or [ and is JSON. */
export function jsonCell(text: string): { value: unknown } | null {
  const t = text.trim();
  if (t[0] !== '{' && t[0] !== '[') return null;
  try {
    return { value: JSON.parse(t) };
  } catch {
    return null;
  }
}

/** Long or JSON cells open the inspector instead of showing inline. */
export function isInspectable(text: string): boolean {
  return text.length > LONG_CELL || jsonCell(text) !== null;
}

// ---- selection and what a copy holds

/** State of the "Select all rows" box. */
export function selectAllState(selected: number, total: number): 'all' | 'some' | 'none' {
  if (selected === 0 || total === 0) return 'none';
  return selected >= total ? 'all' : 'some';
}

/**
 * Payload row indices a copy or download holds: the selected rows in sorted
 * order, else every row in sorted order; null means every row in payload order.
 */
export function exportRows(order: readonly number[] | null, selected: ReadonlySet<number>): number[] | null {
  if (selected.size === 0) return order ? [...order] : null;
  const positions = [...selected].sort((a, b) => a - b);
  return positions.map((p) => (order ? order[p]! : p));
}
