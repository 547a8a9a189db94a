// The SQL history of each connection and the saved-query library: their
// stored shapes, caps and merges. Used by the console, the query dock and the
// palette; the values live in the core's store as JSON text.

export interface HistoryEntry {
  sql: string;
  ts: number;
  ok: boolean;
}

export interface SavedQuery {
  name: string;
  sql: string;
  ts: number;
}

export const HISTORY_CAP = 50;
export const LIBRARY_CAP = 100;
export const LIBRARY_KEY = 'kestova.studio.savedQueries';
export const LIBRARY_FILE = 'kestova-saved-queries.json';

export function historyKey(connectionId: string | null | undefined): string {
  return connectionId ? `kestova.studio.sqlHistory:${connectionId}` : 'kestova.studio.sqlHistory';
}

function listOf(text: string | null | undefined): unknown[] {
  if (!text) return [];
  try {
    const v: unknown = JSON.parse(text);
    return Array.isArray(v) ? v : [];
  } catch {
    return [];
  }
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return !!v && typeof v === 'object' && !Array.isArray(v);
}

function isHistoryEntry(v: unknown): v is HistoryEntry {
  return isRecord(v) && typeof v.sql === 'string' && typeof v.ts === 'number' && Number.isFinite(v.ts) && typeof v.ok === 'boolean';
}

function isSavedQuery(v: unknown): v is SavedQuery {
  return isRecord(v) && typeof v.name === 'string' && typeof v.sql === 'string' && typeof v.ts === 'number' && Number.isFinite(v.ts);
}

export function readHistory(text: string | null | undefined): HistoryEntry[] {
  return listOf(text).filter(isHistoryEntry).slice(0, HISTORY_CAP).map((e) => ({ sql: e.sql, ts: e.ts, ok: e.ok }));
}

export function readLibrary(text: string | null | undefined): SavedQuery[] {
  return listOf(text).filter(isSavedQuery).slice(0, LIBRARY_CAP).map((q) => ({ name: q.name, sql: q.sql, ts: q.ts }));
}

/** The same statement run again replaces the newest entry instead of stacking. */
export function addToHistory(list: readonly HistoryEntry[], entry: HistoryEntry): HistoryEntry[] {
  const rest = list[0]?.sql === entry.sql ? list.slice(1) : list;
  return [entry, ...rest].slice(0, HISTORY_CAP);
}

function contains(haystack: string, needle: string): boolean {
  return haystack.trim().toLowerCase().includes(needle);
}

export function filterHistory(list: readonly HistoryEntry[], text: string): readonly HistoryEntry[] {
  const needle = text.trim().toLowerCase();
  return needle ? list.filter((e) => contains(e.sql, needle)) : list;
}

export function saveQuery(list: readonly SavedQuery[], name: string, sql: string, now: number): SavedQuery[] {
  return [{ name, sql, ts: now }, ...list.filter((q) => q.name !== name)].slice(0, LIBRARY_CAP);
}

export function deleteSavedQuery(list: readonly SavedQuery[], name: string): SavedQuery[] {
  return list.filter((q) => q.name !== name);
}

export function filterLibrary(list: readonly SavedQuery[], text: string): readonly SavedQuery[] {
  const needle = text.trim().toLowerCase();
  return needle ? list.filter((q) => contains(q.name, needle) || contains(q.sql, needle)) : list;
}

export function exportLibrary(list: readonly SavedQuery[]): string {
  return JSON.stringify({ kind: 'kestova.studio.savedQueries', version: 1, queries: list }, null, 2);
}

export interface LibraryImport {
  list: SavedQuery[];
  added: number;
  updated: number;
  skipped: number;
}

/** Merges a library file (a bare list, or an object with `queries`) by name. */
export function importLibrary(list: readonly SavedQuery[], fileText: string): LibraryImport {
  const unchanged = { list: [...list], added: 0, updated: 0, skipped: 0 };
  let doc: unknown;
  try {
    doc = JSON.parse(fileText);
  } catch {
    return unchanged;
  }
  const entries = Array.isArray(doc) ? doc : isRecord(doc) && Array.isArray(doc.queries) ? doc.queries : null;
  if (!entries) return unchanged;
  const byName = new Map(list.map((q) => [q.name, q] as const));
  let added = 0;
  let updated = 0;
  let skipped = 0;
  for (const e of entries) {
    if (!isSavedQuery(e)) {
      skipped += 1;
      continue;
    }
    if (byName.has(e.name)) updated += 1;
    else added += 1;
    byName.set(e.name, { name: e.name, sql: e.sql, ts: e.ts });
  }
  const merged = [...byName.values()].sort((a, b) => b.ts - a.ts).slice(0, LIBRARY_CAP);
  return { list: merged, added, updated, skipped };
}

export function importMessage(r: Pick<LibraryImport, 'added' | 'updated' | 'skipped'>): string {
  if (r.added + r.updated + r.skipped === 0) return 'No saved queries found in that file.';
  return `Imported: ${r.added} added, ${r.updated} updated${r.skipped ? `, ${r.skipped} skipped` : ''}.`;
}

/** "just now", "5m ago", "3h ago", "2d ago", else the date. */
export function relativeTime(ts: number, now: number): string {
  const s = Math.max(0, Math.round((now - ts) / 1000));
  if (s < 45) return 'just now';
  const m = Math.round(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.round(m / 60);
  if (h < 24) return `${h}h ago`;
  const d = Math.round(h / 24);
  if (d < 30) return `${d}d ago`;
  return new Date(ts).toLocaleDateString();
}

/** White space collapsed, cut to `max` characters with "…". */
export function shortSql(sql: string, max: number): string {
  const flat = sql.replace(/\s+/g, ' ').trim();
  return flat.length > max ? `${flat.slice(0, max - 1)}…` : flat;
}
