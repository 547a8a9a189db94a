import { pageCount, pageList, pagerSummary, sizeChoices } from './pagerRules';
import { formatNumber } from './formats';

export interface PagerProps {
  page: number;
  pageSize: number;
  pageSizeOptions: readonly number[];
  total?: number | null;
  rowsOnPage?: number | null;
  hasNext?: boolean;
  summary?: string;
  pageWindow?: number;
  label?: string;
  onPage: (page: number) => void;
  onPageSize: (size: number) => void;
}

export function Pager({ page, pageSize, pageSizeOptions, total, rowsOnPage, hasNext, summary, pageWindow = 3, label = 'Pagination', onPage, onPageSize }: PagerProps) {
  const pages = pageCount(total, pageSize);
  const last = pages !== null && page >= pages;
  const nextDisabled = pages !== null ? last : hasNext === false;
  return (
    <nav className="pager" aria-label={label}>
      <span className="pager-summary" aria-live="polite">{summary ?? pagerSummary({ page, size: pageSize, total, rowsOnPage })}</span>
      <label className="pager-size">
        Rows per page
        <select value={pageSize} onChange={(e) => onPageSize(Number(e.currentTarget.value))}>
          {sizeChoices(pageSizeOptions, pageSize).map((s) => (
            <option key={s} value={s}>{formatNumber(s)}</option>
          ))}
        </select>
      </label>
      <span className="pager-buttons">
        <button type="button" aria-label="First page" title="First page" disabled={page <= 1} onClick={() => onPage(1)}>«</button>
        <button type="button" aria-label="Previous page" title="Previous page" disabled={page <= 1} onClick={() => onPage(page - 1)}>‹</button>
        {pages !== null &&
          pageList(pages, page, pageWindow).map((item, i) =>
            item === 'gap' ? (
              <span key={`gap-${i}`} className="pager-gap" aria-hidden="true">…</span>
            ) : (
              <button key={item} type="button" aria-label={`Page ${item}`} aria-current={item === page ? 'page' : undefined} onClick={() => onPage(item)}>
                {formatNumber(item)}
              </button>
            ),
          )}
        <button type="button" aria-label="Next page" title="Next page" disabled={nextDisabled} onClick={() => onPage(page + 1)}>›</button>
        {pages !== null && (
          <button type="button" aria-label="Last page" title="Last page" disabled={last} onClick={() => onPage(pages)}>»</button>
        )}
      </span>
    </nav>
  );
}
