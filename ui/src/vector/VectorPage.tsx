// The Vectors page: collections as tabs, similarity search, browse with
// paging, the record inspector, upsert and delete, create and drop, and a
// collection exported to a file and imported back. What typed text becomes
// (vectors, top-K, filters, page sizes), number and score texts, who may
// write and what a step asks first all come from the core; this file orders
// the requests and keeps only the newest answer of each kind.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import { ActionMenu, MenuButton, type MenuState } from '../components/ActionMenus';
import { evaluateActions, evaluateAvailability, availabilityBadge, availabilityText, type ActionDef, type EvaluatedAction } from '../components/availability';
import { ConfirmAction, type PendingAction } from '../components/ConfirmAction';
import { ConnectionBadges } from '../components/ConnectionBadges';
import { copyText, errorMessage } from '../components/clipboard';
import { DataState } from '../components/DataState';
import { formatNumber } from '../components/formats';
import { ImportErrors } from '../components/ImportErrors';
import { JsonViewer } from '../components/JsonViewer';
import { LatestRequests } from '../components/latest';
import { useNotifications } from '../components/notifications';
import { Pager } from '../components/Pager';
import { Field, Spinner, Toolbar } from '../components/pieces';
import { ResultView } from '../components/ResultView';
import type { QueryResult } from '../components/resultRules';
import { useOpenRequest } from '../components/explorerRequests';
import { raiseSignal } from '../components/screenRequests';
import { BottomViewer, SubTabs } from '../components/SubTabs';
import { useSession, type PageProps } from '../components/studio';
import { invoke } from '../platform/channel';
import type { FileRef, VectorAccess, VectorDescription, VectorRecord, VectorStep, VectorTransferProgress } from '../platform/commands';
import { chooseOpenFile, chooseSaveTarget, deliverDownload } from '../platform/files';
import {
  CREATE_IF_MISSING_TITLE, FILTER_EXAMPLE, FILTER_HINT, FILTER_TITLE, FIXED_AT_CREATION, IMPORT_TITLE, INDEX_SOON, METRICS, PAGE_SIZES,
  QUANTIZATIONS, RECORD_COLLAPSED, RECORD_EXPANDED, TEXT_SEARCH_SOON, UPSERT_TITLE, freshView, nextCurrent, statusItems, valuesLine, waitText,
  withOpened, type CollectionView, type SearchOutcome, type Section,
} from './vectorRules';
import './vector.css';

type Editor = 'none' | 'create' | 'upsert' | 'io';
type Inspector = 'record' | 'messages';

interface Described {
  collection: string;
  loading: boolean;
  error: string | null;
  description: VectorDescription | null;
}

interface Browsed {
  collection: string;
  page: number;
  pageSize: number;
  loading: boolean;
  error: string | null;
  records: VectorRecord[];
  total: number | null;
  truncated: boolean;
}

interface ImportOutcome {
  imported: number;
  failed: number;
  errors: { item: number | string; error: string }[];
  created: string | null;
}

interface Transfer {
  label: string;
  job: string;
  done: number;
  total: number;
}

const NO_ACCESS: VectorAccess = { canRead: true, canWrite: false, production: false, reason: null, readTitle: null, readHint: null };
type FileChoice = FileRef;

export function VectorPage(props: PageProps) {
  const session = useSession();
  // Another connection starts a fresh page: nothing read from the last one shows.
  return <VectorWorkspace key={session.connection.id} {...props} />;
}

