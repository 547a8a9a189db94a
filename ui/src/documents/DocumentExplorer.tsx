// The Documents page: the toolbar with its dialogs, the export/import panel,
// one tab per open collection, the four sections and the output of toolbar
// operations. Every request is built by the core from the form (documents.*);
// this file orders requests and keeps only the newest answer of each kind.
import { useCallback, useEffect, useRef, useState } from 'react';
import { ConfirmAction, type PendingAction } from '../components/ConfirmAction';
import { errorMessage } from '../components/clipboard';
import { Dialog } from '../components/Dialog';
import { ImportErrors } from '../components/ImportErrors';
import { LatestRequests } from '../components/latest';
import { ResultView } from '../components/ResultView';
import { useOpenRequest } from '../components/explorerRequests';
import { raiseSignal } from '../components/screenRequests';
import type { QueryResult } from '../components/resultRules';
import { SubTabs } from '../components/SubTabs';
import { useSession, type PageProps } from '../components/studio';
import { invoke } from '../platform/channel';
import type { DocumentsAccess, DocumentTransferProgress } from '../platform/commands';
import { chooseOpenFile, chooseSaveTarget, deliverDownload } from '../platform/files';
import { operationStatus, type Confirmation } from './documentRules';
import { AggregationsSection, IndexesSection, SchemaSection } from './Sections';
import { Workspace, type WorkspaceHandle } from './Workspace';
import './documents.css';

type Section = 'documents' | 'aggregations' | 'schema' | 'indexes';
type OutputTab = 'output' | 'messages';

interface ImportOutcome {
  inserted: number;
  failed: number;
  errors: { item: number | string; error: string }[];
}

const INSERT_DEFAULT = JSON.stringify({ title: 'welcome' }, null, 2);
const SET_DEFAULT = JSON.stringify({ title: 'renamed' }, null, 2);

export function DocumentExplorer(props: PageProps) {
  const session = useSession();
  // Another connection starts a fresh page: nothing read from the last one shows.
  return <DocumentsPage key={session.connection.id} {...props} />;
}

