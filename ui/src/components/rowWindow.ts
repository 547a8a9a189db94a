// The slice of a long row list that is actually drawn. Rows have a fixed
// height, so the window follows from the scroll offset alone; spacer rows of
// the missing height keep the scrollbar and the table's row count honest.

export const ROW_HEIGHT = 33;
export const VIRTUAL_ABOVE = 100;
export const OVERSCAN = 8;

export interface RowWindow {
  /** First drawn row (inclusive). */
  start: number;
  /** One past the last drawn row. */
  end: number;
  /** Height of the spacer above the first drawn row, in px. */
  before: number;
  /** Height of the spacer below the last drawn row, in px. */
  after: number;
  /** Whether only a window is drawn. */
  virtual: boolean;
}

/**
 * Rows to draw for `count` rows scrolled to `scrollTop` in a viewport of
 * `height` px, rows `rowHeight` px tall (the grid's by default). Up to 100 rows, or while the viewport height is unknown
 * (null, zero, not finite), every row is drawn.
 */
export function rowWindow(count: number, scrollTop: number, height: number | null | undefined, rowHeight: number = ROW_HEIGHT): RowWindow {
  const total = Math.max(0, Math.floor(count));
  if (total <= VIRTUAL_ABOVE || height == null || !Number.isFinite(height) || height <= 0) {
    return { start: 0, end: total, before: 0, after: 0, virtual: false };
  }
  const top = Number.isFinite(scrollTop) && scrollTop > 0 ? scrollTop : 0;
  const first = Math.floor(top / rowHeight);
  const start = Math.min(total, Math.max(0, first - OVERSCAN));
  const end = Math.min(total, first + Math.ceil(height / rowHeight) + OVERSCAN);
  return {
    start,
    end: Math.max(start, end),
    before: start * rowHeight,
    after: (total - Math.max(start, end)) * rowHeight,
    virtual: true,
  };
}
