// The read-only rows grid: sort, column widths, hiding, pinning and order,
// row selection, keyboard movement, the cell menu and inspector, and copies
// of the rows written by the core. Long results draw only the row window.
import { memo, useCallback, useEffect, useId, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type CSSProperties, type ReactNode } from 'react';
import { exportResult, resultText, type ResultExportRequest } from '../platform/resultExport';
import { CellInspector } from './CellInspector';
import { prepareSorts } from './columnSort';
import { fitColumnWidths, gridTextMeasure } from './columnFit';
import { copyFailure, copyText, errorMessage } from './clipboard';
import {
  canHide, clampWidth, columnWidth, displayedColumns, hasStoredWidths, initialColumns, MAX_WIDTH, MIN_WIDTH, moveColumn,
  pinOffsets, RESIZE_STEP, resetWidth, sameNames, SELECT_COLUMN_WIDTH, setWidth, showAll, swapWithNeighbour, toggleHidden,
  togglePinned, unpinAll, type ColumnState,
} from './columnState';
import { formatNumber, plural } from './formats';
import { cellText, exportRows, isIdColumn, isInspectable, isMonospaceCell, nextSort, selectAllState, sortOrder, statusPill, type SortState } from './gridRules';
import { wantedRows, type RowSource } from './rowSource';
import { ROW_HEIGHT, rowWindow, VIRTUAL_ABOVE, type RowWindow } from './rowWindow';
import { usePopover } from './usePopover';
import './result.css';

export interface ResultGridProps {
  columns: readonly string[];
  /** The rows, held here or read from the core a window at a time. */
  source: RowSource;
  /** The reply the rows came in, handed to the core for copies and downloads. */
  result: unknown;
  /** The core's handle on the reply, when it kept one. */
  resultRef?: string;
  label?: string;
}

interface Active {
  row: number; // position in the sorted rows
  col: number; // position among the displayed columns
}

interface MenuState {
  x: number;
  y: number;
  row: number;
  column: number; // payload column index
}

const EMPTY_SET: ReadonlySet<number> = new Set();

/** Draws one cell's content: the inspector button, a status pill or the text.
 *  The text needs a box of its own only while the table sizes its columns
 *  (a cap on how wide a cell may grow); once the widths are fixed it goes
 *  straight into the cell, one element fewer per cell to build and lay out. */
function CellContent({ text, boxed }: { text: string; boxed: boolean }) {
  if (isInspectable(text)) {
    return (
      <button type="button" className="cell-inspect" data-inspect="" title="Inspect full value" tabIndex={-1}>
        {text.length > 80 ? `${text.slice(0, 80)}…` : text}
      </button>
    );
  }
  const pill = statusPill(text);
  if (pill) return <span className={`pill pill-${pill}`}>{text}</span>;
  return boxed ? <div className="cell-text">{text}</div> : text;
}

interface RowProps {
  gid: string;
  pos: number;
  row: readonly unknown[];
  displayed: readonly number[];
  names: readonly string[];
  idColumns: readonly boolean[];
  pins: ReadonlyMap<number, number>;
  selected: boolean;
  activeCol: number; // -1 unless this row holds the active cell
  fixed: boolean; // the table's column widths are fixed
}

// Rows only redraw when their own props change, so scrolling by a row draws one row.
const GridRow = memo(function GridRow({ gid, pos, row, displayed, names, idColumns, pins, selected, activeCol, fixed }: RowProps) {
  return (
    <tr id={`${gid}-r${pos}`} data-pos={pos} aria-rowindex={pos + 2} aria-selected={selected} className={selected ? 'selected' : undefined}>
      <td className="select-cell">
        <input type="checkbox" data-select={pos} checked={selected} aria-label={`Select row ${pos + 1}`} onChange={() => undefined} tabIndex={-1} />
      </td>
      {displayed.map((c, i) => {
        const value = row[c];
        const text = cellText(value);
        const left = pins.get(c);
        const mono = idColumns[c] || isMonospaceCell(names[c] ?? '', value);
        let cls = mono ? 'mono' : '';
        if (left !== undefined) cls += ' pinned';
        if (i === activeCol) cls += ' active';
        return (
          <td key={c} id={`${gid}-r${pos}-c${i}`} data-c={i} className={cls || undefined} style={left !== undefined ? { left } : undefined}>
            <CellContent text={text} boxed={!fixed} />
          </td>
        );
      })}
    </tr>
  );
});

