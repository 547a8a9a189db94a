// The Vectors page's view-side rules: per-collection view state, which tab
// becomes current when one closes, the wait-time text, the status line and
// the fixed texts. What a typed vector, top-K, filter or number becomes is
// the core's (vector.* commands); this file never reads numbers.
import { formatElapsed } from '../components/formats';
import type { VectorHit, VectorReport } from '../platform/commands';

export type Section = 'search' | 'browse' | 'schema' | 'stats';

export interface SearchOutcome {
  hits: VectorHit[];
  report: VectorReport;
  requestedTopK: number;
  elapsedMs: number;
  metric: string | null;
  scale: string;
}

/** What each open collection keeps while its tab is open. */
export interface CollectionView {
  section: Section;
  query: string;
  topK: string;
  filter: string;
  page: number;
  pageSize: number;
  selected: string | null;
  outcome: SearchOutcome | null;
  searchError: string | null;
  searching: boolean;
}

export function freshView(): CollectionView {
  return { section: 'search', query: '', topK: '10', filter: '', page: 1, pageSize: 50, selected: null, outcome: null, searchError: null, searching: false };
}

export const PAGE_SIZES = [25, 50, 100, 250, 500, 1000] as const;
export const METRICS = ['cosine', 'dot', 'l2'] as const;
export const QUANTIZATIONS = ['none', 'int8'] as const;
export const RECORD_COLLAPSED = 16;
export const RECORD_EXPANDED = 256;

/** The tab that becomes current after `closed` closes: the next, else the previous, else none. */
export function nextCurrent(open: readonly string[], closed: string, current: string | null): string | null {
  if (current !== closed) return current;
  const at = open.indexOf(closed);
  if (at < 0) return current;
  return open[at + 1] ?? open[at - 1] ?? null;
}

/** Adds a collection to the open tabs once, keeping their order. */
export function withOpened(open: readonly string[], name: string): string[] {
  return open.includes(name) ? [...open] : [...open, name];
}

/** "0 ms" for nothing sensible, "{n} ms" below a second, then the short elapsed form. */
export function waitText(ms: number | null | undefined): string {
  if (typeof ms !== 'number' || !Number.isFinite(ms) || ms < 0) return '0 ms';
  if (ms < 1000) return `${Math.round(ms)} ms`;
  return formatElapsed(ms);
}

/** The record view's value line: "[a, b, …, … m more]" cut at `shown`. */
export function valuesLine(values: readonly string[], dims: number, shown: number): string {
  const k = Math.min(shown, values.length, dims);
  const inner = values.slice(0, k).join(', ');
  return dims > k ? `[${inner}, … ${dims - k} more]` : `[${inner}]`;
}

export const INDEX_SOON =
  'The server builds and installs the vector index itself — an exact flat scan for a small collection, an HNSW graph above it — and exposes no route that lists, creates, rebuilds or drops one, so there is nothing here to manage.';
export const TEXT_SEARCH_SOON =
  'Nothing in Kestova turns text into a vector: the server exposes no embedding route. A search takes an explicit vector, so embed the text with your own model first and paste the numbers in.';
export const FIXED_AT_CREATION =
  'Dimension, metric and quantization are fixed when a collection is created; no route alters them, so changing one means dropping the collection and creating it again.';
export const FILTER_EXAMPLE = '{"tier": {"$in": ["gold", "silver"]}}';
export const FILTER_HINT = `Field → literal, or an operator map: $eq $ne $gt $gte $lt $lte $in $nin, composed with $and $or $not — e.g. ${FILTER_EXAMPLE}`;
export const FILTER_TITLE = [
  'Entries of an object all have to hold. A field\'s value is either a literal compared for equality, or an operator map — an object whose keys ALL start with $ ($eq, $ne, $gt, $gte, $lt, $lte, $in, $nin, $not).',
  '$and and $or take an array of filters, $not takes one; they nest to any depth.',
  'A field the metadata does not have satisfies no field predicate — $ne and $nin included. Use {"$not": {"tier": "free"}} for "different or missing".',
  'An object under a field is an operator map only if every key starts with $; {"a": {"b": 1}} is still equality against that object, and a mix of the two is refused.',
].join(' ');
export const UPSERT_TITLE =
  'An upsert writes the whole record: the stored vector and metadata are replaced, not merged. The contract carries no version or ETag, so a concurrent write is not detected — last write wins.';
export const IMPORT_TITLE =
  'Accepts {"items": [{"id", "vector", "metadata"?}, …]} (the export shape) or a bare JSON array of the same items. The server caps a batch at 10 000 records.';
export const CREATE_IF_MISSING_TITLE =
  'Uses the dimension, metric and quantization saved in the file when it carries them (an export does), else those in the New collection editor.';

/** The status line's items, in order; empty with no collection open. */
export function statusItems(outcome: SearchOutcome | null, metric: string | null, scale: string): { text: string; title?: string }[] {
  const items: { text: string; title?: string }[] = [];
  if (outcome) {
    items.push({ text: `${outcome.hits.length} of ${outcome.requestedTopK} requested`, title: 'Hits the server returned, of the top-K it was asked for.' });
    items.push({ text: waitText(outcome.elapsedMs), title: 'How long the browser waited for the search.' });
  } else {
    items.push({ text: 'No search yet' });
  }
  items.push({ text: `metric ${metric ?? '—'}`, title: scale });
  if (outcome?.report.indexShort) items.push({ text: outcome.report.indexShort, title: outcome.report.indexLong ?? undefined });
  if (outcome?.report.scanReason) items.push({ text: outcome.report.scanReason });
  return items;
}
