// The editable grid's reading of a rows payload; cells that are not text (a
// server may send numbers) are shown as their JSON.
import type { RowsPayload } from '../components/EditableResultGrid';
import type { Cell } from '../components/editableGridRules';
import { gridData, type RowsPayload as ResultRowsPayload } from '../components/resultRules';
import { stringifyExact } from '../platform/exactJson';

// The grid starts afresh for every new rows object, so one payload always
// reads as the same object.
const seen = new WeakMap<ResultRowsPayload, RowsPayload | null>();

export function editableRows(payload: ResultRowsPayload): RowsPayload | null {
  if (seen.has(payload)) return seen.get(payload)!;
  const rows = read(payload);
  seen.set(payload, rows);
  return rows;
}

const isCell = (c: unknown): c is Cell => c === null || typeof c === 'string';
const asCell = (c: unknown): Cell => (c === null || c === undefined ? null : typeof c === 'string' ? c : stringifyExact(c));

function read(payload: ResultRowsPayload): RowsPayload | null {
  const grid = gridData(payload);
  if (!grid) return null;
  // Rows that are already text are taken as they are: a 100,000-row answer is not copied cell by cell.
  const rows = grid.rows.map((r) => (r.every(isCell) ? (r as Cell[]) : r.map(asCell)));
  return { columns: grid.columns, rows, truncated: payload.truncated === true, rowCap: typeof payload.rowCap === 'number' ? payload.rowCap : undefined };
}