/** Rows still on their way from the core, drawn as one element per column
 *  whatever their number: a jump far into a long result costs a row of
 *  cells, not a window of them, before the rows arrive. The bars appear only
 *  after a moment (CSS), so rows that come at once never flash grey. */
const LoadingRun = memo(function LoadingRun({ from, to, displayed, pins }: { from: number; to: number; displayed: readonly number[]; pins: ReadonlyMap<number, number> }) {
  return (
    <tr data-pos={from} data-loading="" aria-busy="true" aria-rowindex={from + 2} className="loading-run" style={{ height: (to - from) * ROW_HEIGHT }}>
      <td className="select-cell">
        <span className="visually-hidden">{to - from === 1 ? `Loading row ${formatNumber(from + 1)}` : `Loading rows ${formatNumber(from + 1)} to ${formatNumber(to)}`}</span>
      </td>
      {displayed.map((c) => {
        const left = pins.get(c);
        return <td key={c} className={left !== undefined ? 'pinned' : undefined} style={left !== undefined ? { left } : undefined} />;
      })}
    </tr>
  );
});

export function ResultGrid({ columns, source, result, resultRef, label = 'Result rows' }: ResultGridProps) {
  const gid = useId().replace(/:/g, '');
  const [cols, setCols] = useState<ColumnState>(() => initialColumns(columns));
  const [sort, setSort] = useState<SortState | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [inspect, setInspect] = useState<{ column: string; value: string } | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [drag, setDrag] = useState<number | null>(null);
  const [active, setActive] = useState<Active>({ row: 0, col: 0 });
  const popover = usePopover();

  // Another list of column names starts the layout afresh; the same list keeps it.
  let state = cols;
  if (!sameNames(cols.names, columns)) {
    state = initialColumns(columns);
    setCols(state);
    setSort(null);
    setMenu(null);
    setInspect(null);
    setDrag(null);
    popover.setOpen(false);
  }

  // Rows arriving from the core redraw the grid.
  useSyncExternalStore(source.subscribe, source.getVersion, source.getVersion);
  const farRows = !source.complete;
  useEffect(() => {
    if (farRows) prepareSorts();
  }, [farRows]);
  // A sort covers every row: rows held here sort at once; over a kept reply
  // the sort column comes from the core and the order is made here.
  const [farOrder, setFarOrder] = useState<{ source: RowSource; sort: SortState; order: number[] | null } | null>(null);
  const sorting = sort !== null && !source.complete && !(farOrder && farOrder.source === source && farOrder.sort === sort);
  useEffect(() => {
    if (!sort || source.complete) return;
    let live = true;
    source.sortOrder(sort).then(
      (order) => live && setFarOrder({ source, sort, order }),
      (e) => live && setStatus(`Error: ${errorMessage(e)}`),
    );
    return () => {
      live = false;
    };
  }, [source, sort]);
  const sorted = useMemo(
    () => ({ order: source.complete ? sortOrder(source.first(), sort) : farOrder && farOrder.source === source && farOrder.sort === sort ? farOrder.order : null }),
    [source, sort, farOrder],
  );
  const order = sorted.order;
  const count = source.count;

  // The selection holds positions in the sorted rows, so it clears when they change.
  const [selection, setSelection] = useState<{ for: object; set: ReadonlySet<number> }>({ for: sorted, set: EMPTY_SET });
  const selected = selection.for === sorted ? selection.set : EMPTY_SET;
  if (selection.for !== sorted) setSelection({ for: sorted, set: EMPTY_SET });
  const setSelected = (set: ReadonlySet<number>) => setSelection({ for: sorted, set });

  const displayed = useMemo(() => displayedColumns(state), [state]);
  const pins = useMemo(() => pinOffsets(state), [state]);
  const idColumns = useMemo(() => columns.map(isIdColumn), [columns]);
  const resized = hasStoredWidths(state);

  // ---- the row window
  const scrollRef = useRef<HTMLDivElement>(null);
  const theadRef = useRef<HTMLTableSectionElement>(null);
  const tableRef = useRef<HTMLTableElement>(null);
  // A long result draws its rows once its box is measured: the first commit
  // holds the headers only, its layout gives the height, and the rows the box
  // shows go in before anything is painted (no guessed window drawn, laid out
  // and trimmed again). A short one draws every row at once.
  const [box, setBox] = useState<{ top: number; height: number } | null>(null);
  const win: RowWindow = box ? rowWindow(count, box.top, box.height) : count > VIRTUAL_ABOVE ? unmeasuredWindow(count) : rowWindow(count, 0, null);
  const winRef = useRef(win);
  winRef.current = win;
  const menuRef = useRef(menu);
  menuRef.current = menu;

  const measure = useCallback(() => {
    const el = scrollRef.current;
    if (!el) return;
    const next = boxOf(el);
    const at = rowWindow(count, next.top, next.height);
    const cur = winRef.current;
    if (at.start !== cur.start || at.end !== cur.end || at.virtual !== cur.virtual) setBox(next);
  }, [count]);

  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => measure());
    ro.observe(el);
    return () => ro.disconnect();
  }, [measure]);

  // A long result draws with fixed column widths from its first frame, worked
  // out from its texts (see columnFit); a resize sets widths of its own.
  const fitted = useMemo(() => {
    if (resized || !win.virtual) return null;
    const m = gridTextMeasure();
    return m ? fitColumnWidths(columns, columns.map((_, c) => c), source.sample(), m) : null;
  }, [resized, win.virtual, columns, source]);
  const fixed = resized || fitted !== null;
  const widthOf = (c: number) => fitted?.get(c) ?? columnWidth(state, c);

  // The rows of the window and around it, asked for as it moves: before the
  // frame is painted, so the answer can be on its way while it paints.
  useLayoutEffect(() => {
    void source.want(wantedRows(win.start, win.end, count, order), order !== null, win.end - win.start);
  }, [source, win.start, win.end, count, order]);

  const onScroll = () => {
    if (menuRef.current) setMenu(null);
    measure();
  };

  // ---- keeping the active cell in view
  const follow = useRef(false);
  const activeRow = Math.min(active.row, Math.max(0, count - 1));
  const activeCol = Math.min(active.col, Math.max(0, displayed.length - 1));

  useLayoutEffect(() => {
    if (!follow.current) return;
    follow.current = false;
    const el = scrollRef.current;
    if (!el) return;
    const head = theadRef.current?.offsetHeight ?? 0;
    const top = head + activeRow * ROW_HEIGHT;
    if (top < el.scrollTop + head) el.scrollTop = activeRow * ROW_HEIGHT;
    else if (top + ROW_HEIGHT > el.scrollTop + el.clientHeight) el.scrollTop = top + ROW_HEIGHT - el.clientHeight;
    const cell = document.getElementById(`${gid}-r${activeRow}-c${activeCol}`);
    if (cell && !cell.classList.contains('pinned')) {
      let pinnedWidth = SELECT_COLUMN_WIDTH;
      for (const c of pins.keys()) pinnedWidth += columnWidth(state, c);
      if (cell.offsetLeft < el.scrollLeft + pinnedWidth) el.scrollLeft = cell.offsetLeft - pinnedWidth;
      else if (cell.offsetLeft + cell.offsetWidth > el.scrollLeft + el.clientWidth) el.scrollLeft = cell.offsetLeft + cell.offsetWidth - el.clientWidth;
    }
    measure();
  });

  const moveTo = (row: number, col: number) => {
    follow.current = true;
    setActive({ row: Math.max(0, Math.min(count - 1, row)), col: Math.max(0, Math.min(displayed.length - 1, col)) });
  };

  // ---- headers: sort, resize, reorder
  const resizing = useRef<{ column: number; startX: number; startWidth: number } | null>(null);
  const headerWidth = (column: number, th: HTMLElement | null): number => {
    const stored = state.widths[column];
    if (stored !== undefined) return stored;
    const measured = th?.getBoundingClientRect().width;
    return measured && Number.isFinite(measured) && measured > 0 ? measured : 160;
  };
  const update = (f: (s: ColumnState) => ColumnState) => setCols((s) => f(s));
  const focusHeader = useRef<number | null>(null);
  useEffect(() => {
    if (focusHeader.current === null) return;
    const c = focusHeader.current;
    focusHeader.current = null;
    tableRef.current?.querySelector<HTMLButtonElement>(`button[data-col="${c}"]`)?.focus();
  });

  // ---- selection
  const selState = selectAllState(selected.size, count);
  const selectAllRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (selectAllRef.current) selectAllRef.current.indeterminate = selState === 'some';
  }, [selState]);
  const toggleRow = (pos: number) => {
    const next = new Set(selected);
    if (next.has(pos)) next.delete(pos);
    else next.add(pos);
    setSelected(next);
  };
  const toggleAll = () => {
    if (selState === 'all') setSelected(EMPTY_SET);
    else setSelected(new Set(Array.from({ length: count }, (_, i) => i)));
  };

  // ---- cells
  const payloadRow = (pos: number) => (order ? order[pos]! : pos);
  const cellAt = (pos: number, column: number) => cellText(source.row(payloadRow(pos))?.[column]);
  const openInspector = (pos: number, column: number) => {
    void source.ensure([payloadRow(pos)]).then(() => setInspect({ column: columns[column] ?? '', value: cellAt(pos, column) }));
  };
  const copyCell = async (pos: number, column: number) => {
    try {
      await copyText(source.ensure([payloadRow(pos)]).then(() => cellAt(pos, column)));
      setStatus('Copied cell');
    } catch (e) {
      setStatus(copyFailure(e));
    }
  };
  const openMenuAtCell = (pos: number, col: number) => {
    const cell = document.getElementById(`${gid}-r${pos}-c${col}`);
    const r = cell?.getBoundingClientRect();
    setMenu({ x: r ? r.left + 8 : 0, y: r ? r.bottom : 0, row: pos, column: displayed[col]! });
  };

  const rowOf = (target: EventTarget | null): { pos: number; col: number | null } | null => {
    const el = target instanceof Element ? target : null;
    const tr = el?.closest<HTMLElement>('tr[data-pos]');
    if (!tr) return null;
    const td = el?.closest<HTMLElement>('td[data-c]');
    return { pos: Number(tr.dataset.pos), col: td ? Number(td.dataset.c) : null };
  };

  const onBodyClick = (e: React.MouseEvent) => {
    const hit = rowOf(e.target);
    if (!hit) return;
    const el = e.target as Element;
    if (el.closest('input[data-select]')) {
      toggleRow(hit.pos);
      setActive((a) => ({ row: hit.pos, col: a.col }));
      tableRef.current?.focus({ preventScroll: true });
      return;
    }
    if (hit.col === null) return;
    setActive({ row: hit.pos, col: hit.col });
    tableRef.current?.focus({ preventScroll: true });
    if (el.closest('[data-inspect]')) openInspector(hit.pos, displayed[hit.col]!);
  };

  const onContextMenu = (e: React.MouseEvent) => {
    const hit = rowOf(e.target);
    if (!hit || hit.col === null) return;
    e.preventDefault();
    setActive({ row: hit.pos, col: hit.col });
    setMenu({ x: e.clientX, y: e.clientY, row: hit.pos, column: displayed[hit.col]! });
  };

  const onGridKey = (e: React.KeyboardEvent) => {
    if (e.target !== e.currentTarget || count === 0 || displayed.length === 0) return;
    const mod = e.ctrlKey || e.metaKey;
    const page = Math.max(1, Math.floor((scrollRef.current?.clientHeight ?? ROW_HEIGHT * 10) / ROW_HEIGHT) - 2);
    const r = activeRow;
    const c = activeCol;
    switch (e.key) {
      case 'ArrowDown': moveTo(r + 1, c); break;
      case 'ArrowUp': moveTo(r - 1, c); break;
      case 'ArrowRight': moveTo(r, c + 1); break;
      case 'ArrowLeft': moveTo(r, c - 1); break;
      case 'PageDown': moveTo(r + page, c); break;
      case 'PageUp': moveTo(r - page, c); break;
      case 'Home': moveTo(mod ? 0 : r, 0); break;
      case 'End': moveTo(mod ? count - 1 : r, displayed.length - 1); break;
      case ' ': toggleRow(r); break;
      case 'Enter': openInspector(r, displayed[c]!); break;
      case 'ContextMenu': openMenuAtCell(r, c); break;
      case 'F10':
        if (!e.shiftKey) return;
        openMenuAtCell(r, c);
        break;
      case 'a':
      case 'A':
        if (!mod) return;
        setSelected(new Set(Array.from({ length: count }, (_, i) => i)));
        break;
      case 'c':
      case 'C':
        if (!mod) return;
        void copyCell(r, displayed[c]!);
        break;
      default:
        return;
    }
    e.preventDefault();
  };

  // ---- copies and downloads, written by the core
  const request = (format: 'csv' | 'json'): ResultExportRequest => {
    const req: ResultExportRequest = { result, format, columns: [...displayed], rows: exportRows(order, selected) };
    if (resultRef !== undefined) req.resultRef = resultRef;
    return req;
  };
  const k = selected.size;
  const suffix = k ? ` (${formatNumber(k)})` : '';
  const selectedNote = k ? ` (${formatNumber(k)} selected row${plural(k)})` : '';
  const copyAs = async (format: 'csv' | 'json') => {
    try {
      await copyText(resultText(request(format)));
      setStatus(`Copied ${format.toUpperCase()}${selectedNote}`);
    } catch (e) {
      setStatus(copyFailure(e));
    }
  };
  const downloadAs = async (format: 'csv' | 'json') => {
    try {
      const r = await exportResult(request(format), format === 'csv' ? 'result.csv' : 'result.json');
      setStatus(r.saved ? `Downloaded ${format.toUpperCase()}${selectedNote}` : null);
    } catch (e) {
      setStatus(`Error: ${errorMessage(e)}`);
    }
  };

  const tableStyle: CSSProperties | undefined = fixed
    ? { tableLayout: 'fixed', width: SELECT_COLUMN_WIDTH + displayed.reduce((w, c) => w + widthOf(c), 0) }
    : undefined;
  const hiddenCount = state.hidden.length;

  // Scrolling redraws the window, not the headers.
  const headers: ReactNode[] = useMemo(() => displayed.map((c, i) => {
    const name = columns[c] ?? '';
    const left = pins.get(c);
    const dir = sort?.column === c ? sort.direction : null;
    const width = state.widths[c];
    const style: CSSProperties = {};
    if (fixed) style.width = widthOf(c);
    if (left !== undefined) style.left = left;
    return (
      <th
        key={c}
        scope="col"
        aria-colindex={i + 2}
        aria-sort={dir === 'asc' ? 'ascending' : dir === 'desc' ? 'descending' : 'none'}
        className={[left !== undefined ? 'pinned' : '', drag === c ? 'dragging' : ''].join(' ').trim() || undefined}
        style={style}
        draggable
        title={`Sort by ${name} (drag, or Ctrl/Cmd+Shift+←/→, to reorder)`}
        onDragStart={(e) => {
          if (resizing.current) {
            e.preventDefault();
            return;
          }
          e.dataTransfer.effectAllowed = 'move';
          e.dataTransfer.setData('text/plain', name);
          setDrag(c);
        }}
        onDragOver={(e) => {
          if (drag === null) return;
          e.preventDefault();
          e.dataTransfer.dropEffect = 'move';
        }}
        onDrop={(e) => {
          e.preventDefault();
          if (drag !== null) update((s) => moveColumn(s, drag, c));
          setDrag(null);
        }}
        onDragEnd={() => setDrag(null)}
      >
        <button
          type="button"
          className="sort-button"
          data-col={c}
          onClick={() => setSort((s) => nextSort(s, c))}
          onKeyDown={(e) => {
            if (!(e.ctrlKey || e.metaKey) || !e.shiftKey || (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight')) return;
            e.preventDefault();
            update((s) => swapWithNeighbour(s, c, e.key === 'ArrowLeft' ? -1 : 1));
            focusHeader.current = c;
          }}
        >
          <span className="sort-name">{name}</span>
          {dir ? <span aria-hidden="true" className="sort-mark">{dir === 'asc' ? '▲' : '▼'}</span> : null}
        </button>
        <span
          role="separator"
          aria-orientation="vertical"
          aria-label={`Resize ${name}`}
          aria-valuemin={MIN_WIDTH}
          aria-valuemax={MAX_WIDTH}
          aria-valuenow={width ?? undefined}
          tabIndex={0}
          className="col-resizer"
          title={`Resize ${name} (drag, or ← → keys; double-click to reset)`}
          onPointerDown={(e) => {
            e.stopPropagation();
            const th = (e.currentTarget as HTMLElement).parentElement;
            resizing.current = { column: c, startX: e.clientX, startWidth: headerWidth(c, th) };
            (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
          }}
          onPointerMove={(e) => {
            const r = resizing.current;
            if (!r || r.column !== c) return;
            update((s) => setWidth(s, c, r.startWidth + e.clientX - r.startX));
          }}
          onPointerUp={(e) => {
            resizing.current = null;
            (e.currentTarget as HTMLElement).releasePointerCapture?.(e.pointerId);
          }}
          onPointerCancel={() => {
            resizing.current = null;
          }}
          onDoubleClick={() => update((s) => resetWidth(s, c))}
          onKeyDown={(e) => {
            const th = (e.currentTarget as HTMLElement).parentElement;
            let next: number;
            if (e.key === 'ArrowLeft') next = headerWidth(c, th) - RESIZE_STEP;
            else if (e.key === 'ArrowRight') next = headerWidth(c, th) + RESIZE_STEP;
            else if (e.key === 'Home') next = MIN_WIDTH;
            else if (e.key === 'End') next = MAX_WIDTH;
            else return;
            e.preventDefault();
            e.stopPropagation();
            update((s) => setWidth(s, c, clampWidth(next)));
          }}
        />
      </th>
    );
  }), [displayed, columns, pins, sort, state, drag, fixed, fitted]); // the handlers read only these and refs

  if (columns.length === 0) return <p className="muted">No columns.</p>;

  const drawn: ReactNode[] = [];
  for (let pos = win.start; pos < win.end; pos++) {
    const row = source.row(payloadRow(pos));
    if (!row) {
      let to = pos + 1;
      while (to < win.end && source.row(payloadRow(to)) === undefined) to++;
      drawn.push(<LoadingRun key={`loading-${pos}`} from={pos} to={to} displayed={displayed} pins={pins} />);
      pos = to - 1;
      continue;
    }
    drawn.push(
      <GridRow
        key={pos}
        gid={gid}
        pos={pos}
        row={row}
        displayed={displayed}
        names={columns}
        idColumns={idColumns}
        pins={pins}
        selected={selected.has(pos)}
        activeCol={pos === activeRow ? activeCol : -1}
        fixed={fixed}
      />,
    );
  }
  const span = displayed.length + 1;

  return (
    <div className="result-grid">
      <div className="grid-toolbar" role="toolbar" aria-label="Result actions">
        <span className="popover-anchor grid-columns-anchor">
          <button type="button" ref={popover.buttonRef} aria-expanded={popover.open} aria-haspopup="dialog" onClick={popover.toggle}>
            {hiddenCount ? `Columns (${hiddenCount} hidden)` : 'Columns'}
          </button>
          {popover.open ? (
            <div ref={popover.panelRef} className="popover grid-columns-panel" role="dialog" aria-label="Show or hide columns">
              <ul className="grid-columns-list">
                {state.order.map((c) => {
                  const name = columns[c] ?? '';
                  const hidden = state.hidden.includes(c);
                  const pinned = state.pinned.includes(c);
                  return (
                    <li key={c}>
                      <label>
                        <input type="checkbox" checked={!hidden} disabled={!canHide(state, c)} onChange={() => update((s) => toggleHidden(s, c))} />
                        <span className="grid-column-name">{name}</span>
                      </label>
                      <button
                        type="button"
                        className="icon-button pin-toggle"
                        aria-pressed={pinned}
                        aria-label={`${pinned ? 'Unpin' : 'Pin'} ${name}`}
                        title={pinned ? 'Unpin (unfreeze) this column' : 'Pin (freeze) this column to the left'}
                        onClick={() => update((s) => togglePinned(s, c))}
                      >
                        📌
                      </button>
                    </li>
                  );
                })}
              </ul>
              <div className="grid-columns-actions">
                {hiddenCount ? <button type="button" onClick={() => update(showAll)}>Show all</button> : null}
                {state.pinned.length ? <button type="button" onClick={() => update(unpinAll)}>Unpin all</button> : null}
              </div>
            </div>
          ) : null}
        </span>
        {k ? <button type="button" onClick={() => setSelected(EMPTY_SET)}>Clear selection</button> : null}
        <span className="grid-copy">
          <button type="button" onClick={() => void copyAs('csv')}>Copy CSV{suffix}</button>
          <button type="button" onClick={() => void copyAs('json')}>Copy JSON{suffix}</button>
          <button type="button" onClick={() => void downloadAs('csv')}>Download CSV{suffix}</button>
          <button type="button" onClick={() => void downloadAs('json')}>Download JSON{suffix}</button>
        </span>
        <span className="grid-status" role="status">{sorting ? 'Sorting…' : status}</span>
      </div>
      <div className={count > VIRTUAL_ABOVE ? 'grid-scroll grid-scroll-long' : 'grid-scroll'} ref={scrollRef} onScroll={onScroll}>
        <table
          ref={tableRef}
          className={fixed ? 'grid grid-fixed' : 'grid'}
          style={tableStyle}
          role="grid"
          aria-label={label}
          aria-rowcount={count + 1}
          aria-colcount={displayed.length + 1}
          aria-multiselectable="true"
          aria-activedescendant={count > 0 && displayed.length > 0 ? `${gid}-r${activeRow}-c${activeCol}` : undefined}
          tabIndex={0}
          onKeyDown={onGridKey}
        >
          <thead ref={theadRef}>
            <tr aria-rowindex={1}>
              <th className="select-cell" scope="col" aria-colindex={1}>
                <input ref={selectAllRef} type="checkbox" aria-label="Select all rows" checked={selState === 'all'} disabled={count === 0} onChange={toggleAll} />
              </th>
              {headers}
            </tr>
          </thead>
          <tbody onClick={onBodyClick} onContextMenu={onContextMenu}>
            {win.before > 0 ? (
              <tr className="spacer" aria-hidden="true" style={{ height: win.before }}>
                <td colSpan={span} />
              </tr>
            ) : null}
            {drawn}
            {win.after > 0 ? (
              <tr className="spacer" aria-hidden="true" style={{ height: win.after }}>
                <td colSpan={span} />
              </tr>
            ) : null}
          </tbody>
        </table>
      </div>
      {source.error ? (
        <p className="result-notice" role="alert">
          ⚠ Rows could not be read: {source.error}
        </p>
      ) : null}
      <div className="grid-footer" aria-live="polite">
        {formatNumber(count)} row{plural(count)}
        {k ? ` · ${formatNumber(k)} selected` : ''}
      </div>
      {menu ? (
        <CellMenu
          menu={menu}
          onClose={(refocus) => {
            setMenu(null);
            if (refocus) tableRef.current?.focus({ preventScroll: true });
          }}
          onCopy={() => void copyCell(menu.row, menu.column)}
          onInspect={() => openInspector(menu.row, menu.column)}
        />
      ) : null}
      {inspect ? <CellInspector column={inspect.column} value={inspect.value} onClose={() => setInspect(null)} /> : null}
    </div>
  );
}

/** Where a scroller is and how tall; a hidden one (0) stands on the window's height, so a long result never draws every row. */
function boxOf(el: HTMLElement): { top: number; height: number } {
  return { top: el.scrollTop, height: el.clientHeight || window.innerHeight };
}

/** Before a long result's box is measured: no rows yet, the full height below. */
function unmeasuredWindow(count: number): RowWindow {
  return { start: 0, end: 0, before: 0, after: count * ROW_HEIGHT, virtual: true };
}

/** "Cell actions" at the pointer: closes on an outside press, any scroll, Escape or Tab. */
function CellMenu({ menu, onClose, onCopy, onInspect }: { menu: MenuState; onClose: (refocus: boolean) => void; onCopy: () => void; onInspect: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    // Keep the menu inside the window.
    const r = el.getBoundingClientRect();
    if (r.right > window.innerWidth) el.style.left = `${Math.max(0, window.innerWidth - r.width - 4)}px`;
    if (r.bottom > window.innerHeight) el.style.top = `${Math.max(0, window.innerHeight - r.height - 4)}px`;
    el.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
  }, []);
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) closeRef.current(false);
    };
    const onScroll = () => closeRef.current(false);
    document.addEventListener('mousedown', onDown, true);
    window.addEventListener('scroll', onScroll, true);
    return () => {
      document.removeEventListener('mousedown', onDown, true);
      window.removeEventListener('scroll', onScroll, true);
    };
  }, []);
  const onKeyDown = (e: React.KeyboardEvent) => {
    const items = [...(ref.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    let to: number | null = null;
    if (e.key === 'ArrowDown') to = (at + 1) % items.length;
    else if (e.key === 'ArrowUp') to = (at - 1 + items.length) % items.length;
    else if (e.key === 'Home') to = 0;
    else if (e.key === 'End') to = items.length - 1;
    else if (e.key === 'Escape' || e.key === 'Tab') {
      e.preventDefault();
      e.stopPropagation();
      onClose(true);
      return;
    } else return;
    e.preventDefault();
    items[to]?.focus();
  };
  const run = (action: () => void) => () => {
    onClose(true);
    action();
  };
  return (
    <div ref={ref} className="cell-menu" role="menu" aria-label="Cell actions" style={{ left: menu.x, top: menu.y }} onKeyDown={onKeyDown}>
      <button type="button" role="menuitem" className="menu-item" tabIndex={-1} onClick={run(onCopy)}>Copy value</button>
      <button type="button" role="menuitem" className="menu-item" tabIndex={-1} onClick={run(onInspect)}>Inspect</button>
    </div>
  );
}