function DocumentsPage({ param }: PageProps) {
  const session = useSession();
  const connection = session.connection;
  const conn = connection.id;
  const engineOn = session.isEnabled('document');

  const [access, setAccess] = useState<DocumentsAccess>({
    canWrite: false, canRead: true, production: connection.production, readOnly: false, reason: null, readReason: null,
  });
  useEffect(() => {
    let live = true;
    invoke('documents.access', { connection: conn }).then(
      (a) => live && setAccess(a),
      () => live && setAccess((a) => ({ ...a, canWrite: false, reason: 'not connected' })),
    );
    return () => {
      live = false;
    };
  }, [conn, connection.production, connection.readOnly.readOnly, connection.permissions]);
  const writeReason = access.canWrite ? null : access.reason ?? 'This connection is read-only.';

  const [names, setNames] = useState<string[]>([]);
  const [current, setCurrent] = useState('');
  const [open, setOpen] = useState<string[]>([]);
  const [section, setSection] = useState<Section>('documents');
  const [outputTab, setOutputTab] = useState<OutputTab>('output');
  const [docId, setDocId] = useState('');
  const [insertText, setInsertText] = useState(INSERT_DEFAULT);
  const [setText, setSetText] = useState(SET_DEFAULT);
  const [dialog, setDialog] = useState<'insert' | 'update' | 'create' | null>(null);
  const [newName, setNewName] = useState('');
  const [lastResult, setLastResult] = useState<QueryResult | null>(null);
  const [lastError, setLastError] = useState<string | null>(null);
  const [opStatus, setOpStatus] = useState('');
  const [busy, setBusy] = useState(false);
  const [ioOpen, setIoOpen] = useState(false);
  const [exportMessage, setExportMessage] = useState<string | null>(null);
  const [importOutcome, setImportOutcome] = useState<ImportOutcome | null>(null);
  const [transfer, setTransfer] = useState<string | null>(null);
  const [workspaceStatus, setWorkspaceStatus] = useState('');
  const [total, setTotal] = useState<number | null>(null);
  const [pending, setPending] = useState<PendingAction | null>(null);
  // A new number each time the names should be read again.
  const [namesTick, setNamesTick] = useState(0);
  // Returns the workspace to page 1 (selector choice, "Browse documents").
  const [workspaceEpoch, setWorkspaceEpoch] = useState(0);
  const workspace = useRef<WorkspaceHandle | null>(null);
  const latest = useRef(new LatestRequests());

  const canRead = engineOn && access.canRead;

  useEffect(() => {
    if (!canRead) return;
    const ticket = latest.current.begin('names');
    invoke('bridge.call', { connection: conn, op: 'documentList', args: {} }).then(
      (reply) => {
        if (!latest.current.isLatest('names', ticket)) return;
        const json = reply.json;
        const list = json && typeof json === 'object' && !Array.isArray(json) ? (json as { collections?: unknown }).collections : null;
        setNames(Array.isArray(list) ? list.filter((n): n is string => typeof n === 'string') : []);
      },
      () => undefined,
    );
  }, [conn, canRead, namesTick]);
  const reloadNames = useCallback(() => setNamesTick((n) => n + 1), []);
  /** After the set of collections changed (or, with `name`, that collection's content): the page's names and the object explorer's. */
  const collectionsChanged = useCallback((name?: string) => {
    reloadNames();
    raiseSignal('dataChanged', { connection: conn, model: 'document', name });
  }, [reloadNames, conn]);

  /** Makes `name` current and a tab; `fresh` returns the workspace to page 1. */
  const choose = useCallback((name: string, fresh: boolean) => {
    if (!name) {
      setCurrent((cur) => {
        setOpen((o) => o.filter((n) => n !== cur));
        return '';
      });
      return;
    }
    setCurrent(name);
    setOpen((o) => (o.includes(name) ? o : [...o, name]));
    if (fresh) setWorkspaceEpoch((e) => e + 1);
  }, []);

  // An open-object request: the route's parameter, or the explorer's choice.
  useEffect(() => {
    if (param) choose(param, false);
  }, [param, choose]);
  useOpenRequest('document', conn, (name) => choose(name, false));

  const closeTab = (name: string) => {
    setOpen((o) => {
      const at = o.indexOf(name);
      const rest = o.filter((n) => n !== name);
      if (name === current) setCurrent(rest[at] ?? rest[at - 1] ?? '');
      return rest;
    });
  };

  /** Runs one toolbar operation: busy while it runs, its reply to Output or its error to Messages. */
  const operate = async (run: () => Promise<{ reply?: Record<string, unknown>; problem?: string }>, after?: (reply: Record<string, unknown>) => void) => {
    setBusy(true);
    const started = performance.now();
    try {
      const answer = await run();
      if (answer.problem !== undefined) throw new Error(answer.problem);
      const reply = answer.reply ?? {};
      const refused = reply.ok === false || reply.status === 'error';
      if (refused) {
        setLastError(typeof reply.error === 'string' && reply.error ? reply.error : 'request failed');
        setOutputTab('messages');
      } else {
        setLastResult(reply as QueryResult);
        setLastError(null);
        setOutputTab('output');
        after?.(reply);
      }
      setOpStatus(operationStatus(reply, performance.now() - started));
    } catch (e) {
      setLastError(errorMessage(e));
      setOutputTab('messages');
    } finally {
      setBusy(false);
    }
  };

  const doInsert = () => {
    setDialog(null);
    void operate(
      () => invoke('documents.insert', { connection: conn, collection: current, id: docId.trim() || undefined, text: insertText }),
      () => workspace.current?.reload(),
    );
  };
  const doUpdate = () => {
    setDialog(null);
    void operate(() => invoke('documents.update', { connection: conn, collection: current, id: docId.trim(), text: setText }), () => workspace.current?.reload());
  };
  const doCreate = () => {
    const name = newName.trim();
    if (!name) return;
    setDialog(null);
    void operate(
      async () => ({ reply: await invoke('bridge.call', { connection: conn, op: 'documentCreate', args: { collection: name } }) }),
      () => {
        choose(name, true);
        collectionsChanged();
      },
    );
  };

  const confirm = (c: Confirmation, run: () => void) => setPending({ ...c, run });

  /** Polls a transfer job until it ends; answers its result. */
  const follow = async (job: string, kind: 'export' | 'import'): Promise<DocumentTransferProgress> => {
    for (;;) {
      const p = await invoke(kind === 'export' ? 'documents.exportProgress' : 'documents.importProgress', { job });
      if (p.state !== 'running') return p;
      const done = p.progress.bytesDone ?? 0;
      const all = p.progress.bytesTotal ?? 0;
      const docs = p.progress.documents ?? 0;
      setTransfer(
        kind === 'export'
          ? 'Exporting…'
          : p.progress.phase === 'checking'
            ? 'Reading the file…'
            : `Importing… ${docs.toLocaleString('en-US')} documents${all > 0 ? ` (${Math.floor((done / all) * 100)}%)` : ''}`,
      );
      await new Promise((r) => setTimeout(r, 250));
    }
  };

  const doExport = async (collection: string) => {
    const name = await invoke('documents.exportName', { collection });
    const target = await chooseSaveTarget(name);
    if (!target) return; // cancelled: nothing is reported
    setBusy(true);
    setExportMessage(null);
    try {
      const { job } = await invoke('documents.export', { connection: conn, collection, target });
      const end = await follow(job, 'export');
      const result = end.result as { ok: boolean; error?: string; message?: string; file?: { fileId?: string; path?: string; name: string; size: number } } | undefined;
      if (end.state !== 'done' || !result) {
        setExportMessage(end.error ?? 'export failed');
      } else if (!result.ok) {
        setExportMessage(result.error ?? 'export failed');
      } else {
        if (result.file) deliverDownload(result.file as Parameters<typeof deliverDownload>[0]);
        setExportMessage(result.message ?? null);
      }
    } catch (e) {
      setExportMessage(errorMessage(e));
    } finally {
      setTransfer(null);
      setBusy(false);
    }
  };

  const doImport = async (collection: string) => {
    let file;
    try {
      file = await chooseOpenFile('.json,.jsonl,application/json');
    } catch (e) {
      setLastError(errorMessage(e));
      setOutputTab('messages');
      return;
    }
    if (!file) return;
    setBusy(true);
    setImportOutcome(null);
    try {
      const ref = 'path' in file ? { path: file.path } : { fileId: file.fileId };
      const { job } = await invoke('documents.import', { connection: conn, collection, file: ref });
      const end = await follow(job, 'import');
      const result = end.result as { fileError?: string; inserted?: number; failed?: number; errors?: { item: number; error: string }[]; error?: string } | undefined;
      if (end.state !== 'done' || !result) throw new Error(end.error ?? 'import failed');
      if (result.fileError) throw new Error(result.fileError);
      setImportOutcome({ inserted: result.inserted ?? 0, failed: result.failed ?? 0, errors: result.errors ?? [] });
      if (result.error) {
        setLastError(result.error);
        setOutputTab('messages');
      }
      workspace.current?.reload();
      collectionsChanged(collection);
    } catch (e) {
      setLastError(errorMessage(e));
      setOutputTab('messages');
    } finally {
      setTransfer(null);
      setBusy(false);
    }
  };

  const writable = access.canWrite;
  const insertReason = !current ? 'Choose a collection first.' : writeReason;
  const updateReason = insertReason ?? (docId.trim() ? null : 'Select a document first — an update is addressed by its id.');
  const showOutput = lastResult !== null || lastError !== null;
  const emptyDocs = lastResult !== null && Array.isArray(lastResult.documents) && lastResult.documents.length === 0;

  return (
    <div className="documents-page" aria-busy={busy || undefined}>
      <div className="toolbar documents-toolbar" role="toolbar" aria-label="Documents">
        <button type="button" disabled={busy || !writable || !current} title={insertReason ?? 'Insert a document into the current collection'} onClick={() => setDialog('insert')}>
          Insert document
        </button>
        <button type="button" disabled={busy || !!updateReason} title={updateReason ?? 'Update a document by its id'} onClick={() => setDialog('update')}>
          Update document
        </button>
        <button type="button" disabled={busy || !writable} title={writeReason ?? 'Create a collection'} onClick={() => { setNewName(''); setDialog('create'); }}>
          Create collection
        </button>
        <button
          type="button"
          aria-expanded={ioOpen}
          title="Export the whole collection as JSON Lines, or import documents into it"
          onClick={() => setIoOpen((o) => !o)}
        >
          Export / Import
        </button>
      </div>

      {ioOpen && (
        <section className="documents-panel" aria-label="Export and import">
          <button type="button" disabled={busy || !current} title="Download the whole collection as JSON Lines (one document per line)" onClick={() => void doExport(current)}>
            Export .jsonl
          </button>
          <button type="button" disabled={busy || !writable || !current} title={insertReason ?? 'Import documents from a file'} onClick={() => void doImport(current)}>
            Import
          </button>
          <p className="muted documents-note">A JSON array of documents, or JSON Lines.</p>
          {transfer && <p className="documents-note" role="status" aria-label="Transfer progress">{transfer}</p>}
          {exportMessage && <p className="documents-note" role="status" aria-label="Export outcome">{exportMessage}</p>}
          {importOutcome && (
            <div className="documents-import-outcome">
              <p className="documents-note" role="status" aria-label="Import outcome">
                {importOutcome.inserted} inserted, {importOutcome.failed} failed.
              </p>
              <ImportErrors errors={importOutcome.errors} className="plain-table documents-import-errors" />
            </div>
          )}
        </section>
      )}

      <div className="documents-tabs" role="tablist" aria-label="Open collections">
        {open.map((name) => (
          <span key={name} className={`documents-tab${name === current ? ' current' : ''}`}>
            <button type="button" role="tab" aria-selected={name === current} onClick={() => choose(name, false)}>
              {name}
            </button>
            <button type="button" className="documents-tab-close" aria-label={`Close ${name}`} onClick={() => closeTab(name)}>
              ✕
            </button>
          </span>
        ))}
        <button
          type="button"
          className="documents-tab-add"
          aria-label="Open another collection"
          title="Open another collection"
          onClick={() => {
            setSection('documents');
            setTimeout(() => document.getElementById('documents-collection')?.focus(), 0);
          }}
        >
          +
        </button>
      </div>

      <SubTabs
        label="Collection sections"
        active={section}
        onSelect={(id) => setSection(id as Section)}
        tabs={[
          { id: 'documents', label: 'Documents', count: total },
          { id: 'aggregations', label: 'Aggregations' },
          { id: 'schema', label: 'Schema' },
          { id: 'indexes', label: 'Indexes' },
        ]}
      />

      <div className="documents-section">
        {section === 'documents' && (
          <Workspace
            epoch={workspaceEpoch}
            ref={workspace}
            connection={conn}
            collection={current}
            names={names}
            engineOn={engineOn}
            access={access}
            writeReason={writeReason}
            onChoose={(name) => choose(name, true)}
            onStatus={setWorkspaceStatus}
            onTotal={setTotal}
            onReloadNames={reloadNames}
            onDropped={(name) => {
              setOpen((o) => o.filter((n) => n !== name));
              setCurrent('');
              collectionsChanged();
            }}
            onEdit={(id) => {
              setDocId(id);
              setDialog('update');
            }}
            onSelectId={setDocId}
            onExport={(name) => void doExport(name)}
            onImport={(name) => {
              choose(name, false);
              setIoOpen(true);
              void doImport(name);
            }}
            onCreateIndex={() => setSection('indexes')}
            confirm={confirm}
          />
        )}
        {section === 'aggregations' && <AggregationsSection connection={conn} collection={current} />}
        {section === 'schema' && <SchemaSection connection={conn} collection={current} />}
        {section === 'indexes' && (
          <IndexesSection connection={conn} collection={current} writable={writable} writeReason={writeReason} production={access.production} confirm={confirm} />
        )}
      </div>

      {showOutput && (
        <section className="documents-output" aria-label="Operation output">
          <div className="documents-output-tabs" role="tablist" aria-label="Operation output tabs">
            <button type="button" role="tab" aria-selected={outputTab === 'output'} onClick={() => setOutputTab('output')}>
              Output
            </button>
            <button type="button" role="tab" aria-selected={outputTab === 'messages'} onClick={() => setOutputTab('messages')}>
              Messages
            </button>
          </div>
          {outputTab === 'output' ? (
            <div className="documents-output-body">
              {emptyDocs && (
                <div className="data-state data-empty">
                  <p className="data-empty-title">No documents matched</p>
                  <p className="muted">The operation ran but returned zero documents.</p>
                </div>
              )}
              <ResultView result={lastResult} />
            </div>
          ) : (
            <p className="documents-output-body" role={lastError ? 'alert' : undefined}>{lastError ?? 'No messages.'}</p>
          )}
        </section>
      )}

      <p className="documents-status" role="status" aria-label="Documents status">
        {[workspaceStatus, opStatus].filter(Boolean).join(' — ')}
      </p>

      {dialog === 'insert' && (
        <Dialog label={`Insert into ${current}`} onClose={() => setDialog(null)} className="documents-dialog">
          <h2>Insert into {current}</h2>
          <label className="field">
            <span>Document id (optional)</span>
            <input value={docId} placeholder="auto" onChange={(e) => setDocId(e.currentTarget.value)} />
          </label>
          <label className="field">
            <span>Document JSON</span>
            <textarea rows={8} value={insertText} spellCheck={false} onChange={(e) => setInsertText(e.currentTarget.value)} />
          </label>
          <div className="confirm-buttons">
            <button type="button" className="primary" onClick={doInsert}>Insert</button>
            <button type="button" onClick={() => setDialog(null)}>Cancel</button>
          </div>
        </Dialog>
      )}
      {dialog === 'update' && (
        <Dialog label={`Update a document in ${current}`} onClose={() => setDialog(null)} className="documents-dialog">
          <h2>Update a document in {current}</h2>
          <label className="field">
            <span>Document id</span>
            <input value={docId} onChange={(e) => setDocId(e.currentTarget.value)} />
          </label>
          <p className="muted documents-note">
            <code>set</code> maps dot-paths (e.g. <code>"address.city"</code>) to new values. Not an upsert — a missing id is an error.
          </p>
          <label className="field">
            <span>Update set (JSON)</span>
            <textarea rows={6} value={setText} spellCheck={false} onChange={(e) => setSetText(e.currentTarget.value)} />
          </label>
          <div className="confirm-buttons">
            <button type="button" className="primary" disabled={!docId.trim()} onClick={doUpdate}>Update</button>
            <button type="button" onClick={() => setDialog(null)}>Cancel</button>
          </div>
        </Dialog>
      )}
      {dialog === 'create' && (
        <Dialog label="Create a collection" onClose={() => setDialog(null)} className="documents-dialog">
          <h2>Create a collection</h2>
          <label className="field">
            <span>Collection name</span>
            <input
              value={newName}
              onChange={(e) => setNewName(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') doCreate();
              }}
            />
          </label>
          <div className="confirm-buttons">
            <button type="button" className="primary" disabled={!newName.trim()} onClick={doCreate}>Create</button>
            <button type="button" onClick={() => setDialog(null)}>Cancel</button>
          </div>
        </Dialog>
      )}
      <ConfirmAction pending={pending} onClose={() => setPending(null)} />
    </div>
  );
}
