// The collection workspace: filter bar, options, view bar, the documents with
// the inspector, and the pager. Each reload is numbered, and an answer is
// kept only while it is the newest of its kind and for the collection still
// shown, so a late page of collection A never shows under B.
import {
  forwardRef, useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState, type HTMLAttributes, type KeyboardEvent, type MouseEvent,
} from 'react';
import { ActionMenu, MenuButton, type MenuPosition, type MenuState } from '../components/ActionMenus';
import { evaluateActions, type EvaluatedAction } from '../components/availability';
import { copyText, errorMessage } from '../components/clipboard';
import { ConnectionBadges } from '../components/ConnectionBadges';
import { DataState } from '../components/DataState';
import { JsonViewer } from '../components/JsonViewer';
import { LatestRequests } from '../components/latest';
import { Pager } from '../components/Pager';
import { useSession } from '../components/studio';
import { invoke } from '../platform/channel';
import type { DocumentCondition, DocumentIdText, DocumentOp, DocumentQueryForm, DocumentsAccess } from '../platform/commands';
import {
  OPERATORS, PAGE_SIZES, RAW_FILTER_PLACEHOLDER, cardPreview, cellText, deleteConfirmation, documentLabel, dropConfirmation, editText,
  fieldCount, isDoc, jsonOf, tableColumns, totalNumber, workspaceStatus, type Confirmation,
} from './documentRules';
import { DOCUMENT_MENU_LABEL, collectionActionDefs, collectionMenu, documentActionDefs, type DocumentTarget } from './documentActions';

export interface WorkspaceHandle {
  reload(): void;
}

interface Props {
  /** Changes when the collection is chosen afresh: back to page 1, nothing selected. */
  epoch: number;
  connection: string;
  collection: string;
  names: string[];
  engineOn: boolean;
  access: DocumentsAccess;
  writeReason: string | null;
  onChoose(name: string): void;
  onStatus(text: string): void;
  onTotal(total: number | null): void;
  onReloadNames(): void;
  onDropped(name: string): void;
  onEdit(id: string): void;
  onSelectId(id: string): void;
  onExport(name: string): void;
  onImport(name: string): void;
  onCreateIndex(): void;
  confirm(c: Confirmation, run: () => void): void;
}

type AppliedFilter = DocumentQueryForm['filter'];

interface PageState {
  collection: string;
  documents: unknown[];
  ids: (DocumentIdText | null)[];
  hasNext: boolean;
  elapsedMs: number;
  skip: number;
  limit: number | null;
  page: number;
  pageSize: number;
  description: string;
}

interface CellEditState {
  row: number;
  field: string;
  text: string;
  problem: string | null;
  saving: boolean;
}

interface DocEditState {
  row: number;
  text: string;
  problem: string | null;
  saving: boolean;
}

type View = 'list' | 'table' | 'json';

const emptyCondition = (): DocumentCondition => ({ field: '', op: 'Eq', value: '' });

