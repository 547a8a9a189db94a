// The SQL console's rows renderer: a plain table whose cells, rows and an
// insert row run single-row statements by primary key when the result allows
// it (the edit gate). Long results draw through the shared row window so a
// console result of thousands of rows never freezes the window.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent, type ReactElement } from 'react';
import { invoke } from '../platform/channel';
import type { EditGate, RowEditAnswer } from '../platform/commands';
import { isMonospaceCell, statusPill } from './gridRules';
import {
  EDIT_HINT,
  cellTooltip,
  changeCell,
  deleteRowAt,
  editableRow,
  editorStart,
  insertPlaceholder,
  isEditableColumn,
  keyLiteral,
  NO_EDITS,
  overlayCount,
  overlayPlace,
  planInsert,
  rowCountText,
  typeLine,
  type Cell,
  type EditOverlay,
  type LiteralFn,
} from './editableGridRules';
import { wantedRows, type RowSource } from './rowSource';
import { ROW_HEIGHT, rowWindow } from './rowWindow';
import './editableGrid.css';

export interface EditBinding {
  gate: EditGate;
  /** Sends one statement and answers how it went (0 rows changed is a failure). */
  execute(sql: string): Promise<RowEditAnswer>;
  /** The query tab's error line; null clears it. */
  onError(message: string | null): void;
}

const literalFn: LiteralFn = (raw, type, asNull) => invoke('sql.cellLiteral', { raw, type, asNull });

function messageOf(e: unknown, fallback: string): string {
  if (e && typeof e === 'object' && typeof (e as { message?: unknown }).message === 'string') return (e as { message: string }).message;
  return fallback;
}

let resultCounter = 0;
const resultIds = new WeakMap<RowSource, number>();

export function EditableResultGrid({ columns, source, edit, hint }: { columns: string[]; source: RowSource; edit: EditBinding | null; hint?: string | null }) {
  // A new result resets every piece of editing state.
  let id = resultIds.get(source);
  if (id === undefined) {
    id = ++resultCounter;
    resultIds.set(source, id);
  }
  if (columns.length === 0) return <p className="muted">No columns.</p>;
  return <Grid key={id} columns={columns} source={source} edit={edit} hint={hint ?? null} />;
}

interface Editing {
  row: number;
  col: number;
  value: string;
  asNull: boolean;
}

