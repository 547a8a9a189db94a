// The Graph page's write tools: create and drop a graph, write one node or
// edge, and export or import a whole graph as JSON. Every request, check and
// confirmation comes from the core; export and import run as jobs whose
// progress is polled, so a big graph never holds the page.
import { useEffect, useRef, useState } from 'react';
import type { PendingAction } from '../components/ConfirmAction';
import { errorMessage } from '../components/clipboard';
import { formatNumber } from '../components/formats';
import { ImportErrors } from '../components/ImportErrors';
import { LatestRequests } from '../components/latest';
import { useNotifications } from '../components/notifications';
import { Field, Spinner } from '../components/pieces';
import { raiseSignal } from '../components/screenRequests';
import { chooseOpenFile, chooseSaveTarget, deliverDownload } from '../platform/files';
import {
  cancelJob, checkImportFile, checkWrite, confirmationFor, createGraph, dropGraph, exportName, jobProgress, prepareWrite, startExport, startImport,
  writeRecord,
  type GraphAccess, type GraphExportResult, type GraphImportResult, type GraphJobProgress, type GraphNotification, type GraphWriteForm,
} from './graphApi';

const POLL_MS = 200;

interface NodeForm {
  id: string;
  labels: string;
  properties: string;
}

interface EdgeForm {
  id: string;
  from: string;
  to: string;
  type: string;
  properties: string;
  keepStored: boolean;
}

interface ImportOutcome {
  outcome: string;
  errors: { item: string; error: string }[];
}

export interface WriteToolsOptions {
  conn: string;
  graph: string | null;
  access: GraphAccess;
  onCreated: (name: string) => void;
  onDropped: (name: string) => void;
  ask: (p: PendingAction) => void;
}