export const Workspace = forwardRef<WorkspaceHandle, Props>(function Workspace(props, ref) {
  const { connection, collection, access, writeReason } = props;
  const [mode, setMode] = useState<'builder' | 'json'>('builder');
  const [conditions, setConditions] = useState<DocumentCondition[]>([]);
  const [problems, setProblems] = useState<(string | null)[]>([]);
  const [rawText, setRawText] = useState('');
  const [rawError, setRawError] = useState<string | null>(null);
  const [applied, setApplied] = useState<AppliedFilter>({ mode: 'builder', conditions: [] });
  const [projection, setProjection] = useState('');
  const [projectionMode, setProjectionMode] = useState<'include' | 'exclude'>('include');
  const [sort, setSort] = useState('');
  const [descending, setDescending] = useState(false);
  const [limit, setLimit] = useState('');
  const [skip, setSkip] = useState('');
  const [optionsOpen, setOptionsOpen] = useState(false);
  const [page, setPage] = useState(0);
  const [pageSize, setPageSize] = useState(25);
  const [view, setView] = useState<View>('table');
  const [selected, setSelected] = useState<number | null>(null);
  const [cellEdit, setCellEdit] = useState<CellEditState | null>(null);
  const [docEdit, setDocEdit] = useState<DocEditState | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [actionStatus, setActionStatus] = useState<string | null>(null);
  const [current, setCurrent] = useState<PageState | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [total, setTotal] = useState<number | null>(null);
  const [reloadTick, setReloadTick] = useState(0);
  const [countTick, setCountTick] = useState(0);
  const [docMenu, setDocMenu] = useState<MenuState | null>(null);
  const closeDocMenu = useCallback(() => setDocMenu(null), []);
  const latest = useRef(new LatestRequests());
  const firstField = useRef<HTMLInputElement | null>(null);

  const form = useMemo<DocumentQueryForm>(
    () => ({ filter: applied, sort, descending, projection, projectionMode, skip, limit, page, pageSize }),
    [applied, sort, descending, projection, projectionMode, skip, limit, page, pageSize],
  );

  const reload = useCallback(() => {
    setReloadTick((t) => t + 1);
    setCountTick((t) => t + 1);
  }, []);
  useImperativeHandle(ref, () => ({ reload }), [reload]);

  const canRead = props.engineOn && access.canRead;

  useEffect(() => {
    setPage(0);
    setSelected(null);
    setCellEdit(null);
    setDocEdit(null);
  }, [props.epoch]);
  // A row number means nothing in another collection.
  useEffect(() => {
    setSelected(null);
    setCellEdit(null);
    setDocEdit(null);
  }, [collection]);

  // The page: whenever the collection, filter, options, page or size change.
  useEffect(() => {
    if (!collection || !canRead) {
      setCurrent(null);
      setLoading(false);
      return;
    }
    const ticket = latest.current.begin('page');
    setLoading(true);
    invoke('documents.page', { connection, collection, form }).then(
      (answer) => {
        if (!latest.current.isLatest('page', ticket)) return;
        setLoading(false);
        if ('inputError' in answer) {
          setLoadError(answer.inputError);
          return;
        }
        if (!answer.ok) {
          setLoadError(answer.error);
          return;
        }
        setLoadError(null);
        setCurrent({
          collection, documents: answer.documents, ids: answer.ids, hasNext: answer.hasNext, elapsedMs: answer.elapsedMs,
          skip: answer.skip, limit: answer.limit, page: answer.page, pageSize: answer.pageSize, description: answer.description,
        });
      },
      (e) => {
        if (!latest.current.isLatest('page', ticket)) return;
        setLoading(false);
        setLoadError(errorMessage(e));
      },
    );
  }, [connection, collection, form, canRead, reloadTick]);

  // The total: when the collection, filter, skip or limit change.
  const countForm = useMemo(() => ({ ...form, page: 0 }), [applied, skip, limit]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    setTotal(null);
    if (!collection || !canRead) return;
    const ticket = latest.current.begin('count');
    invoke('documents.count', { connection, collection, form: countForm }).then(
      (answer) => {
        if (!latest.current.isLatest('count', ticket)) return;
        setTotal(answer.ok ? totalNumber(answer.total) : null);
      },
      () => latest.current.isLatest('count', ticket) && setTotal(null),
    );
  }, [connection, collection, countForm, canRead, countTick]);

  const { onTotal, onStatus } = props;
  useEffect(() => onTotal(total), [total, onTotal]);
  const shown = current && current.collection === collection ? current : null;
  // A menu names a row of the page it was opened on.
  useEffect(() => setDocMenu(null), [shown]);
  useEffect(() => {
    onStatus(shown ? workspaceStatus(shown.documents.length, total, shown.elapsedMs, shown.limit, shown.hasNext) : '');
  }, [shown, total, onStatus]);
  useEffect(() => () => onTotal(null), [onTotal]);

  // Option edits take effect at once and return to page 1.
  const optionEdit = <T,>(set: (v: T) => void) => (v: T) => {
    set(v);
    setPage(0);
    setSelected(null);
  };

  // The builder's problems come from the core's reader, as the filter will be read.
  useEffect(() => {
    if (mode !== 'builder') return;
    let live = true;
    invoke('documents.checkFilter', { filter: { mode: 'builder', conditions } }).then(
      (r) => live && setProblems(r.problems),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [conditions, mode]);

  const applyFilter = async () => {
    if (mode === 'json') {
      const r = await invoke('documents.checkFilter', { filter: { mode: 'json', text: rawText } });
      if (r.error) {
        setRawError(r.error);
        return;
      }
      setRawError(null);
      setApplied({ mode: 'json', text: rawText });
    } else {
      setApplied({ mode: 'builder', conditions: conditions.map((c) => ({ ...c })) });
    }
    setPage(0);
    setSelected(null);
  };

  const reset = () => {
    setConditions([]);
    setRawText('');
    setRawError(null);
    setApplied(mode === 'json' ? { mode: 'json', text: '' } : { mode: 'builder', conditions: [] });
    setSort('');
    setDescending(false);
    setProjection('');
    setProjectionMode('include');
    setLimit('');
    setSkip('');
    setPage(0);
    setSelected(null);
  };

  const builderBlocked = mode === 'builder' && problems.some((p) => p !== null);
  const optionsSet = !!(projection.trim() || sort.trim() || limit.trim() || skip.trim());

  const docs = shown?.documents ?? [];
  const selectedDoc = selected !== null && selected < docs.length ? docs[selected] : null;
  const selectedId = selected !== null ? shown?.ids[selected] ?? null : null;
  const labelAt = (i: number) => documentLabel(shown?.ids[i] ?? null, shown?.skip ?? 0, shown?.page ?? 0, shown?.pageSize ?? pageSize, i);

  const select = (i: number) => {
    setSelected(i);
    setDocEdit(null);
    const id = shown?.ids[i];
    if (id) props.onSelectId(id.text);
  };

  const startAction = () => {
    setActionError(null);
    setActionStatus(null);
  };

  const count = async () => {
    if (!collection) return;
    startAction();
    try {
      const r = await invoke('documents.count', { connection, collection, form: { ...form, page: 0 } });
      if (r.ok) setActionStatus(r.message ?? null);
      else setActionError(r.error ?? 'count failed');
    } catch (e) {
      setActionError(errorMessage(e));
    }
  };

  const analyze = async () => {
    if (!collection) return;
    startAction();
    try {
      const r = await invoke('documents.analyze', { connection, collection });
      if (r.ok) setActionStatus(r.message);
      else setActionError(r.error);
    } catch (e) {
      setActionError(errorMessage(e));
    }
  };

  const askDelete = (row: number) => {
    const id = shown?.ids[row];
    if (!id || !collection) return;
    const name = collection;
    props.confirm(deleteConfirmation(id.text, name, access.production), () => {
      startAction();
      invoke('documents.delete', { connection, collection: name, id: id.json }).then(
        (r) => {
          if (r.ok) {
            setActionStatus(r.message);
            setSelected(null);
            reload();
            props.onReloadNames();
          } else {
            setActionError(r.error || 'delete failed');
          }
        },
        (e) => setActionError(errorMessage(e)),
      );
    });
  };

  const askDrop = () => {
    if (!collection) return;
    const name = collection;
    props.confirm(dropConfirmation(name, access.production), () => {
      startAction();
      invoke('documents.drop', { connection, collection: name }).then(
        (r) => {
          if (r.ok) {
            setActionStatus(r.message);
            setSelected(null);
            props.onDropped(name);
          } else {
            setActionError(r.error || 'drop failed');
          }
        },
        (e) => setActionError(errorMessage(e)),
      );
    });
  };

  const saveCell = async (edit: CellEditState) => {
    const id = shown?.ids[edit.row];
    const doc = docs[edit.row];
    if (!id || !isDoc(doc)) return;
    const present = Object.prototype.hasOwnProperty.call(doc, edit.field);
    setCellEdit({ ...edit, saving: true, problem: null });
    try {
      const r = await invoke('documents.editCell', {
        connection, collection, id: id.json, field: edit.field, text: edit.text, present, old: present ? doc[edit.field] : undefined,
      });
      if ('unchanged' in r) {
        setCellEdit(null);
      } else if ('problem' in r) {
        setCellEdit({ ...edit, saving: false, problem: r.problem });
      } else if (r.ok) {
        setCellEdit(null);
        setActionStatus(r.message);
        reload();
      } else {
        setCellEdit({ ...edit, saving: false, problem: r.error || 'The server refused the change.' });
      }
    } catch (e) {
      setCellEdit({ ...edit, saving: false, problem: errorMessage(e) });
    }
  };

  const saveDocument = async () => {
    if (!docEdit || !selectedId) return;
    const edit = docEdit;
    setDocEdit({ ...edit, saving: true, problem: null });
    try {
      const r = await invoke('documents.replace', { connection, collection, id: selectedId.json, text: edit.text });
      if ('problem' in r) setDocEdit({ ...edit, saving: false, problem: r.problem });
      else if (r.ok) {
        setDocEdit(null);
        setActionStatus(r.message);
        reload();
      } else setDocEdit({ ...edit, saving: false, problem: r.error || 'The server refused the change.' });
    } catch (e) {
      setDocEdit({ ...edit, saving: false, problem: errorMessage(e) });
    }
  };

  const situation = useSession().situation;
  const collectionActions = collectionMenu(
    collectionActionDefs({
      browse: () => props.onChoose(collection),
      query: () => {
        setMode('builder');
        if (conditions.length === 0) setConditions([emptyCondition()]);
        setTimeout(() => firstField.current?.focus(), 0);
      },
      refresh: () => {
        reload();
        props.onReloadNames();
      },
      count: () => void count(),
      analyze: () => void analyze(),
      createIndex: props.onCreateIndex,
      exportIt: () => props.onExport(collection),
      importInto: () => props.onImport(collection),
      copyName: () => void copyText(collection).catch(() => undefined),
      drop: askDrop,
    }),
    collection,
    situation,
  );

  const documentActions = documentActionDefs(
    {
      inspect: (t) => select(t.row),
      edit: (t) => t.id && props.onEdit(t.id.text),
      copyId: (t) => t.id && void copyText(t.id.text).catch(() => undefined),
      copyJson: (t) => void copyText(jsonOf(docs[t.row], 2)).catch(() => undefined),
      remove: (t) => askDelete(t.row),
    },
    access.production,
  );
  const openDocumentMenu = (row: number, at: MenuPosition) => {
    const target: DocumentTarget = { row, id: shown?.ids[row] ?? null };
    setDocMenu({ label: DOCUMENT_MENU_LABEL, at, actions: evaluateActions(documentActions, target, situation) as EvaluatedAction<unknown>[], target, hints: true });
  };
  /** Right-click, the Context Menu key or Shift+F10 on a document's label. */
  const labelMenuEvents = (row: number) => ({
    onContextMenu: (e: MouseEvent<HTMLElement>) => {
      e.preventDefault();
      // A context menu raised from the keyboard carries no pointer position.
      if (e.clientX === 0 && e.clientY === 0) openDocumentMenu(row, below(e.currentTarget));
      else openDocumentMenu(row, { x: e.clientX, y: e.clientY });
    },
    onKeyDown: (e: KeyboardEvent<HTMLElement>) => {
      if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) {
        e.preventDefault();
        openDocumentMenu(row, below(e.currentTarget));
      }
    },
  });

  const options = props.names.includes(collection) || !collection ? props.names : [collection, ...props.names];

  return (
    <div className="documents-workspace">
      <div className="documents-row">
        <label className="documents-inline">
          <span>Browse collection</span>
          <select id="documents-collection" value={collection} onChange={(e) => props.onChoose(e.currentTarget.value)}>
            <option value="">Choose a collection…</option>
            {options.map((n) => (
              <option key={n} value={n}>{n}</option>
            ))}
          </select>
        </label>
        <MenuButton
          label="Collection actions"
          menuLabel={`Actions for ${collection || 'collections'}`}
          actions={collectionActions as EvaluatedAction<unknown>[]}
          target={{ collection }}
          hints
        />
        <ConnectionBadges of={access} className="documents-badges" />
      </div>

      <div className="documents-filter" role="group" aria-label="Filter">
        <span className="documents-glyph" aria-hidden="true">{'{ }'}</span>
        <div className="documents-filter-body">
          {mode === 'json' ? (
            <label className="documents-raw">
              <span className="visually-hidden">Filter (raw DocumentFilter JSON)</span>
              <textarea
                rows={3}
                aria-label="Filter (raw DocumentFilter JSON)"
                title="A raw DocumentFilter, evaluated by the server as this query's Match stage"
                placeholder={RAW_FILTER_PLACEHOLDER}
                spellCheck={false}
                value={rawText}
                onChange={(e) => setRawText(e.currentTarget.value)}
              />
            </label>
          ) : conditions.length === 0 ? (
            <span className="muted">No conditions</span>
          ) : (
            conditions.map((c, i) => (
              <div className="documents-condition" key={i}>
                <input
                  ref={i === 0 ? firstField : undefined}
                  placeholder="field"
                  aria-label={`Condition ${i + 1} field`}
                  value={c.field}
                  onChange={(e) => {
                    const v = e.currentTarget.value;
                    setConditions((cs) => cs.map((x, j) => (j === i ? { ...x, field: v } : x)));
                  }}
                />
                <select
                  aria-label={`Condition ${i + 1} operator`}
                  value={c.op}
                  onChange={(e) => {
                    const v = e.currentTarget.value as DocumentOp;
                    setConditions((cs) => cs.map((x, j) => (j === i ? { ...x, op: v } : x)));
                  }}
                >
                  {OPERATORS.map((o) => (
                    <option key={o.op} value={o.op}>{o.label}</option>
                  ))}
                </select>
                <input
                  placeholder="value"
                  aria-label={`Condition ${i + 1} value`}
                  value={c.value}
                  onChange={(e) => {
                    const v = e.currentTarget.value;
                    setConditions((cs) => cs.map((x, j) => (j === i ? { ...x, value: v } : x)));
                  }}
                />
                <button type="button" aria-label={`Remove condition ${i + 1}`} onClick={() => setConditions((cs) => cs.filter((_, j) => j !== i))}>
                  ✕
                </button>
                {problems[i] && <span className="documents-problem">{problems[i]}</span>}
              </div>
            ))
          )}
          {mode === 'builder' && (
            <button type="button" className="documents-add-condition" onClick={() => setConditions((cs) => [...cs, emptyCondition()])}>
              Add condition
            </button>
          )}
        </div>
        <div className="documents-filter-actions">
          <span className="documents-switch" role="group" aria-label="Filter mode">
            <button type="button" aria-pressed={mode === 'builder'} title="Name a field, an operator and a value" onClick={() => setMode('builder')}>
              Builder
            </button>
            <button type="button" aria-pressed={mode === 'json'} title="Write the DocumentFilter directly" onClick={() => setMode('json')}>
              Raw JSON
            </button>
          </span>
          <button type="button" className="primary" disabled={builderBlocked} onClick={() => void applyFilter()}>
            Apply filter
          </button>
          <button type="button" onClick={reset}>Reset</button>
          <button type="button" aria-expanded={optionsOpen} onClick={() => setOptionsOpen((o) => !o)}>
            {optionsSet ? 'Options (set)' : 'Options'}
          </button>
          {mode === 'builder' && <span className="muted documents-note">All conditions must match (AND).</span>}
        </div>
      </div>
      {mode === 'json' && rawError && <p className="documents-problem" role="alert">{rawError}</p>}

      {optionsOpen && (
        <div className="documents-options" role="group" aria-label="Query options">
          <label className="documents-inline">
            <span>Project</span>
            <input
              placeholder="fields, comma separated"
              title="Top-level field names only — the server refuses a nested path."
              value={projection}
              onChange={(e) => optionEdit(setProjection)(e.currentTarget.value)}
            />
          </label>
          <select aria-label="Projection mode" value={projectionMode} onChange={(e) => optionEdit(setProjectionMode)(e.currentTarget.value as 'include' | 'exclude')}>
            <option value="include">Keep</option>
            <option value="exclude">Drop</option>
          </select>
          <label className="documents-inline">
            <span>Sort by field</span>
            <input placeholder="(unsorted)" value={sort} onChange={(e) => optionEdit(setSort)(e.currentTarget.value)} />
          </label>
          <label className="documents-inline">
            <input type="checkbox" checked={descending} onChange={(e) => optionEdit(setDescending)(e.currentTarget.checked)} />
            <span>Descending</span>
          </label>
          <label className="documents-inline">
            <span>Limit</span>
            <input
              className="documents-number"
              placeholder="all"
              title="A ceiling on the documents this query may yield, applied by the server."
              value={limit}
              onChange={(e) => optionEdit(setLimit)(e.currentTarget.value)}
            />
          </label>
          <label className="documents-inline">
            <span>Skip</span>
            <input
              className="documents-number"
              placeholder="0"
              title="Documents dropped before the first page, applied by the server."
              value={skip}
              onChange={(e) => optionEdit(setSkip)(e.currentTarget.value)}
            />
          </label>
        </div>
      )}

      <div className="documents-viewbar" role="toolbar" aria-label="Document view">
        {(
          [
            ['list', 'List', 'One card per document'],
            ['table', 'Table', 'The fields this page of documents carries, as columns'],
            ['json', 'JSON', 'The page exactly as the server returned it'],
          ] as const
        ).map(([id, label, title]) => (
          <button key={id} type="button" aria-pressed={view === id} title={title} onClick={() => setView(id)}>
            {label}
          </button>
        ))}
        <button type="button" disabled={loading && !!shown} onClick={() => { reload(); props.onReloadNames(); }}>
          {loading && shown ? 'Refreshing…' : 'Refresh'}
        </button>
      </div>

      {actionError && <p className="documents-alert" role="alert">{actionError}</p>}
      {actionStatus && <p className="documents-action-status" role="status" aria-label="Collection action status">{actionStatus}</p>}

      {!props.engineOn ? (
        <div className="data-state data-empty"><p className="data-empty-title">The document engine is switched off on this server.</p></div>
      ) : !access.canRead ? (
        <div className="data-state data-empty"><p className="data-empty-title">Your role may not read documents on this server.</p></div>
      ) : !collection ? (
        <div className="data-state data-empty"><p className="data-empty-title">Choose a collection to browse.</p></div>
      ) : (
        <DataState
          loading={loading && !shown}
          error={loadError}
          onRetry={reload}
          label="documents"
          empty={!!shown && docs.length === 0}
          emptyTitle="No documents match"
          emptyHint={`Nothing in ${collection} matches ${shown?.description ?? 'every document'}.`}
        >
          <div className="documents-main">
            <div className="documents-area" aria-label="Documents">
              {view === 'json' ? (
                <JsonViewer value={docs} label="Page as JSON" />
              ) : view === 'list' ? (
                <ul className="documents-cards">
                  {docs.map((d, i) => (
                    <li key={i} className={selected === i ? 'current' : undefined}>
                      <span className="documents-card-head">
                        <button type="button" className="link documents-label" onClick={() => select(i)} {...labelMenuEvents(i)}>
                          {labelAt(i)}
                        </button>
                        <button
                          type="button"
                          className="documents-more"
                          aria-haspopup="menu"
                          aria-label={`Actions for ${labelAt(i)}`}
                          title="Actions for this document"
                          onClick={(e) => openDocumentMenu(i, below(e.currentTarget))}
                        >
                          ⋯
                        </button>
                      </span>
                      <span className="documents-preview">{cardPreview(d)}</span>
                    </li>
                  ))}
                </ul>
              ) : (
                <DocumentTable
                  docs={docs}
                  ids={shown?.ids ?? []}
                  labelAt={labelAt}
                  selected={selected}
                  onSelect={select}
                  writable={access.canWrite}
                  edit={cellEdit}
                  onEdit={setCellEdit}
                  onSave={(e) => void saveCell(e)}
                  labelEvents={labelMenuEvents}
                />
              )}
            </div>
            <aside className="documents-inspector" aria-label="Inspector">
              {selectedDoc === null ? (
                <p className="muted">Select a document to inspect it.</p>
              ) : (
                <>
                  <h3>{selectedId?.text ?? 'document'}</h3>
                  <p className="muted">{fieldCount(selectedDoc)}</p>
                  {docEdit ? (
                    <div className="documents-doc-edit">
                      <textarea
                        rows={14}
                        aria-label="Document JSON"
                        spellCheck={false}
                        value={docEdit.text}
                        disabled={docEdit.saving}
                        onChange={(e) => setDocEdit({ ...docEdit, text: e.currentTarget.value })}
                        onKeyDown={(e: KeyboardEvent<HTMLTextAreaElement>) => {
                          if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
                            e.preventDefault();
                            void saveDocument();
                          } else if (e.key === 'Escape') {
                            e.preventDefault();
                            setDocEdit(null);
                          }
                        }}
                      />
                      <p className="muted documents-note">
                        Saving replaces the whole document with what is here: a field you remove is removed. Ctrl+Enter saves, Escape cancels.
                      </p>
                      {docEdit.problem && <p className="documents-problem" role="alert">{docEdit.problem}</p>}
                      <div className="documents-buttons">
                        <button type="button" className="primary" disabled={docEdit.saving} onClick={() => void saveDocument()}>
                          {docEdit.saving ? 'Saving…' : 'Save changes'}
                        </button>
                        <button type="button" onClick={() => setDocEdit(null)}>Cancel</button>
                      </div>
                    </div>
                  ) : (
                    <JsonViewer value={selectedDoc} label="Selected document" />
                  )}
                  <div className="documents-buttons">
                    <button
                      type="button"
                      disabled={!access.canWrite || !selectedId || !!docEdit}
                      title={writeReason ?? (selectedId ? 'Edit the whole document' : 'This document carries no id, so it cannot be addressed for an update.')}
                      onClick={() => selected !== null && setDocEdit({ row: selected, text: editText(selectedDoc), problem: null, saving: false })}
                    >
                      Edit document
                    </button>
                    <button type="button" onClick={() => void copyText(jsonOf(selectedDoc, 2))}>Copy JSON</button>
                    <button
                      type="button"
                      className="danger"
                      disabled={!access.canWrite || !selectedId}
                      title={writeReason ?? (selectedId ? 'Delete this document' : 'This document carries no id, so it cannot be addressed for deletion.')}
                      onClick={() => selected !== null && askDelete(selected)}
                    >
                      Delete document
                    </button>
                  </div>
                </>
              )}
            </aside>
          </div>
        </DataState>
      )}

      {shown && (docs.length > 0 || page > 0) && (
        <Pager
          page={page + 1}
          pageSize={pageSize}
          pageSizeOptions={PAGE_SIZES}
          total={total}
          rowsOnPage={docs.length}
          hasNext={shown.hasNext}
          label="Document pages"
          onPage={(p) => {
            setPage(Math.max(0, p - 1));
            setSelected(null);
          }}
          onPageSize={(s) => {
            setPageSize(s);
            setPage(0);
            setSelected(null);
          }}
        />
      )}
      {docMenu ? <ActionMenu state={docMenu} onClose={closeDocMenu} /> : null}
    </div>
  );
});