function VectorWorkspace({ param }: PageProps) {
  const session = useSession();
  const notes = useNotifications();
  const connection = session.connection;
  const conn = connection.id;
  const engineOn = session.isEnabled('vector');

  const [access, setAccess] = useState<VectorAccess>({ ...NO_ACCESS, production: connection.production });
  useEffect(() => {
    let live = true;
    invoke('vector.access', { connection: conn, vectorEnabled: engineOn }).then(
      (a) => live && setAccess(a),
      () => live && setAccess({ ...NO_ACCESS, production: connection.production, reason: 'not connected' }),
    );
    return () => {
      live = false;
    };
  }, [conn, engineOn, connection.production, connection.readOnly.readOnly, connection.permissions]);
  const writable = access.canWrite;
  const writeReason = writable ? null : access.reason;

  const latest = useRef(new LatestRequests());

  // ---- names, open tabs, per-collection views
  const [names, setNames] = useState<string[] | null>(null);
  const [namesLoading, setNamesLoading] = useState(false);
  const [namesError, setNamesError] = useState<string | null>(null);
  const [open, setOpen] = useState<string[]>([]);
  const [current, setCurrent] = useState<string | null>(null);
  const [views, setViews] = useState<Record<string, CollectionView>>({});
  const viewsRef = useRef(views);
  viewsRef.current = views;

  const view: CollectionView | null = current ? views[current] ?? freshView() : null;
  const patchView = useCallback((name: string, patch: Partial<CollectionView>, onlyIfOpen = false) => {
    setViews((all) => {
      if (onlyIfOpen && !all[name]) return all;
      return { ...all, [name]: { ...(all[name] ?? freshView()), ...patch } };
    });
  }, []);

  // ---- page state
  const [described, setDescribed] = useState<Described | null>(null);
  const [browsed, setBrowsed] = useState<Browsed | null>(null);
  const [editor, setEditor] = useState<Editor>('none');
  const [inspector, setInspector] = useState<Inspector>('record');
  const [fetchId, setFetchId] = useState('');
  const [fetched, setFetched] = useState<{ collection: string; record: VectorRecord } | null>(null);
  const [missing, setMissing] = useState<{ collection: string; id: string } | null>(null);
  const [fetching, setFetching] = useState(false);
  const [newName, setNewName] = useState('');
  const [newDim, setNewDim] = useState('3');
  const [newMetric, setNewMetric] = useState<string>('cosine');
  const [newQuant, setNewQuant] = useState<string>('none');
  const [upId, setUpId] = useState('');
  const [upVector, setUpVector] = useState('');
  const [upMeta, setUpMeta] = useState('');
  const [createIfMissing, setCreateIfMissing] = useState(false);
  const [busyCount, setBusyCount] = useState(0);
  const busy = busyCount > 0;
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const [importOutcome, setImportOutcome] = useState<ImportOutcome | null>(null);
  const [lastReply, setLastReply] = useState<{ label: string; reply: QueryResult } | null>(null);
  const [pending, setPending] = useState<PendingAction | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [transfer, setTransfer] = useState<Transfer | null>(null);
  const [expanded, setExpanded] = useState(false);
  const queryRef = useRef<HTMLTextAreaElement>(null);
  const upIdRef = useRef<HTMLInputElement>(null);

  const begin = () => setBusyCount((n) => n + 1);
  const end = () => setBusyCount((n) => Math.max(0, n - 1));
  const clearMessages = () => {
    setError(null);
    setNote(null);
    setInfo(null);
    setImportOutcome(null);
  };
  const fail = (message: string) => {
    setError(message);
    setInspector('messages');
  };

  const description = described && described.collection === current ? described.description : null;
  const dimension = description?.dimension ?? null;
  const metric = description?.metric ?? null;
  const scale = description?.scale ?? 'Higher is closer. The collection\'s metric decides the scale.';

  // ---- loading names, descriptions and pages

  const loadNames = useCallback(async () => {
    const ticket = latest.current.begin('names');
    setNamesLoading(true);
    try {
      const answer = await invoke('tree.objectNames', { connection: conn, model: 'vector' });
      if (!latest.current.isLatest('names', ticket)) return;
      const list = answer.names;
      setNames(list);
      setNamesError(null);
    } catch (e) {
      if (latest.current.isLatest('names', ticket)) setNamesError(errorMessage(e));
    } finally {
      if (latest.current.isLatest('names', ticket)) setNamesLoading(false);
    }
  }, [conn]);

  const describe = useCallback(async (name: string) => {
    const ticket = latest.current.begin('describe');
    setDescribed((d) => ({ collection: name, loading: true, error: null, description: d && d.collection === name ? d.description : null }));
    try {
      const answer = await invoke('vector.describe', { connection: conn, collection: name });
      if (!latest.current.isLatest('describe', ticket)) return;
      if (!answer.ok) setDescribed({ collection: name, loading: false, error: answer.error ?? 'request failed', description: null });
      else if (!answer.description) setDescribed({ collection: name, loading: false, error: 'The server did not describe this collection.', description: null });
      else setDescribed({ collection: name, loading: false, error: null, description: answer.description });
    } catch (e) {
      if (latest.current.isLatest('describe', ticket)) setDescribed({ collection: name, loading: false, error: errorMessage(e), description: null });
    }
  }, [conn]);

  const browse = useCallback(async (name: string, page: number, pageSize: number) => {
    const ticket = latest.current.begin('browse');
    setBrowsed((b) => ({
      collection: name, page, pageSize, loading: true, error: null,
      records: b && b.collection === name ? b.records : [], total: b && b.collection === name ? b.total : null, truncated: false,
    }));
    try {
      const answer = await invoke('vector.browse', { connection: conn, collection: name, page, pageSize });
      if (!latest.current.isLatest('browse', ticket)) return;
      setBrowsed({
        collection: name, page: answer.page, pageSize: answer.pageSize, loading: false, error: answer.ok ? null : answer.error ?? 'request failed',
        records: answer.records, total: answer.total, truncated: answer.truncated,
      });
    } catch (e) {
      if (latest.current.isLatest('browse', ticket)) {
        setBrowsed({ collection: name, page, pageSize, loading: false, error: errorMessage(e), records: [], total: null, truncated: false });
      }
    }
  }, [conn]);

  useEffect(() => {
    if (engineOn && access.canRead) void loadNames();
  }, [loadNames, engineOn, access.canRead]);

  const page = view?.page ?? 1;
  const pageSize = view?.pageSize ?? 50;
  useEffect(() => {
    if (!current || !engineOn) return;
    void describe(current);
  }, [current, describe, engineOn]);
  useEffect(() => {
    if (!current || !engineOn) return;
    void browse(current, page, pageSize);
  }, [current, page, pageSize, browse, engineOn]);

  const reloadCurrent = () => {
    if (!current) return;
    void describe(current);
    void browse(current, page, pageSize);
  };

  // ---- opening and closing collections

  const select = useCallback((name: string | null) => {
    if (name === null) {
      setCurrent(null);
      return;
    }
    setOpen((o) => withOpened(o, name));
    setViews((all) => (all[name] ? all : { ...all, [name]: freshView() }));
    setCurrent(name);
    setMissing(null);
  }, []);

  const closeTab = (name: string) => {
    // A search still running for it must not bring its state back.
    latest.current.begin(`search:${name}`);
    setCurrent((c) => nextCurrent(open, name, c));
    setOpen((o) => o.filter((n) => n !== name));
    setViews((all) => {
      const rest = { ...all };
      delete rest[name];
      return rest;
    });
  };

  // Open-object requests (the explorer's "Browse") and the route's parameter.
  useOpenRequest('vector', conn, select);
  useEffect(() => {
    if (param) select(param);
  }, [param, select]);

  // ---- the search row

  const [form, setForm] = useState<{ vectorError: string | null; filterError: string | null; topK: number; ready: boolean }>({
    vectorError: null, filterError: null, topK: 10, ready: false,
  });
  const query = view?.query ?? '';
  const filter = view?.filter ?? '';
  const topKText = view?.topK ?? '10';
  useEffect(() => {
    const ticket = latest.current.begin('form');
    invoke('vector.searchForm', { query, filter, topK: topKText, dimension }).then(
      (f) => latest.current.isLatest('form', ticket) && setForm(f),
      () => undefined,
    );
  }, [query, filter, topKText, dimension]);

  const search = async () => {
    if (!current || !form.ready) return;
    const name = current;
    const key = `search:${name}`;
    const ticket = latest.current.begin(key);
    const v = views[name] ?? freshView();
    const t0 = performance.now();
    patchView(name, { searching: true, searchError: null });
    try {
      const answer = await invoke('vector.search', {
        connection: conn, collection: name, query: v.query, topK: v.topK, filter: v.filter, dimension, metric,
      });
      if (!latest.current.isLatest(key, ticket)) return;
      const elapsedMs = performance.now() - t0;
      if ('inputError' in answer) {
        patchView(name, { searching: false, searchError: answer.inputError, outcome: null }, true);
      } else if (!answer.ok) {
        patchView(name, { searching: false, searchError: answer.error ?? 'search failed', outcome: null }, true);
      } else {
        const outcome: SearchOutcome = {
          hits: answer.hits, report: answer.report, requestedTopK: answer.requestedTopK, elapsedMs, metric: answer.metric, scale: answer.scale,
        };
        patchView(name, { searching: false, outcome }, true);
      }
    } catch (e) {
      if (latest.current.isLatest(key, ticket)) patchView(name, { searching: false, searchError: errorMessage(e), outcome: null }, true);
    }
  };

  // ---- records

  const selectRecord = async (id: string) => {
    if (!current) return;
    const name = current;
    patchView(name, { selected: id });
    setInspector('record');
    setMissing(null);
    setExpanded(false);
    const onPage = browsed && browsed.collection === name && browsed.records.some((r) => r.id === id);
    if (onPage) return;
    const ticket = latest.current.begin('fetch');
    setFetching(true);
    try {
      const answer = await invoke('vector.get', { connection: conn, collection: name, id });
      if (!latest.current.isLatest('fetch', ticket)) return;
      if (!answer.ok) {
        fail(answer.error ?? 'request failed');
      } else if (!answer.record) {
        setMissing({ collection: name, id });
      } else {
        setFetched({ collection: name, record: answer.record });
      }
    } catch (e) {
      if (latest.current.isLatest('fetch', ticket)) fail(errorMessage(e));
    } finally {
      if (latest.current.isLatest('fetch', ticket)) setFetching(false);
    }
  };

  const selectedId = view?.selected ?? null;
  const selectedRecord: VectorRecord | null = useMemo(() => {
    if (!current || !selectedId) return null;
    const onPage = browsed && browsed.collection === current ? browsed.records.find((r) => r.id === selectedId) : undefined;
    if (onPage) return onPage;
    if (fetched && fetched.collection === current && fetched.record.id === selectedId) return fetched.record;
    return null;
  }, [current, selectedId, browsed, fetched]);
  const selectedHit = view?.outcome?.hits.find((h) => h.id === selectedId) ?? null;

  // ---- confirmations

  const confirmThen = async (step: VectorStep, collection: string, id: string | undefined, run: () => void, count?: number) => {
    begin();
    try {
      const c = await invoke('vector.confirmation', { connection: conn, step, collection, ...(id !== undefined ? { id } : {}), ...(count !== undefined ? { count } : {}) });
      if (!c.asked) return run();
      setPending({ title: c.title, summary: c.summary, typed: c.typed, phrase: c.phrase, run });
    } catch (e) {
      fail(errorMessage(e));
    } finally {
      end();
    }
  };

  // ---- writes

  const createCollection = async () => {
    clearMessages();
    begin();
    const name = newName.trim();
    try {
      const answer = await invoke('vector.create', { connection: conn, collection: name, dimension: newDim, metric: newMetric, quantization: newQuant });
      if ('inputError' in answer) return fail(answer.inputError);
      setLastReply({ label: 'Create collection', reply: answer.reply as QueryResult });
      setInspector('messages');
      void loadNames();
      // Only a collection the server made is opened; a refusal stays in Messages.
      if (answer.ok) {
        setInfo(`Collection '${answer.collection}' was created.`);
        select(answer.collection);
        raiseSignal('dataChanged', { connection: conn, model: 'vector' });
      } else {
        setError(answer.error ?? 'request failed');
      }
    } catch (e) {
      fail(errorMessage(e));
    } finally {
      end();
    }
  };

  const sendUpsert = async (name: string) => {
    begin();
    try {
      const answer = await invoke('vector.upsert', { connection: conn, collection: name, id: upId, vector: upVector, metadata: upMeta, dimension });
      if ('inputError' in answer) return fail(answer.inputError);
      setLastReply({ label: 'Upsert', reply: answer.reply as QueryResult });
      if (!answer.ok) setError(answer.error ?? 'request failed');
      setInspector('messages');
      if (name === current) reloadCurrent();
    } catch (e) {
      fail(errorMessage(e));
    } finally {
      end();
    }
  };

  const upsert = () => {
    if (!current) return;
    clearMessages();
    const name = current;
    void confirmThen('overwrite-record', name, upId, () => void sendUpsert(name));
  };

  const deleteRecord = (id: string) => {
    if (!current) return;
    const name = current;
    void confirmThen('delete-record', name, id, () => {
      void (async () => {
        clearMessages();
        begin();
        try {
          const answer = await invoke('vector.delete', { connection: conn, collection: name, id });
          if (!answer.ok) return fail(answer.error ?? 'delete failed');
          setNote(`Deleted “${id}”.`);
          setInspector('messages');
          patchView(name, { selected: null }, true);
          if (name === current) reloadCurrent();
        } catch (e) {
          fail(errorMessage(e));
        } finally {
          end();
        }
      })();
    });
  };

  const dropCollection = (name: string) => {
    void confirmThen('drop-collection', name, undefined, () => {
      void (async () => {
        clearMessages();
        begin();
        try {
          const answer = await invoke('vector.drop', { connection: conn, collection: name });
          if (!answer.ok) return fail(answer.error ?? 'drop failed');
          setNote(`Dropped “${name}”.`);
          setInspector('messages');
          closeTab(name);
          void loadNames();
          raiseSignal('dataChanged', { connection: conn, model: 'vector' });
        } catch (e) {
          fail(errorMessage(e));
        } finally {
          end();
        }
      })();
    });
  };

  // ---- export and import, as jobs the core runs

  const follow = async (job: string, label: string): Promise<VectorTransferProgress> => {
    setTransfer({ label, job, done: 0, total: 0 });
    try {
      for (;;) {
        const p = await invoke('vector.progress', { job });
        if (p.state !== 'running') return p;
        setTransfer({ label, job, done: p.progress.done ?? 0, total: p.progress.total ?? 0 });
        await new Promise((r) => setTimeout(r, 250));
      }
    } finally {
      setTransfer(null);
    }
  };

  const exportCollection = async (name: string) => {
    clearMessages();
    begin();
    try {
      const fileName = await invoke('vector.exportName', { collection: name });
      const target = await chooseSaveTarget(fileName);
      if (!target) return;
      const { job } = await invoke('vector.exportStart', { connection: conn, collection: name, target });
      const p = await follow(job, `Exporting ${name}`);
      const result = p.result;
      if (p.state !== 'done' || !result || !('ok' in result) || !result.ok) {
        const why = p.error ?? (result && 'error' in result && result.error ? result.error : 'export failed');
        fail(why);
        notes.ioOutcome('Vector export', name, false, why);
        return;
      }
      deliverDownload(result.file);
      setInfo(result.message);
      setInspector('messages');
      // A file the server cut short is no whole copy: say so rather than report success.
      if (result.truncated) notes.notify('info', `Vector export: ${name}`, result.message);
      else notes.ioOutcome('Vector export', name, true, result.message);
    } catch (e) {
      fail(errorMessage(e));
      notes.ioOutcome('Vector export', name, false, errorMessage(e));
    } finally {
      end();
    }
  };

  const importFailed = (message: string) => {
    fail(message);
    notes.notify('error', 'Vector import failed', message);
  };

  const importFile = async () => {
    clearMessages();
    const target = (current ?? newName).trim();
    if (!target) return importFailed('Name the collection to import into: open one, or type a name in the New collection editor.');
    let file;
    try {
      file = await chooseOpenFile('.json,application/json');
    } catch (e) {
      return importFailed(errorMessage(e));
    }
    if (!file) return;
    const ref: FileChoice = 'path' in file ? { path: file.path } : { fileId: file.fileId };
    begin();
    try {
      const check = await invoke('vector.importCheck', { file: ref });
      if ('fileError' in check) return importFailed(check.fileError);
      void confirmThen('import', target, undefined, () => void sendImport(target, ref), check.count);
    } catch (e) {
      importFailed(errorMessage(e));
    } finally {
      end();
    }
  };

  const sendImport = async (target: string, file: FileChoice) => {
    begin();
    try {
      const started = await invoke('vector.importStart', {
        connection: conn, collection: target, file, create: createIfMissing, editor: { dimension: newDim, metric: newMetric, quantization: newQuant },
      });
      if ('inputError' in started) return importFailed(started.inputError);
      const p = await follow(started.job, `Importing into ${target}`);
      const result = p.result;
      if (p.state !== 'done' || !result) return importFailed(p.error ?? 'import failed');
      if ('fileError' in result) return importFailed(result.fileError);
      if (!('imported' in result)) return importFailed('import failed');
      if (result.error) setError(result.error);
      if (result.counted) {
        const shownName = result.collection || target;
        setImportOutcome({ imported: result.imported, failed: result.failed, errors: result.errors, created: result.created ? shownName : null });
        notes.importSummary('Vector import', shownName, result.imported, result.failed);
      } else {
        setError(result.error ?? 'import failed');
      }
      setInspector('messages');
      void loadNames();
      if (current) reloadCurrent();
      // Its record count shows in the explorer; a created collection joins the list.
      raiseSignal('dataChanged', { connection: conn, model: 'vector', name: result.collection || target });
    } catch (e) {
      importFailed(errorMessage(e));
    } finally {
      end();
    }
  };

  // ---- actions

  const situation = session.situation;
  const readNeed = { engine: 'vector', permission: 'vector_read' };
  const writeNeed = { engine: 'vector', permission: 'vector_write', writes: true };
  const whileBusy = () => (busy ? 'Wait for the step in progress to finish.' : null);
  const collectionActions: ActionDef<{ collection: string }>[] = [
    { id: 'collection.browse', label: 'Browse records', group: 'open', capability: readNeed, run: (t) => { select(t.collection); patchView(t.collection, { section: 'browse', page: 1, selected: null }); } },
    { id: 'collection.search', label: 'Similarity search', group: 'query', capability: readNeed, run: (t) => { select(t.collection); patchView(t.collection, { section: 'search' }); setTimeout(() => queryRef.current?.focus(), 0); } },
    { id: 'collection.searchByText', label: 'Search by text', group: 'query', capability: { comingSoon: TEXT_SEARCH_SOON }, run: () => undefined },
    { id: 'collection.describe', label: 'Describe collection', group: 'schema', capability: readNeed, run: (t) => void describe(t.collection) },
    { id: 'collection.indexes', label: 'Index management', group: 'schema', capability: { comingSoon: INDEX_SOON }, run: () => undefined },
    { id: 'collection.upsert', label: 'Upsert a record', group: 'data', capability: writeNeed, disabled: () => writeReason, run: () => { setEditor('upsert'); setTimeout(() => upIdRef.current?.focus(), 0); } },
    { id: 'collection.export', label: 'Export collection', group: 'io', capability: readNeed, disabled: whileBusy, run: (t) => void exportCollection(t.collection) },
    { id: 'collection.import', label: 'Import records', group: 'io', capability: writeNeed, disabled: () => whileBusy() ?? writeReason, run: () => { setEditor('io'); void importFile(); } },
    { id: 'collection.refresh', label: 'Refresh', group: 'utility', capability: readNeed, run: () => reloadCurrent() },
    { id: 'collection.copyName', label: 'Copy name', group: 'utility', run: (t) => void copyText(t.collection).catch(() => undefined) },
    { id: 'collection.drop', label: (t) => `Drop ${t.collection} and every vector in it`, group: 'dangerous', confirm: 'typed', capability: writeNeed, disabled: () => writeReason, run: (t) => dropCollection(t.collection) },
  ];
  const recordActions: ActionDef<VectorRecord>[] = [
    { id: 'record.inspect', label: 'Inspect', group: 'open', capability: readNeed, run: (r) => void selectRecord(r.id) },
    {
      id: 'record.searchLike', label: 'Find records like this one', group: 'query', capability: readNeed, applies: (r) => r.vector.length > 0,
      run: (r) => {
        if (!current) return;
        patchView(current, { query: JSON.stringify(r.vector), section: 'search' });
        setTimeout(() => queryRef.current?.focus(), 0);
      },
    },
    { id: 'record.copyId', label: 'Copy id', group: 'utility', run: (r) => void copyText(r.id).catch(() => undefined) },
    { id: 'record.copyVector', label: (r) => `Copy vector (${r.vector.length} numbers)`, group: 'utility', applies: (r) => r.vector.length > 0, run: (r) => void copyText(JSON.stringify(r.vector)).catch(() => undefined) },
    { id: 'record.copyMetadata', label: 'Copy metadata', group: 'utility', applies: (r) => r.metadata !== undefined, run: (r) => void copyText(JSON.stringify(r.metadata, null, 2)).catch(() => undefined) },
    { id: 'record.delete', label: (r) => `Delete ${r.id}`, group: 'dangerous', confirm: 'confirm', capability: writeNeed, disabled: () => writeReason, run: (r) => deleteRecord(r.id) },
  ];
  const openRecordMenu = (record: VectorRecord, at: { x: number; y: number }) =>
    setMenu({ label: `Actions for ${record.id}`, at, actions: evaluateActions(recordActions, record, situation) as EvaluatedAction<unknown>[], target: record });

  // ---- drawing

  if (!engineOn || !access.canRead) {
    const title = !engineOn ? 'The vector engine is switched off' : access.readTitle ?? 'No access to vector collections';
    const hint = !engineOn
      ? 'This server was started without the vector module, so there is nothing to browse. Enable it in the server configuration to use this workspace.'
      : access.readHint ?? 'Your role does not hold the vector_read permission.';
    return (
      <div className="vector-page">
        <div className="data-state data-empty vector-empty">
          <p className="data-empty-title">{title}</p>
          <p className="muted">{hint}</p>
        </div>
      </div>
    );
  }

  const toggle = (e: Editor) => setEditor((now) => (now === e ? 'none' : e));
  const sectionOf = view?.section ?? 'search';
  const outcome = view?.outcome ?? null;

  return (
    <div className="vector-page" aria-busy={busy || undefined}>
      <Toolbar label="Vectors">
        <button type="button" aria-expanded={editor === 'create'} onClick={() => toggle('create')}>
          New collection
        </button>
        <button type="button" aria-expanded={editor === 'upsert'} disabled={!current} title={current ? writeReason ?? undefined : 'Open a collection first.'} onClick={() => toggle('upsert')}>
          Upsert record
        </button>
        <button type="button" className="vector-icon" aria-label="Refresh collection" title="Refresh collection" disabled={!current} onClick={reloadCurrent}>
          <svg viewBox="0 0 16 16" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.5">
            <path d="M13.5 8a5.5 5.5 0 1 1-1.6-3.9" />
            <path d="M12.5 1.5v3h-3" />
          </svg>
        </button>
        <Field label="Browse collection">
          <select className="vector-select" value={current ?? ''} onChange={(e) => select(e.currentTarget.value || null)}>
            <option value="">Select a collection…</option>
            {(names ?? []).map((n) => (
              <option key={n} value={n}>
                {n}
              </option>
            ))}
            {current && names && !names.includes(current) ? <option value={current}>{current}</option> : null}
          </select>
        </Field>
        <button type="button" disabled={namesLoading} onClick={() => void loadNames()}>
          Refresh list
        </button>
        {namesLoading ? <Spinner label="Refreshing collections" /> : null}
        <MenuButton
          label="Collection actions"
          menuLabel={`Actions for ${current ?? 'this collection'}`}
          actions={current ? (evaluateActions(collectionActions, { collection: current }, situation) as EvaluatedAction<unknown>[]) : []}
          target={{ collection: current ?? '' }}
        />
        <button type="button" aria-expanded={editor === 'io'} onClick={() => toggle('io')}>
          Export / Import
        </button>
        <button type="button" className="danger" disabled={!current || !writable || busy} title={writeReason ?? undefined} onClick={() => current && dropCollection(current)}>
          Drop collection
        </button>
        {busy ? <Spinner label="Working" /> : null}
        <ConnectionBadges of={connection} className="vector-badges" />
      </Toolbar>
      {namesError ? <p className="field-error" role="alert">{namesError}</p> : null}

      {editor === 'create' ? (
        <section className="vector-panel" aria-label="New collection">
          <Field label="Name">
            <input value={newName} onChange={(e) => setNewName(e.currentTarget.value)} />
          </Field>
          <Field label="Dimension">
            <input className="vector-narrow" value={newDim} inputMode="numeric" title={FIXED_AT_CREATION} onChange={(e) => setNewDim(e.currentTarget.value)} />
          </Field>
          <Field label="Metric">
            <select value={newMetric} title={FIXED_AT_CREATION} onChange={(e) => setNewMetric(e.currentTarget.value)}>
              {METRICS.map((m) => <option key={m} value={m}>{m}</option>)}
            </select>
          </Field>
          <Field label="Quantization">
            <select value={newQuant} title={FIXED_AT_CREATION} onChange={(e) => setNewQuant(e.currentTarget.value)}>
              {QUANTIZATIONS.map((q) => <option key={q} value={q}>{q}</option>)}
            </select>
          </Field>
          <button type="button" disabled={busy || !writable || newName.trim() === ''} title={writeReason ?? undefined} onClick={() => void createCollection()}>
            Create collection
          </button>
        </section>
      ) : null}

      {editor === 'upsert' && current ? (
        <UpsertEditor
          idRef={upIdRef}
          id={upId} vector={upVector} metadata={upMeta} dimension={dimension}
          onId={setUpId} onVector={setUpVector} onMetadata={setUpMeta}
          disabledReason={busy ? 'Wait for the step in progress to finish.' : writeReason}
          onUpsert={upsert}
        />
      ) : null}

      {editor === 'io' ? (
        <section className="vector-panel" aria-label="Export and import">
          <button type="button" disabled={busy || !current} title={current ? 'Save the open collection, its dimension, metric and quantization as JSON' : 'Open a collection first.'} onClick={() => current && void exportCollection(current)}>
            Export collection
          </button>
          <button type="button" disabled={busy || !writable} title={writeReason ?? IMPORT_TITLE} onClick={() => void importFile()}>
            Import file
          </button>
          <label className="vector-check" title={CREATE_IF_MISSING_TITLE}>
            <input type="checkbox" checked={createIfMissing} onChange={(e) => setCreateIfMissing(e.currentTarget.checked)} />
            Create collection if missing
          </label>
          <p className="muted vector-note">
            Imports into {current ? <strong>{current}</strong> : newName.trim() ? <><strong>{newName.trim()}</strong> (the New collection editor's name)</> : 'the open collection, or the name in the New collection editor'}.
          </p>
        </section>
      ) : null}

      {transfer ? (
        <div className="vector-transfer" role="status" aria-label="Transfer progress">
          <Spinner label={transfer.label} />
          <span>
            {transfer.label}
            {transfer.total > 0 ? ` — ${formatNumber(transfer.done)} of ${formatNumber(transfer.total)}` : ''}
          </span>
          <progress max={transfer.total || 1} value={transfer.total ? transfer.done : 0} />
          <button type="button" onClick={() => void invoke('vector.cancel', { job: transfer.job }).catch(() => undefined)}>
            Cancel
          </button>
        </div>
      ) : null}

      <div className="vector-tabs">
        <div className="vector-tablist" role="tablist" aria-label="Open collections">
          {open.map((n) => (
            <button
              key={n}
              type="button"
              role="tab"
              aria-selected={n === current}
              className={n === current ? 'vector-tab vector-tab-current' : 'vector-tab'}
              title={`${n} — Delete closes this tab`}
              onClick={() => select(n)}
              onKeyDown={(e) => {
                if (e.key === 'Delete') {
                  e.preventDefault();
                  closeTab(n);
                }
              }}
            >
              {n}
              {/* The pointer's close mark; from the keyboard, Delete on the tab closes it. */}
              <span
                className="vector-tab-close"
                aria-hidden="true"
                onClick={(e) => {
                  e.stopPropagation();
                  closeTab(n);
                }}
              >
                ×
              </span>
            </button>
          ))}
        </div>
        <button type="button" className="vector-tab-add" aria-label="New collection" title="New collection" onClick={() => setEditor('create')}>
          +
        </button>
      </div>

      {!current || !view ? (
        <>
          <div className="data-state data-empty vector-empty">
            <p className="data-empty-title">No collection open</p>
            <p className="muted">Pick a collection above to search and browse it, or create one.</p>
          </div>
          {/* Steps that need no open collection (create, import, drop) still report. */}
          {error || note || info || importOutcome || lastReply ? (
            <section className="vector-inspector" aria-label="Messages">
              <Messages error={error} note={note} info={info} importOutcome={importOutcome} lastReply={lastReply} />
            </section>
          ) : null}
        </>
      ) : (
        <div className="vector-work">
          <div className="vector-main">
            <Details described={described && described.collection === current ? described : null} onRetry={() => void describe(current)} />
            <SubTabs
              label="Collection sections"
              active={sectionOf}
              onSelect={(id) => patchView(current, { section: id as Section })}
              tabs={[
                { id: 'search', label: 'Search', count: outcome ? outcome.hits.length : null },
                { id: 'browse', label: 'Browse Vectors', count: description?.count ?? null },
                { id: 'schema', label: 'Schema' },
                { id: 'stats', label: 'Stats' },
              ]}
            />
            {sectionOf === 'search' ? (
              <SearchSection
                view={view}
                form={form}
                dimension={dimension}
                queryRef={queryRef}
                onChange={(patch) => patchView(current, patch)}
                onSearch={() => void search()}
                onInspect={(id) => void selectRecord(id)}
                selected={selectedId}
              />
            ) : sectionOf === 'browse' ? (
              <BrowseSection
                browsed={browsed && browsed.collection === current ? browsed : null}
                selected={selectedId}
                fetchId={fetchId}
                fetching={fetching}
                onFetchId={setFetchId}
                onFetch={() => fetchId.trim() && void selectRecord(fetchId.trim())}
                onRefresh={() => void browse(current, page, pageSize)}
                onInspect={(id) => void selectRecord(id)}
                onMenu={openRecordMenu}
                onPage={(p) => patchView(current, { page: p })}
                onPageSize={(s) => patchView(current, { pageSize: s, page: 1 })}
                page={page}
                pageSize={pageSize}
              />
            ) : sectionOf === 'schema' ? (
              <SchemaSection description={description} situation={situation} />
            ) : (
              <StatsSection description={description} browsed={browsed && browsed.collection === current ? browsed : null} outcome={outcome} scale={scale} />
            )}
          </div>
          <div className="vector-inspector">
            <BottomViewer
              label="Inspector"
              active={inspector}
              onSelect={(id) => setInspector(id as Inspector)}
              views={[
                {
                  id: 'record', label: 'Record',
                  content: (
                    <RecordView
                      fetching={fetching}
                      selectedId={selectedId}
                      record={selectedRecord}
                      missing={missing && missing.collection === current && missing.id === selectedId ? missing.id : null}
                      hitScore={selectedHit?.scoreText ?? null}
                      scale={scale}
                      expanded={expanded}
                      onExpand={setExpanded}
                      writeReason={writeReason}
                      onDelete={(id) => deleteRecord(id)}
                    />
                  ),
                },
                {
                  id: 'messages', label: 'Messages',
                  content: <Messages error={error} note={note} info={info} importOutcome={importOutcome} lastReply={lastReply} />,
                },
              ]}
            />
          </div>
        </div>
      )}

      {current && view ? (
        <div className="vector-status" role="status" aria-label="Vector status">
          {statusItems(outcome, metric, scale).map((item, i) => (
            <span key={i} title={item.title}>
              {item.text}
            </span>
          ))}
        </div>
      ) : null}

      <ConfirmAction pending={pending} onClose={() => setPending(null)} />
      {menu ? <ActionMenu state={menu} onClose={() => setMenu(null)} /> : null}
    </div>
  );
}

// ---- pieces

function Details({ described, onRetry }: { described: Described | null; onRetry: () => void }) {
  if (!described || (described.loading && !described.description)) return <DataState loading label="collection details" />;
  if (described.error) return <DataState error={described.error} onRetry={onRetry} />;
  const d = described.description;
  if (!d) return null;
  return (
    <dl className="vector-details" aria-label="Collection details">
      <div><dt>Dimension</dt><dd>{d.dimensionText}</dd></div>
      <div><dt>Metric</dt><dd title={d.scale}>{d.metric}</dd></div>
      <div><dt>Vectors</dt><dd>{formatNumber(d.count)}</dd></div>
      <div><dt>Quantization</dt><dd>{d.quantization ?? '—'}</dd></div>
    </dl>
  );
}

function SearchSection({ view, form, dimension, queryRef, onChange, onSearch, onInspect, selected }: {
  view: CollectionView;
  form: { vectorError: string | null; filterError: string | null; topK: number; ready: boolean };
  dimension: number | null;
  queryRef: RefObject<HTMLTextAreaElement | null>;
  onChange: (patch: Partial<CollectionView>) => void;
  onSearch: () => void;
  onInspect: (id: string) => void;
  selected: string | null;
}) {
  const outcome = view.outcome;
  const metric = outcome?.metric ?? null;
  const disabled = !form.ready || view.searching;
  return (
    <section className="vector-search" aria-label="Search">
      <div className="vector-search-row">
        <Field label="Query vector" error={form.vectorError}>
          <textarea
            ref={queryRef}
            rows={2}
            className="vector-query mono"
            value={view.query}
            aria-invalid={form.vectorError ? true : undefined}
            placeholder={dimension ? `${dimension} numbers` : '[1.0, 0.0, 0.0]'}
            onChange={(e) => onChange({ query: e.currentTarget.value })}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && !disabled) {
                e.preventDefault();
                onSearch();
              }
            }}
          />
        </Field>
        <Field label="Top-K">
          <input className="vector-narrow" value={view.topK} inputMode="numeric" title="1 to 1000" onChange={(e) => onChange({ topK: e.currentTarget.value })} />
        </Field>
        <Field label="Metadata filter" error={form.filterError}>
          <input
            className="vector-filter mono"
            value={view.filter}
            placeholder={FILTER_EXAMPLE}
            title={FILTER_TITLE}
            aria-invalid={form.filterError ? true : undefined}
            onChange={(e) => onChange({ filter: e.currentTarget.value })}
            onKeyDown={(e) => e.key === 'Enter' && !disabled && onSearch()}
          />
        </Field>
        <button type="button" className="primary" disabled={disabled} onClick={onSearch}>
          Search
        </button>
        {view.searching ? <Spinner label="Searching" /> : null}
      </div>
      <p className="muted vector-note" title={FILTER_TITLE}>{FILTER_HINT}</p>
      {view.searchError ? (
        <p className="field-error" role="alert">{view.searchError}</p>
      ) : !outcome ? (
        <p className="muted">Paste a vector and run a search.</p>
      ) : outcome.hits.length === 0 ? (
        <div className="data-state data-empty vector-empty">
          <p className="data-empty-title">No matches</p>
          <p className="muted">The search ran and the server returned no records. A metadata filter that matches nothing will do this.</p>
        </div>
      ) : (
        <div className="vector-table-scroll">
          <table className="plain-table vector-results" aria-label="Search results">
            <thead>
              <tr>
                <th scope="col" className="vector-rank">Rank</th>
                <th scope="col" className="vector-score" title={outcome.scale}>Score</th>
                <th scope="col">Id</th>
                {metric === 'l2' ? <th scope="col" className="vector-distance" title="√−score — the L2 score is a negated squared distance">L2 distance</th> : null}
                <th scope="col">Metadata</th>
              </tr>
            </thead>
            <tbody>
              {outcome.hits.map((h, i) => (
                <tr key={`${i}:${h.id}`} className={h.id === selected ? 'vector-row-current' : undefined}>
                  <td className="vector-rank">{i + 1}</td>
                  <td className="vector-score mono">
                    <span>{h.scoreText}</span>
                    {h.share !== undefined ? (
                      <span className="vector-bar" aria-hidden="true">
                        <span style={{ width: `${Math.round(h.share * 100)}%` }} />
                      </span>
                    ) : null}
                  </td>
                  <td className="vector-id">
                    <button type="button" className="link" aria-label={`Inspect ${h.id}`} onClick={() => onInspect(h.id)}>
                      {h.id}
                    </button>
                  </td>
                  {metric === 'l2' ? <td className="vector-distance mono">{h.distanceText}</td> : null}
                  <td className="vector-meta mono" title={h.metadataText}>{h.metadataText}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}

function BrowseSection(p: {
  browsed: Browsed | null;
  selected: string | null;
  fetchId: string;
  fetching: boolean;
  page: number;
  pageSize: number;
  onFetchId: (s: string) => void;
  onFetch: () => void;
  onRefresh: () => void;
  onInspect: (id: string) => void;
  onMenu: (r: VectorRecord, at: { x: number; y: number }) => void;
  onPage: (n: number) => void;
  onPageSize: (n: number) => void;
}) {
  const b = p.browsed;
  let body: ReactNode;
  if (!b) {
    body = (
      <div className="data-state data-empty vector-empty">
        <p className="data-empty-title">No collection selected</p>
        <p className="muted">Pick a collection to browse the vectors the server holds.</p>
      </div>
    );
  } else if (b.error) {
    body = <DataState error={b.error} onRetry={p.onRefresh} />;
  } else if (b.loading && b.records.length === 0) {
    body = <DataState loading label="records" />;
  } else if (b.records.length === 0) {
    body = (
      <div className="data-state data-empty vector-empty">
        <p className="data-empty-title">No records</p>
        <p className="muted">This collection holds no vectors yet.</p>
      </div>
    );
  } else {
    body = (
      <div className="vector-table-scroll">
        <table className="plain-table vector-records" aria-label="Vector records">
          <thead>
            <tr>
              <th scope="col">Id</th>
              <th scope="col">Vector</th>
              <th scope="col">Metadata</th>
              <th scope="col" className="vector-row-buttons"><span className="visually-hidden">Row actions</span></th>
            </tr>
          </thead>
          <tbody>
            {b.records.map((r) => (
              <tr key={r.id} className={r.id === p.selected ? 'vector-row-current' : undefined}>
                <td className="vector-id mono">{r.id}</td>
                <td className="vector-summary mono">{r.summary}</td>
                <td className="vector-meta mono" title={r.metadataText}>{r.metadataText}</td>
                <td className="vector-row-buttons">
                  <button type="button" aria-pressed={r.id === p.selected} onClick={() => p.onInspect(r.id)}>
                    Inspect
                  </button>
                  <button
                    type="button"
                    aria-haspopup="menu"
                    onClick={(e) => {
                      const rect = e.currentTarget.getBoundingClientRect();
                      p.onMenu(r, { x: rect.left, y: rect.bottom });
                    }}
                  >
                    Actions
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    );
  }
  return (
    <section className="vector-browse" aria-label="Browse Vectors">
      <Toolbar label="Browse">
        <Field label="Fetch by id">
          <input
            className="vector-fetch mono"
            value={p.fetchId}
            placeholder="record id"
            title="Read one record by its exact id (/vector/get)."
            onChange={(e) => p.onFetchId(e.currentTarget.value)}
            onKeyDown={(e) => e.key === 'Enter' && p.fetchId.trim() !== '' && p.onFetch()}
          />
        </Field>
        <button type="button" disabled={!b || p.fetchId.trim() === ''} onClick={p.onFetch}>
          Fetch
        </button>
        <button type="button" disabled={!b} onClick={p.onRefresh}>
          Refresh
        </button>
        {p.fetching ? <Spinner label="Fetching record" /> : null}
        {b?.loading ? <Spinner label="Refreshing records" /> : null}
      </Toolbar>
      {body}
      {b && !b.error ? (
        <Pager
          label="Record pages"
          page={p.page}
          pageSize={p.pageSize}
          pageSizeOptions={PAGE_SIZES}
          total={b.total}
          rowsOnPage={b.records.length}
          hasNext={b.total === null ? b.truncated : undefined}
          onPage={p.onPage}
          onPageSize={p.onPageSize}
        />
      ) : null}
    </section>
  );
}

function SchemaSection({ description, situation }: { description: VectorDescription | null; situation: ReturnType<typeof useSession>['situation'] }) {
  const availability = evaluateAvailability({ comingSoon: INDEX_SOON }, situation);
  return (
    <section className="vector-schema" aria-label="Schema">
      <table className="plain-table" aria-label="Record shape">
        <thead>
          <tr><th scope="col">Field</th><th scope="col">Type</th><th scope="col">Notes</th></tr>
        </thead>
        <tbody>
          <tr><td className="mono">id</td><td>string</td><td>Unique within the collection; an upsert replaces it.</td></tr>
          <tr>
            <td className="mono">vector</td>
            <td>{description?.dimension ? `${description.dimension} numbers` : 'numbers (—)'}</td>
            <td>Every record carries exactly this many components.</td>
          </tr>
          <tr><td className="mono">metadata</td><td>JSON object, optional</td><td>Filters match top-level fields by equality.</td></tr>
        </tbody>
      </table>
      <p className="vector-note" title={FIXED_AT_CREATION}>Shape fixed at creation — dimension, metric and quantization.</p>
      <section className="vector-capability" aria-label="Index management">
        <header>
          <h3>Index management</h3>
          <span className="badge">{availabilityBadge(availability) ?? 'Available'}</span>
        </header>
        <p className="muted">{availabilityText(availability)}</p>
      </section>
    </section>
  );
}

function StatsSection({ description, browsed, outcome, scale }: { description: VectorDescription | null; browsed: Browsed | null; outcome: SearchOutcome | null; scale: string }) {
  const rows: [string, string, string | undefined][] = [
    ['Vectors in collection', formatNumber(description?.count ?? null), 'As /vector/describe reported it — not a count of the page on screen.'],
    ['Records on this page', browsed ? formatNumber(browsed.records.length) : '—', undefined],
    ['Page', browsed ? formatNumber(browsed.page) : '—', undefined],
    ['Last search returned', outcome ? formatNumber(outcome.hits.length) : '—', undefined],
    ['Top-K requested', outcome ? formatNumber(outcome.requestedTopK) : '—', 'The top-K actually sent, after clamping to the server\'s maximum.'],
    ['Search time', outcome ? waitText(outcome.elapsedMs) : '—', 'How long the browser waited for the answer.'],
    ['Index used', outcome?.report.indexShort ?? '—', 'Reported by the server for the last search.'],
    ['Score scale', description?.metric ?? '—', scale],
  ];
  if (outcome?.report.scanReason) rows.push(['Why', outcome.report.scanReason, undefined]);
  return (
    <dl className="vector-stats" aria-label="Stats">
      {rows.map(([k, v, t]) => (
        <div key={k}>
          <dt title={t}>{k}</dt>
          <dd title={t}>{v}</dd>
        </div>
      ))}
    </dl>
  );
}

function RecordView(p: {
  fetching: boolean;
  selectedId: string | null;
  record: VectorRecord | null;
  missing: string | null;
  hitScore: string | null;
  scale: string;
  expanded: boolean;
  onExpand: (v: boolean) => void;
  writeReason: string | null;
  onDelete: (id: string) => void;
}) {
  const r = p.record;
  const actions = (
    <div className="vector-record-actions">
      <button type="button" disabled={!r || r.vector.length === 0} title="The full vector, exactly as the server sent it" onClick={() => r && void copyText(JSON.stringify(r.vector)).catch(() => undefined)}>
        Copy vector
      </button>
      <button type="button" className="danger" disabled={!r || p.writeReason !== null} title={p.writeReason ?? undefined} onClick={() => r && p.onDelete(r.id)}>
        Delete record
      </button>
    </div>
  );
  if (p.fetching && !r) return <><p className="muted">Fetching record</p>{actions}</>;
  if (p.missing) return <><p className="muted">The server holds no record with id {p.missing} in this collection.</p>{actions}</>;
  if (!p.selectedId || !r) return <><p className="muted">Select a record to inspect it.</p>{actions}</>;
  const n = r.dims;
  const shown = p.expanded ? Math.min(RECORD_EXPANDED, n) : Math.min(RECORD_COLLAPSED, n);
  return (
    <div className="vector-record" aria-label={`Record ${r.id}`}>
      <h3 className="vector-record-head">
        Record <span className="mono">{r.id}</span>
      </h3>
      <p className="vector-record-meta">
        {p.hitScore !== null ? <span title={p.scale}>score {p.hitScore}</span> : null}
        <span>{n > 0 ? n : '—'} dims</span>
      </p>
      <p className="muted">
        {n} dimensions{shown < n ? ` · showing the first ${shown}` : ''}
      </p>
      <p className="vector-values mono">{valuesLine(r.values, n, shown)}</p>
      {n > RECORD_COLLAPSED ? (
        <button type="button" className="link" onClick={() => p.onExpand(!p.expanded)}>
          {p.expanded ? `Show the first ${RECORD_COLLAPSED}` : `Show ${Math.min(RECORD_EXPANDED, n)} values`}
        </button>
      ) : null}
      {p.expanded && n > RECORD_EXPANDED ? (
        <p className="muted">This panel shows at most {RECORD_EXPANDED} values. Copy vector puts all {n} on the clipboard.</p>
      ) : null}
      {r.metadata !== undefined ? <JsonViewer value={r.metadata} label="Metadata" /> : <p className="muted">This record carries no metadata.</p>}
      {actions}
    </div>
  );
}

function UpsertEditor(p: {
  idRef: RefObject<HTMLInputElement | null>;
  id: string;
  vector: string;
  metadata: string;
  dimension: number | null;
  onId: (s: string) => void;
  onVector: (s: string) => void;
  onMetadata: (s: string) => void;
  disabledReason: string | null;
  onUpsert: () => void;
}) {
  const [check, setCheck] = useState<{ error: string | null }>({ error: null });
  const latest = useRef(new LatestRequests());
  useEffect(() => {
    if (p.vector.trim() === '') {
      latest.current.begin('v');
      setCheck({ error: null });
      return;
    }
    const ticket = latest.current.begin('v');
    invoke('vector.readVector', { text: p.vector, dimension: p.dimension }).then(
      (r) => latest.current.isLatest('v', ticket) && setCheck({ error: r.error }),
      () => undefined,
    );
  }, [p.vector, p.dimension]);
  const valid = p.vector.trim() !== '' && check.error === null;
  return (
    <section className="vector-panel" aria-label="Upsert record">
      <Field label="Id">
        <input ref={p.idRef} value={p.id} onChange={(e) => p.onId(e.currentTarget.value)} />
      </Field>
      <Field label="Vector" error={check.error}>
        <textarea
          rows={2}
          className="vector-query mono"
          value={p.vector}
          aria-invalid={check.error ? true : undefined}
          placeholder={p.dimension ? `${p.dimension} numbers` : '[1.0, 0.0, 0.0]'}
          onChange={(e) => p.onVector(e.currentTarget.value)}
        />
      </Field>
      <Field label="Metadata (JSON, optional)">
        <textarea rows={2} className="vector-meta-input mono" value={p.metadata} placeholder='{"label": "alpha"}' onChange={(e) => p.onMetadata(e.currentTarget.value)} />
      </Field>
      <button type="button" disabled={p.disabledReason !== null || p.id.trim() === '' || !valid} title={p.disabledReason ?? UPSERT_TITLE} onClick={p.onUpsert}>
        Upsert
      </button>
    </section>
  );
}

function Messages({ error, note, info, importOutcome, lastReply }: {
  error: string | null;
  note: string | null;
  info: string | null;
  importOutcome: ImportOutcome | null;
  lastReply: { label: string; reply: QueryResult } | null;
}) {
  if (!error && !note && !info && !importOutcome && !lastReply) return <p className="muted">No messages.</p>;
  return (
    <div className="vector-messages" aria-live="polite">
      {error ? <p className="field-error" role="alert">{error}</p> : null}
      {note ? <p>{note}</p> : null}
      {info ? <p>{info}</p> : null}
      {importOutcome ? (
        <>
          <p>
            {formatNumber(importOutcome.imported)} imported, {formatNumber(importOutcome.failed)} failed.
          </p>
          {importOutcome.created ? <p>Collection '{importOutcome.created}' was created.</p> : null}
          <ImportErrors errors={importOutcome.errors} className="plain-table" />
        </>
      ) : null}
      {lastReply ? (
        <div className="vector-reply" aria-label={`${lastReply.label} reply`}>
          <p className="muted">{lastReply.label}</p>
          <ResultView result={lastReply.reply} />
        </div>
      ) : null}
    </div>
  );
}
