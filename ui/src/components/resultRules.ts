// How a bridge reply (QueryResult) is read for display: its kind, the
// truncation notice, the diagnostics line and the query plan.
import { stringifyExact } from '../platform/exactJson';
import { plural } from './formats';

export interface RowsPayload {
  columns?: unknown;
  rows?: unknown;
  truncated?: unknown;
  rowCap?: unknown;
  /** How many rows the reply holds when the core kept it and sent only the first ones. */
  rowCount?: unknown;
  /** With those first rows: some of the others, spread over the rest (for column widths). */
  sampleRows?: unknown;
}

export interface Diagnostics {
  module?: unknown;
  route?: unknown;
  cache?: unknown;
  elapsedMs?: unknown;
  warnings?: unknown;
  indexUsed?: unknown;
  selectedIndex?: unknown;
  estimatedRows?: unknown;
  estimatedCost?: unknown;
  scanSource?: unknown;
  scanReason?: unknown;
  plan?: unknown;
}

/** A reply as it came: every member may be missing or of another type. */
export interface QueryResult {
  ok?: unknown;
  status?: unknown;
  error?: unknown;
  code?: unknown;
  kind?: unknown;
  rows?: RowsPayload | null;
  json?: unknown;
  toon?: unknown;
  documents?: unknown;
  documentsMeta?: { truncated?: unknown; docCap?: unknown } | null;
  cacheValue?: unknown;
  message?: unknown;
  diagnostics?: Diagnostics | null;
  [member: string]: unknown;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return !!v && typeof v === 'object' && !Array.isArray(v);
}

function finite(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

function text(v: unknown): string | null {
  return typeof v === 'string' && v !== '' ? v : null;
}

/** The rows payload with its parts checked: columns as texts, rows as lists. */
export interface GridData {
  columns: string[];
  rows: unknown[][];
}

export function gridData(payload: RowsPayload | null | undefined): GridData | null {
  if (!isObject(payload)) return null;
  const columns = Array.isArray(payload.columns) ? payload.columns.map((c) => (typeof c === 'string' ? c : String(c))) : [];
  let rows: unknown[][] = [];
  if (Array.isArray(payload.rows)) {
    const given = payload.rows as unknown[];
    // The payload's own list when it is well formed: 100,000 rows are not copied.
    rows = given.every(Array.isArray) ? (given as unknown[][]) : given.map((r) => (Array.isArray(r) ? r : []));
  }
  return { columns, rows };
}

/** The rows a rows payload holds: all of them, though only the first ones may have come. */
export function rowCountOf(payload: RowsPayload | null | undefined): number {
  if (!isObject(payload)) return 0;
  const held = Array.isArray(payload.rows) ? payload.rows.length : 0;
  const count = payload.rowCount;
  return typeof count === 'number' && Number.isInteger(count) && count > held ? count : held;
}

/** "Showing …" for capped rows or documents, else null. */
export function truncationNotice(result: QueryResult): string | null {
  if (result.kind === 'rows' && isObject(result.rows) && result.rows.truncated === true) {
    const n = rowCountOf(result.rows);
    const cap = finite(result.rows.rowCap);
    return `Showing ${n} row${plural(n)}${cap !== null ? ` (capped at ${cap})` : ''} — more rows were not returned.`;
  }
  if (result.kind === 'documents' && isObject(result.documentsMeta) && result.documentsMeta.truncated === true) {
    const n = Array.isArray(result.documents) ? result.documents.length : 0;
    const cap = finite(result.documentsMeta.docCap);
    return `Showing ${n} document${plural(n)}${cap !== null ? ` (capped at ${cap})` : ''} — more documents matched than were returned.`;
  }
  return null;
}

/** The parts of the diagnostics line. */
export function diagnosticsParts(d: Diagnostics): string[] {
  const module = text(d.module) ?? '-';
  return [`module: ${module}`, `route: ${String(d.route ?? '')}`, `cache: ${String(d.cache ?? '')}`, `${String(d.elapsedMs ?? '')} ms`];
}

export function warningsOf(d: Diagnostics | null | undefined): string[] {
  if (!d || !Array.isArray(d.warnings)) return [];
  return d.warnings.filter((w) => w !== null && w !== undefined).map((w) => (typeof w === 'string' ? w : stringifyExact(w)));
}

export interface QueryPlan {
  operator: 'Index scan' | 'Full table scan' | 'Plan';
  fullScan: boolean;
  indexName: string | null;
  estimatedRows: number | null;
  estimatedCost: number | null;
  scanSource: string | null;
  scanReason: string | null;
  planText: string | null;
}

/** The plan when the diagnostics say anything about one, else null. */
export function queryPlan(d: Diagnostics | null | undefined): QueryPlan | null {
  if (!isObject(d)) return null;
  const indexUsed = typeof d.indexUsed === 'boolean' ? d.indexUsed : null;
  const planText = text(d.plan);
  const scanSource = text(d.scanSource);
  const estimatedRows = finite(d.estimatedRows);
  const estimatedCost = finite(d.estimatedCost);
  if (indexUsed === null && !planText && !scanSource && estimatedRows === null && estimatedCost === null) return null;
  return {
    operator: indexUsed === true ? 'Index scan' : indexUsed === false ? 'Full table scan' : 'Plan',
    fullScan: indexUsed === false,
    indexName: text(d.selectedIndex),
    estimatedRows,
    estimatedCost,
    scanSource,
    scanReason: text(d.scanReason),
    planText,
  };
}

/** Text of a JSON view: two-space JSON, or plain text for what JSON cannot hold. */
export function jsonText(value: unknown): string {
  try {
    const t = stringifyExact(value, 2);
    if (t !== undefined) return t;
  } catch {
    /* cycles: shown as plain text */
  }
  return String(value);
}
