// Presentation rules of the Documents page: table columns, cell texts, card
// previews, labels and the status line. The rules that turn the form into a
// request live in the core (documents.*); these only draw what came back.
import { formatElapsed, formatNumber } from '../components/formats';
import type { DocumentIdText, DocumentOp } from '../platform/commands';
import { stringifyExact } from '../platform/exactJson';

export const PAGE_SIZES = [10, 25, 50, 100, 200, 500] as const;
export const DEFAULT_PAGE_SIZE = 25;

export const OPERATORS: readonly { op: DocumentOp; label: string }[] = [
  { op: 'Eq', label: 'equals' },
  { op: 'Ne', label: 'does not equal' },
  { op: 'Gt', label: 'greater than' },
  { op: 'Gte', label: 'greater than or equal' },
  { op: 'Lt', label: 'less than' },
  { op: 'Lte', label: 'less than or equal' },
  { op: 'In', label: 'is one of' },
  { op: 'Contains', label: 'contains' },
];

export const STAGES = ['Match', 'Group', 'Sort', 'Skip', 'Limit', 'Project', 'Count'] as const;

export const DEFAULT_PIPELINE = JSON.stringify(
  [{ Match: 'All' }, { Sort: [{ field: '_id', descending: false }] }, { Limit: 20 }],
  null,
  2,
);

export const RAW_FILTER_PLACEHOLDER = [
  '{"Gt":{"field":"age","value":30}}',
  '{"And":[{"Eq":{"field":"active","value":true}},{"Gt":{"field":"age","value":30}}]}',
  '{"Contains":{"field":"tags","value":"rust"}}',
  '(paste ONE filter object — these are three separate examples)',
].join('\n');

export type Doc = Record<string, unknown>;

export function isDoc(v: unknown): v is Doc {
  return !!v && typeof v === 'object' && !Array.isArray(v);
}

/** JSON text that keeps big integers (they arrive as bigint) as their digits. */
export function jsonOf(value: unknown, indent?: number): string {
  return stringifyExact(value, indent);
}

/** A cell as text: null "null", a string as is, numbers and booleans as usual, anything else compact JSON. */
export function cellText(value: unknown): string {
  if (value === null) return 'null';
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'bigint') return String(value);
  return jsonOf(value);
}

/** Top-level keys in order of first appearance, `_id` first when present. */
export function tableColumns(docs: readonly unknown[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const d of docs) {
    if (!isDoc(d)) continue;
    for (const k of Object.keys(d)) {
      if (!seen.has(k)) {
        seen.add(k);
        out.push(k);
      }
    }
  }
  const at = out.indexOf('_id');
  if (at > 0) {
    out.splice(at, 1);
    out.unshift('_id');
  }
  return out;
}

/** "{key}: {value}" for the first four fields other than `_id`, values folded and cut at 40. */
export function cardPreview(doc: unknown): string {
  if (!isDoc(doc)) return cellText(doc);
  const keys = Object.keys(doc).filter((k) => k !== '_id');
  const items = keys.slice(0, 4).map((k) => {
    let v = cellText(doc[k]).replace(/\s+/g, ' ').trim();
    if (v.length > 40) v = v.slice(0, 39) + '…';
    return `${k}: ${v}`;
  });
  if (keys.length > 4) items.push('…');
  return items.join('  ');
}

export function documentLabel(id: DocumentIdText | null, skip: number, page: number, pageSize: number, position: number): string {
  return id ? id.text : `document ${skip + page * pageSize + position + 1}`;
}

export function fieldCount(doc: unknown): string {
  const n = isDoc(doc) ? Object.keys(doc).filter((k) => k !== '_id').length : 0;
  return `${n} field${n === 1 ? '' : 's'}`;
}

/** The document without `_id`, indented by 2, for the whole-document editor. */
export function editText(doc: unknown): string {
  if (!isDoc(doc)) return jsonOf(doc, 2);
  const { _id: _omit, ...rest } = doc;
  void _omit;
  return jsonOf(rest, 2);
}

/** The workspace's status line once a page is ready. */
export function workspaceStatus(onPage: number, total: number | null, elapsedMs: number, limit: number | null, hasNext: boolean): string {
  const parts = [`Documents: ${formatNumber(onPage)}`, `Total: ${total === null ? '—' : formatNumber(total)}`, `Query complete ${formatElapsed(elapsedMs)}`];
  if (limit !== null) parts.push(`Limited to ${formatNumber(limit)}`);
  else if (total === null && hasNext) parts.push('More documents follow');
  return parts.join(' · ');
}

/** A toolbar operation's status: "Returned: n", truncation, elapsed. */
export function operationStatus(reply: Record<string, unknown>, elapsedMs: number): string {
  const parts: string[] = [];
  if (Array.isArray(reply.documents)) {
    parts.push(`Returned: ${formatNumber(reply.documents.length)}`);
    const meta = reply.documentsMeta;
    if (isDoc(meta) && meta.truncated === true) {
      parts.push(typeof meta.docCap === 'number' ? `Truncated at ${formatNumber(meta.docCap)}` : 'Truncated');
    }
  }
  parts.push(`Query complete ${formatElapsed(elapsedMs)}`);
  return parts.join(' · ');
}

export function totalNumber(v: number | bigint | null | undefined): number | null {
  if (typeof v === 'number') return v;
  if (typeof v === 'bigint') return Number(v);
  return null;
}

export interface Confirmation {
  title: string;
  summary: string;
  typed: boolean;
  phrase: string;
  confirmLabel: string;
}

const lead = (production: boolean) => (production ? 'On a PRODUCTION connection, this will ' : 'This will ');

export function deleteConfirmation(id: string, collection: string, production: boolean): Confirmation {
  return {
    title: production ? 'Production — delete this document' : 'Delete this document',
    summary: `${lead(production)}permanently delete document ${id} from ${collection}. It cannot be undone.`,
    typed: production,
    phrase: 'PRODUCTION',
    confirmLabel: 'Delete it',
  };
}

export function dropConfirmation(name: string, production: boolean): Confirmation {
  return {
    title: production ? 'Production — drop this collection' : 'Drop this collection',
    summary: `${lead(production)}permanently drop collection ${name} and every document in it. It cannot be undone.`,
    typed: true,
    phrase: name,
    confirmLabel: 'Drop it',
  };
}

export function dropIndexConfirmation(name: string, collection: string, production: boolean): Confirmation {
  return {
    title: production ? 'Production — drop this index' : 'Drop this index',
    summary: `${lead(production)}drop index ${name} from ${collection}. Finds on its field fall back to a scan until it is rebuilt.`,
    typed: production,
    phrase: name,
    confirmLabel: 'Drop it',
  };
}
