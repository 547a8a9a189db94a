// What a pager shows: the page count, the summary, the page-size choices and
// the row of page buttons.
import { formatNumber } from './formats';

/** Pages for a known total, else null. */
export function pageCount(total: number | null | undefined, size: number): number | null {
  if (typeof total !== 'number' || !Number.isFinite(total)) return null;
  const per = Math.max(1, Math.floor(size) || 1);
  return Math.max(1, Math.ceil(Math.max(0, total) / per));
}

export interface SummaryInput {
  page: number;
  size: number;
  total?: number | null;
  rowsOnPage?: number | null;
}

export function pagerSummary({ page, size, total, rowsOnPage }: SummaryInput): string {
  const start = (page - 1) * size + 1;
  if (typeof total === 'number' && Number.isFinite(total)) {
    if (total <= 0) return 'No rows';
    if (start > total) return `${formatNumber(total)} rows`;
    return `${formatNumber(start)}–${formatNumber(Math.min(page * size, total))} of ${formatNumber(total)}`;
  }
  if (typeof rowsOnPage === 'number' && Number.isFinite(rowsOnPage)) {
    if (rowsOnPage <= 0) return 'No rows';
    return `${formatNumber(start)}–${formatNumber(start + rowsOnPage - 1)} of —`;
  }
  return `Page ${formatNumber(page)} of —`;
}

/** The offered sizes, with the current one added (ascending) when missing. */
export function sizeChoices(options: readonly number[], size: number): number[] {
  if (options.includes(size)) return [...options];
  return [...options, size].sort((a, b) => a - b);
}

export type PageItem = number | 'gap';

/**
 * Page buttons for `pages` pages around `current`: the window of `window`
 * pages, the first and last page always, a gap of exactly one page filled
 * with that page and a larger one shown as "…".
 */
export function pageList(pages: number, current: number, window = 3): PageItem[] {
  const p = Math.max(1, Math.floor(pages));
  const w = Math.max(1, Math.floor(window));
  if (p <= w + 2) return Array.from({ length: p }, (_, i) => i + 1);
  const c = Math.min(p, Math.max(1, Math.floor(current)));
  let start = Math.max(1, c - Math.floor(w / 2));
  if (start + w - 1 > p) start = p - w + 1;
  const listed = new Set<number>([1, p]);
  for (let i = start; i < start + w; i++) listed.add(i);
  const sorted = [...listed].sort((a, b) => a - b);
  const out: PageItem[] = [];
  sorted.forEach((n, i) => {
    const prev = sorted[i - 1];
    if (prev !== undefined) {
      if (n - prev === 2) out.push(prev + 1);
      else if (n - prev > 2) out.push('gap');
    }
    out.push(n);
  });
  return out;
}
