// Rules of the editable result grid that need no drawing: tooltips, editor
// start values, placeholders and the walk that turns the insert row into
// names and literals. Literals themselves come from the core (cellLiteral).
import type { CellLiteralAnswer, ColumnSchema, EditGate } from '../platform/commands';
import { stringifyExact } from '../platform/exactJson';

export type Cell = string | null;

const isCell = (c: unknown): c is Cell => c === null || typeof c === 'string';
const asCell = (c: unknown): Cell => (c === null || c === undefined ? null : typeof c === 'string' ? c : stringifyExact(c));

/** A payload row as the editable grid reads it: rows of text as they are; other cells (a server may send numbers) as their JSON. */
export function editableRow(row: readonly unknown[]): Cell[] {
  return row.every(isCell) ? (row as Cell[]) : row.map(asCell);
}

export const EDIT_HINT =
  'Double-click a cell to edit — Enter commits, Esc cancels. The ✕ at a row\'s right edge deletes it after an inline confirmation, and "Add row" appends one (Enter commits, Esc cancels). Each action runs a single UPDATE, DELETE, or INSERT by primary key and shows the exact statement afterwards.';

export type LiteralFn = (raw: string, type: string | null, asNull: boolean) => Promise<CellLiteralAnswer>;

export function rowCountText(n: number): string {
  return `${n} row(s)`;
}

export function typeLine(column: ColumnSchema | null | undefined): string {
  const t = column?.type.trim() ?? '';
  return t === '' ? '—' : t;
}

export function cellTooltip(gate: EditGate, index: number): string {
  if (index === gate.pkIndex) return 'Primary key — not editable (it addresses the row for UPDATEs)';
  if (gate.columns[index]) return 'Double-click to edit';
  return 'Not editable — this column is not part of the table schema';
}

export function isEditableColumn(gate: EditGate | null, index: number): boolean {
  return !!gate && index !== gate.pkIndex && !!gate.columns[index];
}

/** The editor's first text: the cell's value, except that NULL in a nullable column starts empty. */
export function editorStart(value: Cell, column: ColumnSchema): string {
  if (value === null) return '';
  if (column.nullable && value === 'NULL') return '';
  return value;
}

export function insertPlaceholder(column: ColumnSchema): string {
  const type = column.type.trim() === '' ? 'TEXT' : column.type.trim();
  return column.nullable ? `${type}, empty = NULL` : `${type} (required)`;
}

/** The key literal that addresses a row in the row statements. */
export async function keyLiteral(
  gate: EditGate,
  row: readonly Cell[] | undefined,
  literal: LiteralFn,
): Promise<{ ok: true; literal: string } | { ok: false; error: string }> {
  if (!row) return { ok: false, error: 'row not found' };
  const value = row[gate.pkIndex];
  if (value === null || value === undefined) return { ok: false, error: 'cannot address the row by primary key: the key is NULL' };
  const answer = await literal(value, gate.columns[gate.pkIndex]?.type ?? null, false);
  if (!answer.ok) return { ok: false, error: `cannot address the row by primary key: ${answer.error}` };
  return { ok: true, literal: answer.literal };
}

export type InsertPlan =
  | { ok: true; names: string[]; literals: string[]; displays: string[] }
  | { ok: false; error: string };

/**
 * The INSERT's columns and literals from the insert row's fields, in result
 * order; columns without a schema column are left out. `displays` holds one
 * text per result column (empty for those left out).
 */
export async function planInsert(gate: EditGate, columns: readonly string[], fields: readonly string[], literal: LiteralFn): Promise<InsertPlan> {
  const names: string[] = [];
  const literals: string[] = [];
  const displays: string[] = columns.map(() => '');
  for (let i = 0; i < columns.length; i += 1) {
    const col = gate.columns[i];
    if (!col) continue;
    const raw = fields[i] ?? '';
    if (raw === '') {
      if (!col.nullable) {
        return {
          ok: false,
          error:
            i === gate.pkIndex
              ? `primary key '${col.name}' needs a value — the schema does not mark it auto-generated or nullable`
              : `column '${col.name}' is not nullable — provide a value`,
        };
      }
      names.push(col.name);
      literals.push('NULL');
      displays[i] = 'NULL';
      continue;
    }
    const answer = await literal(raw, col.type, false);
    if (!answer.ok) return { ok: false, error: `column '${col.name}': ${answer.error}` };
    names.push(col.name);
    literals.push(answer.literal);
    displays[i] = answer.display;
  }
  if (names.length === 0) return { ok: false, error: 'no insertable columns in this result' };
  return { ok: true, names, literals, displays };
}

// ---- edits over rows the grid does not hold: a long result stays in the
// core, so the grid keeps what it changed beside it instead of a copy of it.

export interface EditOverlay {
  /** Payload rows whose cells were changed here, by payload index. */
  changed: ReadonlyMap<number, Cell[]>;
  /** Payload indices of deleted rows, ascending. */
  deleted: readonly number[];
  /** Rows inserted here, shown after the payload's. */
  added: readonly Cell[][];
}

export const NO_EDITS: EditOverlay = { changed: new Map(), deleted: [], added: [] };

export function overlayCount(base: number, o: EditOverlay): number {
  return base - o.deleted.length + o.added.length;
}

/** Where the row shown at `pos` comes from: a payload row, or one added here. */
export function overlayPlace(pos: number, base: number, o: EditOverlay): { payload: number } | { added: number } {
  const kept = base - o.deleted.length;
  if (pos >= kept) return { added: pos - kept };
  let i = pos;
  for (const d of o.deleted) {
    if (d > i) break;
    i++;
  }
  return { payload: i };
}

/** The overlay with cell `col` of the row at `pos` (now `row`) set to `value`. */
export function changeCell(o: EditOverlay, base: number, pos: number, row: readonly Cell[], col: number, value: Cell): EditOverlay {
  const next = row.map((c, j) => (j === col ? value : c));
  const place = overlayPlace(pos, base, o);
  if ('added' in place) return { ...o, added: o.added.map((r, k) => (k === place.added ? next : r)) };
  const changed = new Map(o.changed);
  changed.set(place.payload, next);
  return { ...o, changed };
}

/** The overlay without the row at `pos`. */
export function deleteRowAt(o: EditOverlay, base: number, pos: number): EditOverlay {
  const place = overlayPlace(pos, base, o);
  if ('added' in place) return { ...o, added: o.added.filter((_, k) => k !== place.added) };
  const changed = new Map(o.changed);
  changed.delete(place.payload);
  const deleted = [...o.deleted, place.payload].sort((a, b) => a - b);
  return { ...o, changed, deleted };
}