function Grid({ columns, source, edit, hint }: { columns: string[]; source: RowSource; edit: EditBinding | null; hint: string | null }) {
  const gate = edit?.gate ?? null;
  // Rows arriving from the core redraw the grid.
  useSyncExternalStore(source.subscribe, source.getVersion, source.getVersion);
  // What this grid changed, beside the rows (which may be in the core).
  const [edits, setEdits] = useState<EditOverlay>(NO_EDITS);
  const base = source.count;
  const count = overlayCount(base, edits);
  const rowAt = (pos: number): Cell[] | undefined => {
    const place = overlayPlace(pos, base, edits);
    if ('added' in place) return edits.added[place.added];
    const changed = edits.changed.get(place.payload);
    if (changed) return changed;
    const row = source.row(place.payload);
    return row ? editableRow(row) : undefined;
  };
  const [editing, setEditing] = useState<Editing | null>(null);
  const [pendingCell, setPendingCell] = useState<{ row: number; col: number } | null>(null);
  const [confirmDelete, setConfirmDelete] = useState<{ row: number; statement: string } | null>(null);
  const [deleting, setDeleting] = useState<number | null>(null);
  const [insertRow, setInsertRow] = useState<string[] | null>(null);
  const [inserting, setInserting] = useState(false);
  const [ran, setRan] = useState<string | null>(null);
  const busy = pendingCell !== null || deleting !== null || inserting;

  const scrollRef = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  // Before the first measure the viewport is bounded by the window's height:
  // a long result must never draw every row, even once.
  const [viewport, setViewport] = useState<number | null>(() => (typeof window === 'undefined' ? null : window.innerHeight));
  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    setViewport(el.clientHeight);
    const ro = new ResizeObserver(() => setViewport(el.clientHeight));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  const win = useMemo(() => rowWindow(count, scrollTop, viewport), [count, scrollTop, viewport]);
  const winRef = useRef(win);
  winRef.current = win;
  // A scroll within the drawn window changes nothing on screen: no new render.
  const onScroll = (e: React.UIEvent<HTMLDivElement>) => {
    const top = e.currentTarget.scrollTop;
    const next = rowWindow(count, top, viewport);
    if (next.start !== winRef.current.start || next.end !== winRef.current.end) setScrollTop(top);
  };

  // The rows of the window and around it, asked for as it moves (before the frame is painted).
  useLayoutEffect(() => {
    const wanted: number[] = [];
    let drawn = 0;
    wantedRows(win.start, win.end, count, null).forEach((pos, k) => {
      const place = overlayPlace(pos, base, edits);
      if (!('payload' in place)) return;
      wanted.push(place.payload);
      // wantedRows lists the drawn positions first.
      if (k < win.end - win.start) drawn++;
    });
    void source.want(wanted, false, drawn);
  }, [source, win.start, win.end, count, base, edits]);

  const report = useCallback((message: string | null) => edit?.onError(message), [edit]);

  const startEdit = (row: number, col: number) => {
    if (!gate || busy || !isEditableColumn(gate, col)) return;
    const column = gate.columns[col]!;
    setConfirmDelete(null);
    const shown = rowAt(row);
    if (!shown) return;
    setEditing({ row, col, value: editorStart(shown[col] ?? null, column), asNull: false });
  };

  const commitEdit = async () => {
    if (!gate || !edit || !editing || busy) return;
    const { row, col, value, asNull } = editing;
    const column = gate.columns[col];
    if (!column) return;
    report(null);
    try {
      const lit = await literalFn(value, column.type, asNull && column.nullable);
      if (!lit.ok) {
        report(lit.error);
        return;
      }
      const shown = rowAt(row);
      const key = await keyLiteral(gate, shown, literalFn);
      if (!key.ok || !shown) {
        report(key.ok ? 'row not found' : key.error);
        setEditing(null);
        return;
      }
      const sql = await invoke('sql.updateRow', { table: gate.table, column: column.name, literal: lit.literal, keyColumn: gate.pkColumn, keyLiteral: key.literal });
      setEditing(null);
      setPendingCell({ row, col });
      try {
        const answer = await edit.execute(sql);
        if (answer.ok) {
          setEdits((o) => changeCell(o, base, row, shown, col, lit.display));
          setRan(answer.statement);
        } else {
          report(answer.error || 'update failed');
        }
      } finally {
        setPendingCell(null);
      }
    } catch (e) {
      report(messageOf(e, 'update failed'));
    }
  };

  const askDelete = async (row: number) => {
    if (!gate || busy) return;
    report(null);
    setEditing(null);
    try {
      const key = await keyLiteral(gate, rowAt(row), literalFn);
      if (!key.ok) {
        report(key.error);
        return;
      }
      const statement = await invoke('sql.deleteRow', { table: gate.table, keyColumn: gate.pkColumn, keyLiteral: key.literal });
      setConfirmDelete({ row, statement });
    } catch (e) {
      report(messageOf(e, 'delete failed'));
    }
  };

  const runDelete = async () => {
    if (!edit || !confirmDelete || busy) return;
    const { row, statement } = confirmDelete;
    setDeleting(row);
    try {
      const answer = await edit.execute(statement);
      if (answer.ok) {
        setEdits((o) => deleteRowAt(o, base, row));
        setConfirmDelete(null);
        setRan(answer.statement);
      } else {
        report(answer.error || 'delete failed');
      }
    } catch (e) {
      report(messageOf(e, 'delete failed'));
    } finally {
      setDeleting(null);
    }
  };

  const runInsert = async () => {
    if (!gate || !edit || !insertRow || inserting) return;
    report(null);
    setInserting(true);
    try {
      const plan = await planInsert(gate, columns, insertRow, literalFn);
      if (!plan.ok) {
        report(plan.error);
        return;
      }
      const sql = await invoke('sql.insertRow', { table: gate.table, columns: plan.names, literals: plan.literals });
      const answer = await edit.execute(sql);
      if (answer.ok) {
        setEdits((o) => ({ ...o, added: [...o.added, plan.displays] }));
        setInsertRow(null);
        setRan(answer.statement);
      } else {
        report(answer.error || 'insert failed');
      }
    } catch (e) {
      report(messageOf(e, 'insert failed'));
    } finally {
      setInserting(false);
    }
  };

  const firstInsertField = useRef<HTMLInputElement>(null);
  const insertOpen = insertRow !== null;
  useEffect(() => {
    if (insertOpen) firstInsertField.current?.focus();
  }, [insertOpen]);

  const onEditorKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      void commitEdit();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      setEditing(null);
    }
  };
  const onInsertKey = (e: KeyboardEvent) => {
    if (inserting) return;
    if (e.key === 'Enter') {
      e.preventDefault();
      void runInsert();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      setInsertRow(null);
    }
  };

  const span = columns.length + (gate ? 1 : 0);
  const firstSchemaCol = gate ? gate.columns.findIndex((c) => c !== null) : -1;

  const drawCell = (value: Cell, row: number, col: number) => {
    const name = columns[col] ?? '';
    if (editing && editing.row === row && editing.col === col && gate) {
      const column = gate.columns[col]!;
      return (
        <td key={col} className="egrid-editing">
          <span className="egrid-editor">
            <input
              autoFocus
              aria-label={`New value for ${name}`}
              value={editing.value}
              disabled={editing.asNull}
              onChange={(e) => setEditing({ ...editing, value: e.currentTarget.value })}
              onKeyDown={onEditorKey}
            />
            {column.nullable && (
              <label title="Commit SQL NULL instead of the typed value">
                <input type="checkbox" checked={editing.asNull} onChange={(e) => setEditing({ ...editing, asNull: e.currentTarget.checked })} onKeyDown={onEditorKey} />
                NULL
              </label>
            )}
          </span>
        </td>
      );
    }
    const pill = statusPill(value);
    const pending = pendingCell?.row === row && pendingCell.col === col;
    const classes = [isMonospaceCell(name, value) ? 'mono' : '', value === null ? 'egrid-null' : '', pending ? 'egrid-pending' : '', isEditableColumn(gate, col) ? 'egrid-editable' : '']
      .filter(Boolean)
      .join(' ');
    return (
      <td key={col} className={classes || undefined} title={gate ? cellTooltip(gate, col) : undefined} onDoubleClick={() => startEdit(row, col)}>
        {value === null ? 'NULL' : pill ? <span className={`pill pill-${pill}`}>{value}</span> : value}
      </td>
    );
  };

  const body: ReactElement[] = [];
  if (win.before > 0) body.push(<tr key="before" aria-hidden="true" style={{ height: win.before }} />);
  for (let r = win.start; r < win.end; r += 1) {
    const row = rowAt(r);
    if (!row) {
      // Rows still on their way from the core: one row of cells as tall as the run (see result.css).
      let to = r + 1;
      while (to < win.end && rowAt(to) === undefined) to++;
      body.push(
        <tr key={`loading-${r}`} aria-rowindex={r + 2} aria-busy="true" data-loading="" className="loading-run" style={{ height: (to - r) * ROW_HEIGHT }}>
          {columns.map((_, c) => (
            <td key={c}>{c === 0 ? <span className="visually-hidden">{to - r === 1 ? 'Loading row' : `Loading ${to - r} rows`}</span> : null}</td>
          ))}
          {gate && <td className="egrid-actions" />}
        </tr>,
      );
      r = to - 1;
      continue;
    }
    body.push(
      <tr key={`r${r}`} aria-rowindex={r + 2} data-deleting={deleting === r || undefined}>
        {columns.map((_, c) => drawCell(row[c] ?? null, r, c))}
        {gate && (
          <td className="egrid-actions">
            <button
              type="button"
              className="egrid-delete"
              title={`Delete this row (runs a single-row DELETE by ${gate.pkColumn})`}
              aria-label={`Delete row ${r + 1}`}
              disabled={busy}
              onClick={() => void askDelete(r)}
            >
              ✕
            </button>
          </td>
        )}
      </tr>,
    );
    if (confirmDelete?.row === r) {
      body.push(
        <tr key={`c${r}`} className="egrid-confirm">
          <td colSpan={span}>
            <span className="egrid-confirm-inner">
              <span>will run</span>
              <code>{confirmDelete.statement}</code>
              <button type="button" className="danger" disabled={busy} onClick={() => void runDelete()}>
                Delete row
              </button>
              <button type="button" disabled={deleting !== null} onClick={() => setConfirmDelete(null)}>
                Cancel
              </button>
            </span>
          </td>
        </tr>,
      );
    }
  }
  if (win.after > 0) body.push(<tr key="after" aria-hidden="true" style={{ height: win.after }} />);

  return (
    <div className="egrid">
      <div className="egrid-scroll" ref={scrollRef} onScroll={onScroll}>
        <table className="egrid-table" aria-rowcount={count + 1}>
          <thead>
            <tr aria-rowindex={1}>
              {columns.map((name, c) => (
                <th key={c} scope="col">
                  <span className="egrid-head">
                    <span>{name}</span>
                    {gate && c === gate.pkIndex && (
                      <span className="egrid-pk" title="Primary key">
                        PK
                      </span>
                    )}
                  </span>
                  {gate && gate.columns[c] && <span className="egrid-type">{typeLine(gate.columns[c])}</span>}
                </th>
              ))}
              {gate && (
                <th scope="col" className="egrid-actions">
                  <span className="visually-hidden">Row actions</span>
                </th>
              )}
            </tr>
          </thead>
          <tbody>
            {body}
            {gate && insertRow && (
              <tr className="egrid-insert">
                {columns.map((name, c) => {
                  const column = gate.columns[c];
                  if (!column)
                    return (
                      <td key={c} className="muted" title="Not a schema column — excluded from the INSERT">
                        —
                      </td>
                    );
                  return (
                    <td key={c}>
                      <input
                        ref={c === firstSchemaCol ? firstInsertField : undefined}
                        aria-label={`${name} for the new row`}
                        placeholder={insertPlaceholder(column)}
                        value={insertRow[c] ?? ''}
                        disabled={inserting}
                        onChange={(e) => {
                          const v = e.currentTarget.value;
                          setInsertRow((f) => (f ? f.map((x, i) => (i === c ? v : x)) : f));
                        }}
                        onKeyDown={onInsertKey}
                      />
                    </td>
                  );
                })}
                <td className="egrid-actions egrid-insert-actions">
                  <button type="button" disabled={inserting} onClick={() => void runInsert()}>
                    {inserting ? 'Inserting…' : 'Insert'}
                  </button>
                  <button type="button" disabled={inserting} onClick={() => setInsertRow(null)}>
                    Cancel
                  </button>
                </td>
              </tr>
            )}
          </tbody>
        </table>
      </div>
      {source.error ? (
        <p className="result-notice" role="alert">
          ⚠ Rows could not be read: {source.error}
        </p>
      ) : null}
      <div className="egrid-foot">
        <span className="muted">{rowCountText(count)}</span>
        {gate && (
          <button
            type="button"
            title={`Append a new row to ${gate.table} (runs a single INSERT)`}
            disabled={busy || insertRow !== null}
            onClick={() => {
              report(null);
              setEditing(null);
              setInsertRow(columns.map(() => ''));
            }}
          >
            Add row
          </button>
        )}
      </div>
      {ran !== null && (
        <p className="egrid-ran" role="status">
          <span>ran</span>
          <code>{ran}</code>
          <button type="button" aria-label="Dismiss executed-statement notice" onClick={() => setRan(null)}>
            ×
          </button>
        </p>
      )}
      {gate ? <p className="egrid-hint muted">{EDIT_HINT}</p> : hint ? <p className="egrid-hint muted">{hint}</p> : null}
    </div>
  );
}