export type WriteTools = ReturnType<typeof useWriteTools>;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export function useWriteTools(o: WriteToolsOptions) {
  const notes = useNotifications();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [ioMessage, setIoMessage] = useState<string | null>(null);
  const [importOutcome, setImportOutcome] = useState<ImportOutcome | null>(null);
  const [progress, setProgress] = useState<string | null>(null);
  const [newGraphOpen, setNewGraphOpen] = useState(false);
  const [newGraphName, setNewGraphName] = useState('');
  const [ioOpen, setIoOpen] = useState(false);
  const [createIfMissing, setCreateIfMissing] = useState(false);
  const [node, setNode] = useState<NodeForm>({ id: '', labels: '', properties: '' });
  const [edge, setEdge] = useState<EdgeForm>({ id: '', from: '', to: '', type: '', properties: '', keepStored: true });
  const [nodeReason, setNodeReason] = useState<string | null>(null);
  const [edgeReason, setEdgeReason] = useState<string | null>(null);
  const job = useRef<string | null>(null);
  const checks = useRef(new LatestRequests());
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      if (job.current) void cancelJob(job.current).catch(() => undefined);
    };
  }, []);

  const nodeForm = (): GraphWriteForm => ({ kind: 'node', id: node.id, labels: node.labels, properties: node.properties });
  const edgeForm = (): GraphWriteForm => ({ kind: 'edge', id: edge.id, from: edge.from, to: edge.to, type: edge.type, properties: edge.properties, keepStored: edge.keepStored });

  // Why "Write node" / "Write edge" stays disabled (blank id, properties that are not JSON, …).
  useEffect(() => {
    const t = checks.current.begin('node');
    checkWrite(nodeForm()).then(
      (a) => checks.current.isLatest('node', t) && setNodeReason(a.reason),
      (e: unknown) => checks.current.isLatest('node', t) && setNodeReason(errorMessage(e)),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [node]);
  useEffect(() => {
    const t = checks.current.begin('edge');
    checkWrite(edgeForm()).then(
      (a) => checks.current.isLatest('edge', t) && setEdgeReason(a.reason),
      (e: unknown) => checks.current.isLatest('edge', t) && setEdgeReason(errorMessage(e)),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [edge]);

  /** One runner for every step: busy, cleared messages, the outcome shown. */
  const step = async (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    setSuccess(null);
    setIoMessage(null);
    setImportOutcome(null);
    try {
      await work();
    } catch (e) {
      if (live.current) setError(errorMessage(e));
    } finally {
      if (live.current) {
        setBusy(false);
        setProgress(null);
      }
    }
  };

  const notify = (n: GraphNotification) => notes.notify(n.kind, n.title, n.detail);

  const create = () => {
    const name = newGraphName.trim();
    if (!name) return;
    void step(async () => {
      const a = await createGraph(name, o.conn);
      if (!a.ok) return setError(a.error);
      setSuccess(a.message);
      setNewGraphOpen(false);
      setNewGraphName('');
      o.onCreated(name);
      raiseSignal('dataChanged', { connection: o.conn, model: 'graph' });
    });
  };

  const drop = async () => {
    const graph = o.graph;
    if (!graph) return;
    try {
      const c = await confirmationFor('drop-graph', { graph }, o.conn);
      o.ask({
        title: c.title, summary: c.summary, typed: c.typed, phrase: c.phrase,
        run: () =>
          void step(async () => {
            const a = await dropGraph(graph, o.conn);
            if (!a.ok) return setError(a.error);
            setSuccess(a.message);
            o.onDropped(graph);
            raiseSignal('dataChanged', { connection: o.conn, model: 'graph' });
          }),
      });
    } catch (e) {
      setError(errorMessage(e));
    }
  };

  const write = (form: GraphWriteForm) =>
    void step(async () => {
      const graph = o.graph;
      if (!graph) return;
      const prep = await prepareWrite(graph, form, o.conn);
      if ('inputError' in prep) return setError(prep.inputError);
      const send = async () => {
        const a = await writeRecord(graph, form, o.conn);
        if ('inputError' in a) return setError(a.inputError);
        if (!a.ok) return setError(a.error);
        setSuccess(a.message);
      };
      const c = prep.confirmation;
      if (c && c.required) {
        o.ask({ title: c.title, summary: c.summary, typed: c.typed, phrase: c.phrase, run: () => void step(send) });
        return;
      }
      await send();
    });

  /** Polls a job until it ends; the progress line shows how far it got. */
  const follow = async (id: string, verb: string): Promise<GraphJobProgress> => {
    job.current = id;
    try {
      for (;;) {
        const p = await jobProgress(id);
        if (p.state !== 'running') return p;
        if (live.current) {
          const { done, total, phase } = p.progress;
          setProgress(`${verb}${phase ? ` (${phase})` : ''}${typeof done === 'number' ? `: ${formatNumber(done)}${typeof total === 'number' ? ` of ${formatNumber(total)}` : ''}` : '…'}`);
        }
        await sleep(POLL_MS);
      }
    } finally {
      job.current = null;
    }
  };

  const exportGraph = () =>
    void step(async () => {
      const graph = o.graph;
      if (!graph) return;
      const name = await exportName(graph);
      const target = await chooseSaveTarget(name);
      if (!target) return;
      const started = await startExport(graph, target, o.conn);
      const end = await follow(started.job, 'Exporting');
      const r = end.result as GraphExportResult | undefined;
      if (!r) {
        const message = end.error ?? (end.state === 'cancelled' ? 'export cancelled' : 'export failed');
        setError(message);
        notes.ioOutcome('Graph export', graph, false, message);
        return;
      }
      if (!r.ok) setError(r.error ?? 'export failed');
      else {
        if (r.file) deliverDownload(r.file);
        setIoMessage(r.message ?? null);
      }
      notify(r.notification);
    });

  const importGraph = () =>
    void step(async () => {
      const graph = o.graph;
      if (!graph) return;
      const file = await chooseOpenFile('.json,application/json');
      if (!file) return;
      const ref = 'path' in file ? { path: file.path } : { fileId: file.fileId };
      const checked = await checkImportFile(ref);
      if ('fileError' in checked) return setError(checked.fileError);
      const send = async () => {
        const started = await startImport(graph, ref, createIfMissing, o.conn);
        if ('fileError' in started) return setError(started.fileError);
        const end = await follow(started.job, 'Importing');
        const r = end.result as GraphImportResult | undefined;
        if (!r) return setError(end.error ?? (end.state === 'cancelled' ? 'import cancelled' : 'import failed'));
        if (r.error) setError(r.error);
        if (r.outcome) setImportOutcome({ outcome: r.outcome, errors: r.errors });
        if (r.message) setIoMessage(r.message);
        notify(r.notification);
        if (r.created) o.onCreated(graph);
      };
      const c = await confirmationFor('import', { graph, count: checked.count }, o.conn);
      if (c.required) {
        o.ask({ title: c.title, summary: c.summary, typed: c.typed, phrase: c.phrase, run: () => void step(send) });
        return;
      }
      await send();
    });

  const cancelRunning = () => {
    if (job.current) void cancelJob(job.current).catch(() => undefined);
  };

  return {
    busy, error, success, ioMessage, importOutcome, progress,
    newGraphOpen, newGraphName, setNewGraphName,
    openNewGraph: () => setNewGraphOpen(true),
    closeNewGraph: () => setNewGraphOpen(false),
    ioOpen, toggleIo: () => setIoOpen((v) => !v),
    createIfMissing, setCreateIfMissing,
    node, setNode, edge, setEdge, nodeReason, edgeReason,
    create, drop: () => void drop(), writeNode: () => write(nodeForm()), writeEdge: () => write(edgeForm()),
    exportGraph, importGraph, cancelRunning,
    graph: o.graph, canWrite: o.access.canWrite,
  };
}

interface PartProps {
  tools: WriteTools;
  writeReason: string | null;
  hasGraph: boolean;
}

function Bar({ tools: t, writeReason, hasGraph }: PartProps) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (t.newGraphOpen) input.current?.focus();
  }, [t.newGraphOpen]);
  return (
    <>
      {t.newGraphOpen ? (
        <span className="graph-new" role="group" aria-label="New graph">
          <input
            ref={input}
            aria-label="New graph"
            placeholder="New graph"
            value={t.newGraphName}
            onChange={(e) => t.setNewGraphName(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') t.create();
              if (e.key === 'Escape') t.closeNewGraph();
            }}
          />
          <button type="button" disabled={t.busy || !t.newGraphName.trim()} onClick={t.create}>
            Create graph
          </button>
          <button type="button" onClick={t.closeNewGraph}>
            Cancel
          </button>
        </span>
      ) : (
        <button type="button" disabled={t.busy || !t.canWrite} title={writeReason ?? undefined} onClick={t.openNewGraph}>
          New graph…
        </button>
      )}
      <button type="button" className="danger" disabled={t.busy || !t.canWrite || !hasGraph} title={writeReason ?? undefined} onClick={t.drop}>
        Drop graph
      </button>
      <button type="button" aria-expanded={t.ioOpen} title="Export the whole graph as JSON, or import nodes and edges into it" onClick={t.toggleIo}>
        Export / Import
      </button>
      {t.busy ? <Spinner label="Working" /> : null}
    </>
  );
}

