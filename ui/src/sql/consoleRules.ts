// How the console reads its runs: outcome lines, the step a script shows,
// the status line, the place of a parse error, and the texts of its bar.
import { formatElapsed, formatNumber, plural } from '../components/formats';
import { rowCountOf, type QueryResult } from '../components/resultRules';

export const DEFAULT_ROW_CAP = 5000;

/** One request as the core planned it (sql.plan). */
export interface PlannedRequest {
  text: string;
  start: number | null;
  statements: number;
  transaction: boolean;
  read: boolean;
  label: string;
  structure: boolean;
}

export interface ScriptStep {
  n: number;
  sql: string;
  start: number | null;
  ok: boolean;
  ms: number;
  outcome: string;
  result: QueryResult | null;
  resultRef?: string;
  error: string | null;
  label: string;
  structure: boolean;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return !!v && typeof v === 'object' && !Array.isArray(v);
}

function count(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

export function rowsAffectedOf(result: QueryResult | null | undefined): number | null {
  const json = result?.json;
  return isObject(json) && typeof json.rows_affected === 'number' ? json.rows_affected : null;
}

/** Whether the answer reports success. */
export function answerOk(result: QueryResult | null | undefined): boolean {
  return !!result && result.ok !== false && result.status !== 'error';
}

export function answerError(result: QueryResult): string {
  return typeof result.error === 'string' && result.error ? result.error : 'request failed';
}

/** "{label} completed." or with its rows affected (never for a change of structure). */
export function completionMessage(label: string, structure: boolean, affected: number | null): string {
  if (affected === null || structure) return `${label} completed.`;
  return `${label} completed · ${formatNumber(affected)} row${plural(affected)} affected.`;
}

export function outcomeText(step: Pick<ScriptStep, 'ok' | 'error' | 'result' | 'label' | 'structure'>): string {
  if (!step.ok) return step.error ?? 'request failed';
  const r = step.result;
  if (!r) return 'no answer';
  if (r.kind === 'rows') {
    const rows = rowCountOf(r.rows);
    return `${formatNumber(rows)} row${plural(rows)}${r.rows?.truncated === true ? ' (more remain)' : ''}`;
  }
  const json = r.json;
  if (isObject(json) && typeof json.transaction === 'string') {
    const state = json.transaction.replace('_', ' ');
    const statements = count(json.statements);
    const writes = json.transaction === 'committed' ? count(json.committed_writes) : count(json.discarded_writes);
    return `Transaction ${state}: ${statements} statement${plural(statements)}, ${writes} write${plural(writes)}`;
  }
  return completionMessage(step.label, step.structure, rowsAffectedOf(r));
}

/** The step a finished script shows: the first failure, else the last rows, else the last. */
export function stepToShow(steps: readonly Pick<ScriptStep, 'ok' | 'result'>[]): number {
  const failed = steps.findIndex((s) => !s.ok);
  if (failed >= 0) return failed;
  for (let i = steps.length - 1; i >= 0; i--) if (steps[i]!.result?.kind === 'rows') return i;
  return steps.length - 1;
}

/** The head of the script log. */
export function scriptHead(steps: readonly Pick<ScriptStep, 'ok'>[]): string {
  const failed = steps.filter((s) => !s.ok).length;
  return `${formatNumber(steps.length)} statement${plural(steps.length)} run${failed ? `, ${formatNumber(failed)} failed` : ''}`;
}

/** A statement in the log: its first line that is neither blank nor a comment. */
export function logLine(sql: string): string {
  const line = sql.split('\n').map((l) => l.trim()).find((l) => l && !l.startsWith('--')) ?? sql.trim();
  return line.length > 90 ? `${line.slice(0, 89)}…` : line;
}

export interface ErrorPlace {
  line: number;
  col: number;
  offset: number;
}

/** Where "parse error at line L col C" points in the editor, for a text sent from `base`. */
export function parseErrorPlace(error: string | null, at: { text: string; base: number } | null): ErrorPlace | null {
  if (!error || !at) return null;
  const m = /parse error at line (\d+) col (\d+)/i.exec(error);
  if (!m) return null;
  const line = Number(m[1]);
  const col = Number(m[2]);
  if (line < 1 || col < 1) return null;
  let start = 0;
  for (let l = 1; l < line; l++) {
    const nl = at.text.indexOf('\n', start);
    if (nl < 0) {
      start = at.text.length;
      break;
    }
    start = nl + 1;
  }
  const inText = Math.min(at.text.length, start + col - 1);
  return { line, col, offset: at.base + inText };
}

export function statusLine(result: QueryResult | null, elapsedMs: number | null): string {
  const parts: string[] = [];
  const rows = result?.kind === 'rows' && Array.isArray(result.rows?.rows) ? rowCountOf(result.rows) : null;
  const affected = rowsAffectedOf(result);
  if (rows !== null) parts.push(`Total rows: ${formatNumber(rows)}`);
  else if (affected !== null) parts.push(`Rows affected: ${formatNumber(affected)}`);
  else parts.push('Total rows: —');
  if (elapsedMs !== null) parts.push(`Query complete ${formatElapsed(elapsedMs)}`);
  if (result?.kind === 'rows' && result.rows?.truncated === true) {
    const cap = result.rows.rowCap;
    parts.push(typeof cap === 'number' ? `Truncated at ${formatNumber(cap)} rows` : 'Truncated');
  }
  return parts.join(' · ');
}

/** A field's number for the request: absent when blank, null when not a number. */
export function numberField(text: string): number | null | undefined {
  const t = text.trim();
  if (!t) return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

export const RUN_TIP_SELECTION = 'Run the selected text (Ctrl+Enter). Several statements run one after another, each with its own result.';
export const RUN_TIP_ALL =
  'Run everything in the editor (Ctrl+Shift+Enter). Statements separated by ; run one after another, each with its own result; BEGIN … COMMIT is sent as one transaction. Select text to run only that; Ctrl+Enter runs the statement under the cursor.';

export const CANCELLED_NOTICE = 'Query cancelled — stopped waiting for the result (the server may still be running it).';

export const EXAMPLES: readonly string[] = [
  'CREATE TABLE users (id INT PRIMARY KEY, name TEXT, active BOOL);',
  "INSERT INTO users (id, name, active) VALUES (1, 'Ada', true);",
  'SELECT * FROM users WHERE active = true ORDER BY id DESC LIMIT 10;',
  "SELECT * FROM users WHERE name LIKE 'A%';",
  'SELECT COUNT(*) FROM users;',
  "UPDATE users SET name = 'Grace' WHERE id = 1;",
  'DELETE FROM users WHERE id = 1;',
  'CREATE INDEX idx_users_name ON users(name);',
  'DROP INDEX idx_users_name;',
];

export const SPLIT_KEY = 'kestova.studio.splitLayout';
export const SPLIT_DEFAULT = 0.4;

export function clampSplit(v: number): number {
  return Math.min(0.85, Math.max(0.15, v));
}

export function readSplit(text: string | null | undefined): number {
  try {
    const v: unknown = text ? JSON.parse(text) : null;
    const r = isObject(v) ? v.editorRatio : null;
    return typeof r === 'number' && Number.isFinite(r) ? clampSplit(r) : SPLIT_DEFAULT;
  } catch {
    return SPLIT_DEFAULT;
  }
}