/** Where a menu opened from a control (not the pointer) appears: under it. */
function below(el: Element): MenuPosition {
  const r = el.getBoundingClientRect();
  return { x: r.left + 8, y: r.bottom, flipY: r.top };
}

function DocumentTable(props: {
  docs: unknown[];
  ids: (DocumentIdText | null)[];
  labelAt: (i: number) => string;
  selected: number | null;
  onSelect: (i: number) => void;
  writable: boolean;
  edit: CellEditState | null;
  onEdit: (e: CellEditState | null) => void;
  onSave: (e: CellEditState) => void;
  labelEvents: (row: number) => Pick<HTMLAttributes<HTMLElement>, 'onContextMenu' | 'onKeyDown'>;
}) {
  const columns = useMemo(() => tableColumns(props.docs), [props.docs]);
  const rest = columns.filter((c) => c !== '_id');
  return (
    <table className="plain-table documents-table" aria-label="Documents table">
      <thead>
        <tr>
          <th scope="col">{columns[0] === '_id' ? '_id' : 'document'}</th>
          {rest.map((c) => (
            <th key={c} scope="col">{c}</th>
          ))}
        </tr>
      </thead>
      <tbody>
        {props.docs.map((d, i) => {
          const doc = isDoc(d) ? d : {};
          const id = props.ids[i];
          return (
            <tr key={i} className={props.selected === i ? 'current' : undefined}>
              <td>
                <button type="button" className="link documents-label" onClick={() => props.onSelect(i)} {...props.labelEvents(i)}>
                  {props.labelAt(i)}
                </button>
              </td>
              {rest.map((c) => {
                const present = Object.prototype.hasOwnProperty.call(doc, c);
                const text = present ? cellText(doc[c]) : '';
                const dotted = c.includes('.');
                const editable = props.writable && !!id && !dotted;
                const title = dotted
                  ? 'This key holds a ".", which an update reads as a nested path — edit the whole document instead.'
                  : !id
                    ? 'This document carries no id, so it cannot be addressed for an update.'
                    : editable
                      ? 'Double-click to edit'
                      : undefined;
                const editing = props.edit && props.edit.row === i && props.edit.field === c ? props.edit : null;
                if (editing) {
                  return (
                    <td key={c} className="documents-cell-editing">
                      <input
                        autoFocus
                        aria-label={`Edit ${c}`}
                        value={editing.text}
                        disabled={editing.saving}
                        title={editing.problem ?? undefined}
                        onChange={(e) => {
                          delete e.currentTarget.dataset.done;
                          props.onEdit({ ...editing, text: e.currentTarget.value, problem: null });
                        }}
                        onKeyDown={(e) => {
                          // Marked so the blur that follows (the input goes away) neither saves twice nor saves a cancel.
                          if (e.key === 'Enter') {
                            e.preventDefault();
                            e.currentTarget.dataset.done = '1';
                            props.onSave(editing);
                          } else if (e.key === 'Escape') {
                            e.preventDefault();
                            e.stopPropagation();
                            e.currentTarget.dataset.done = '1';
                            props.onEdit(null);
                          }
                        }}
                        onBlur={(e) => {
                          if (!editing.saving && !e.currentTarget.dataset.done) props.onSave(editing);
                        }}
                      />
                      {editing.problem && <span className="documents-problem" role="alert">{editing.problem}</span>}
                    </td>
                  );
                }
                return (
                  <td
                    key={c}
                    className={present ? undefined : 'documents-absent'}
                    title={title}
                    onDoubleClick={() => editable && props.onEdit({ row: i, field: c, text, problem: null, saving: false })}
                  >
                    {present ? text : '—'}
                  </td>
                );
              })}
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