function Panel({ tools: t, writeReason, hasGraph }: PartProps) {
  if (!t.ioOpen) return null;
  return (
    <section className="graph-panel" aria-label="Export and import">
      <button type="button" disabled={t.busy || !hasGraph} onClick={t.exportGraph}>
        Export graph
      </button>
      <button type="button" disabled={t.busy || !t.canWrite || !hasGraph} title={writeReason ?? undefined} onClick={t.importGraph}>
        Import
      </button>
      <label className="graph-check">
        <input type="checkbox" checked={t.createIfMissing} onChange={(e) => t.setCreateIfMissing(e.currentTarget.checked)} /> Create graph if missing
      </label>
      {t.progress ? (
        <span className="graph-progress">
          {t.progress}{' '}
          <button type="button" onClick={t.cancelRunning}>
            Cancel
          </button>
        </span>
      ) : null}
      <p className="muted graph-note">
        Import expects <code>{'{"nodes": [...], "edges": [...]}'}</code> — the export's own shape. The server caps a request at 10 000 items and imports nodes before edges.
      </p>
    </section>
  );
}

function Forms({ tools: t, writeReason, hasGraph }: PartProps) {
  const gate = writeReason ?? (hasGraph ? null : 'Pick a graph first.');
  const nodeBlocked = t.busy || gate !== null || t.nodeReason !== null;
  const edgeBlocked = t.busy || gate !== null || t.edgeReason !== null;
  const propsError = t.nodeReason && t.nodeReason.startsWith('Properties must be JSON') ? t.nodeReason : undefined;
  const edgePropsError = t.edgeReason && t.edgeReason.startsWith('Properties must be JSON') ? t.edgeReason : undefined;
  return (
    <div className="graph-write">
      <section className="graph-form-box" aria-label="Write node">
        <h3>Node</h3>
        <Field label="Node id">
          <input value={t.node.id} onChange={(e) => t.setNode({ ...t.node, id: e.currentTarget.value })} />
        </Field>
        <Field label="Labels (comma-separated)">
          <input value={t.node.labels} onChange={(e) => t.setNode({ ...t.node, labels: e.currentTarget.value })} />
        </Field>
        <Field label="Properties (JSON)" error={propsError}>
          <textarea rows={2} className="mono" placeholder='{"name": "Ada"}' value={t.node.properties} onChange={(e) => t.setNode({ ...t.node, properties: e.currentTarget.value })} />
        </Field>
        <button type="button" disabled={nodeBlocked} title={gate ?? t.nodeReason ?? undefined} onClick={t.writeNode}>
          Write node
        </button>
      </section>
      <section className="graph-form-box" aria-label="Write edge">
        <h3>Edge</h3>
        <div className="graph-form-row">
          <Field label="Edge id">
            <input value={t.edge.id} onChange={(e) => t.setEdge({ ...t.edge, id: e.currentTarget.value })} />
          </Field>
          <Field label="Type">
            <input value={t.edge.type} onChange={(e) => t.setEdge({ ...t.edge, type: e.currentTarget.value })} />
          </Field>
        </div>
        <div className="graph-form-row">
          <Field label="From">
            <input value={t.edge.from} onChange={(e) => t.setEdge({ ...t.edge, from: e.currentTarget.value })} />
          </Field>
          <Field label="To">
            <input value={t.edge.to} onChange={(e) => t.setEdge({ ...t.edge, to: e.currentTarget.value })} />
          </Field>
        </div>
        <Field label="Properties (JSON)" error={edgePropsError}>
          <textarea rows={2} className="mono" placeholder='{"weight": 1.5}' value={t.edge.properties} onChange={(e) => t.setEdge({ ...t.edge, properties: e.currentTarget.value })} />
        </Field>
        <label className="graph-check" title="When this edge id exists and no properties are given here, the stored properties (weights included) are sent again instead of being wiped.">
          <input type="checkbox" checked={t.edge.keepStored} onChange={(e) => t.setEdge({ ...t.edge, keepStored: e.currentTarget.checked })} /> Keep stored properties when replacing
        </label>
        <button type="button" disabled={edgeBlocked} title={gate ?? t.edgeReason ?? undefined} onClick={t.writeEdge}>
          Write edge
        </button>
        <p className="muted graph-note">
          Both endpoints must already exist — the server refuses an edge to a missing node rather than creating one. Writing an id that already exists replaces that record.
        </p>
      </section>
    </div>
  );
}

function Messages({ tools: t }: { tools: WriteTools }) {
  return (
    <>
      {t.error ? (
        <p className="field-error" role="alert">
          {t.error}
        </p>
      ) : null}
      {t.success ? <p className="graph-success">{t.success}</p> : null}
      {t.ioMessage ? <p className="graph-io-message">{t.ioMessage}</p> : null}
      {t.importOutcome ? (
        <>
          <p>{t.importOutcome.outcome}</p>
          <ImportErrors errors={t.importOutcome.errors} className="plain-table" />
        </>
      ) : null}
    </>
  );
}

export const GraphWriteTools = { Bar, Panel, Forms, Messages };
