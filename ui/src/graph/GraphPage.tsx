// The Graph page: bounded reads of one named graph (Cypher, traverse, paths,
// id-ordered pages, find), drawn on the force-layout canvas, listed in tables,
// inspected, expanded, written and deleted. The core reads every reply into
// one model and builds every request, check and confirmation text; this file
// orders the commands and keeps only the newest answer of each kind.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { ConfirmAction, type PendingAction } from '../components/ConfirmAction';
import { copyText, errorMessage } from '../components/clipboard';
import { formatNumber } from '../components/formats';
import { JsonViewer } from '../components/JsonViewer';
import { querySurfaceFor, registerQuerySurface } from '../components/querySurface';
import { LatestRequests } from '../components/latest';
import { useNotifications } from '../components/notifications';
import { Table, type TableColumn } from '../components/Table';
import { Field, Spinner, Toolbar } from '../components/pieces';
import { useOpenRequest } from '../components/explorerRequests';
import { BottomViewer, SubTabs } from '../components/SubTabs';
import { useNavigation, useSession, type PageProps } from '../components/studio';
import { invoke } from '../platform/channel';
import { CYPHER_NO_SURFACE, cypherSurface, type CypherPayload } from './cypherSurface';
import { GraphCanvas } from './GraphCanvas';
import {
  EMPTY_BOUND, EMPTY_GRAPH, GRAPH_DIRECTIONS, checkRead, confirmationFor, countGraph, deleteRecord, expandNode, graphAccess, listGraphs,
  loadEdge, loadNode, readGraph,
  type GraphAccess, type GraphBound, type GraphConfirmation, type GraphEdge, type GraphModel, type GraphNode, type GraphQueryResult,
  type GraphReadCheck, type GraphReadRequest,
} from './graphApi';
import {
  BROWSE_DEFAULT, BROWSE_MAX, DEFAULT_FORMS, DEPTH_MAX, DRAW_LIMIT, EXPAND_SERVER_DEFAULT, NODES_STARTER, READ_MODES, RELATIONSHIPS_STARTER,
  TRAVERSE_LIMIT_MAX, cellText, closeTab, counted, drawnPart, inputComplete, offsetText, openTab, pageOffset, requestFor, resultJson,
  toCanvasEdges, toCanvasNodes, type ModeForms, type ReadMode,
} from './graphView';
import { GraphWriteTools, useWriteTools } from './GraphWriteTools';
import { RowMenu, edgeActions, nodeActions, type ActionHandlers, type Markers } from './graphActions';
import './graph.css';

type Phase = 'idle' | 'loading' | 'expanding' | 'ready' | 'error';
type Section = 'query' | 'write' | 'statistics';
type ResultTab = 'graph' | 'table' | 'json';
type TableTab = 'nodes' | 'edges' | 'rows';

interface ReadState {
  phase: Phase;
  graph: GraphModel;
  bound: GraphBound;
  summary: string | null;
  note: string | null;
  error: string | null;
  result: GraphQueryResult | null;
  elapsed: number | null;
  lastRun: GraphReadRequest | null;
  expanded: string[];
}

const IDLE: ReadState = {
  phase: 'idle', graph: EMPTY_GRAPH, bound: EMPTY_BOUND, summary: null, note: null, error: null, result: null, elapsed: null, lastRun: null, expanded: [],
};

type Selection = { node: string } | { edge: string } | null;

interface Counts {
  graph: string;
  nodes: number | null;
  edges: number | null;
  error: string | null;
  busy: boolean;
}

const NO_ACCESS: GraphAccess = { state: 'ok', canWrite: false, production: false, reason: null, mock: false };

const STATE_TEXT: Record<'unsupported' | 'forbidden' | 'disconnected' | 'none', [string, string]> = {
  unsupported: ['The graph engine is switched off', 'No graph request is sent while it is off. Turn it on in Engines.'],
  forbidden: ['Not permitted', 'Your role does not hold graph_read on this server, so no graph request is sent. The server enforces this regardless of what the UI offers.'],
  none: ['No graph selected', 'Pick a graph to query it. Every read here is bounded — there is no way to ask this page for a whole graph.'],
  disconnected: ['Not connected', 'This connection is not usable right now. Reconnect to read the graph.'],
};

let requestCounter = 0;
const newRequestId = () => `graph-read-${Date.now().toString(36)}-${(requestCounter += 1).toString(36)}`;

export function GraphPage(props: PageProps) {
  const session = useSession();
  return <GraphWorkbench key={session.connection.id} param={props.param} />;
}

function GraphWorkbench({ param }: { param: string | null }) {
  const session = useSession();
  const nav = useNavigation();
  const connection = session.connection;
  const conn = connection.id;

  const [access, setAccess] = useState<GraphAccess>({ ...NO_ACCESS, production: connection.production });
  useEffect(() => {
    let live = true;
    graphAccess(conn).then(
      (a) => live && setAccess(a),
      () => live && setAccess({ ...NO_ACCESS, state: 'disconnected', reason: 'This connection is not usable right now.' }),
    );
    return () => {
      live = false;
    };
  }, [conn, connection.production, connection.readOnly.readOnly, connection.permissions, connection.status]);

  // ---- graph names, tabs and the current graph

  const [names, setNames] = useState<string[]>([]);
  const [namesError, setNamesError] = useState<string | null>(null);
  const [current, setCurrent] = useState<string | null>(param && param.trim() ? param : null);
  const [tabs, setTabs] = useState<string[]>(() => (param && param.trim() ? [param] : []));

  const reloadNames = useCallback(async () => {
    try {
      const answer = await listGraphs(conn);
      if (answer.ok) {
        setNames(answer.names);
        setNamesError(null);
      } else setNamesError(answer.error);
    } catch (e) {
      setNamesError(errorMessage(e));
    }
  }, [conn]);
  useEffect(() => {
    if (access.state === 'ok') void reloadNames();
  }, [access.state, reloadNames]);

  // ---- read state

  const [read, setRead] = useState<ReadState>(IDLE);
  const [forms, setForms] = useState<ModeForms>(DEFAULT_FORMS);
  const [mode, setMode] = useState<ReadMode>('query');
  const [section, setSection] = useState<Section>('query');
  const [view, setView] = useState<ResultTab>('graph');
  const [tableTab, setTableTab] = useState<TableTab>('nodes');
  const [expandLimit, setExpandLimit] = useState('50');
  const [selection, setSelection] = useState<Selection>(null);
  const [loaded, setLoaded] = useState<{ node: GraphNode; degree: number | null } | { edge: GraphEdge } | null>(null);
  const [loading, setLoading] = useState<'node' | 'edge' | null>(null);
  const [inspectorError, setInspectorError] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [counts, setCounts] = useState<Counts | null>(null);
  const [pending, setPending] = useState<PendingAction | null>(null);
  const [check, setCheck] = useState<GraphReadCheck | null>(null);

  const latest = useRef(new LatestRequests());
  const readTicket = useRef(0);
  const inFlight = useRef<string | null>(null);
  const readRef = useRef(read);
  readRef.current = read;

  const patch = (f: Partial<ModeForms>) => setForms((old) => ({ ...old, ...f }));

  /** Stops waiting for Query and Find reads, which run through the "Cypher" surface. */
  const surfaceRun = useRef<AbortController | null>(null);

  const abandon = () => {
    const id = inFlight.current;
    inFlight.current = null;
    if (id) void invoke('bridge.cancel', { requestId: id }).catch(() => undefined);
    surfaceRun.current?.abort();
    surfaceRun.current = null;
  };

  const clearInspector = () => {
    latest.current.begin('inspect');
    setLoaded(null);
    setLoading(null);
    setInspectorError(null);
  };

  /** Every change of the current graph starts from a clean slate. */
  const selectGraph = useCallback((name: string | null) => {
    abandon();
    readTicket.current = latest.current.begin('read');
    latest.current.begin('inspect');
    setCurrent(name);
    if (name) setTabs((t) => openTab(t, name));
    setRead(IDLE);
    setSelection(null);
    setLoaded(null);
    setLoading(null);
    setInspectorError(null);
    setStatus(null);
    patch({ offset: '0' });
    const route = nav.route;
    if (route.page === 'graph' && route.param !== name) nav.navigate({ page: 'graph', param: name });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [nav]);

  // The route and the explorer's "open this graph" requests choose the graph.
  useEffect(() => {
    if (param && param !== current) selectGraph(param);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [param]);
  useOpenRequest('graph', conn, selectGraph);

  // The query dock's "Cypher" surface follows the current graph.
  useEffect(() => registerQuerySurface(cypherSurface(current, conn)), [current, conn]);

  // ---- the mode's check (Cypher subset, Find builder)

  const request = useMemo(() => requestFor(mode, forms), [mode, forms]);
  useEffect(() => {
    if (mode !== 'query' && mode !== 'find') {
      setCheck(null);
      return;
    }
    const ticket = latest.current.begin('check');
    checkRead(request).then(
      (c) => latest.current.isLatest('check', ticket) && setCheck(c),
      (e: unknown) => latest.current.isLatest('check', ticket) && setCheck({ reason: errorMessage(e), query: null, request }),
    );
  }, [mode, request]);

  const stateKey: keyof typeof STATE_TEXT | null =
    access.state === 'unsupported' ? 'unsupported'
      : access.state === 'forbidden' ? 'forbidden'
        : access.state === 'disconnected' || connection.status === 'lost' ? 'disconnected'
          : current === null ? 'none' : null;

  const running = read.phase === 'loading' || read.phase === 'expanding';
  const checkReason = mode === 'query' || mode === 'find' ? (check ? check.reason : 'Checking…') : null;
  const canRun = stateKey === null && !running && checkReason === null && inputComplete(mode, forms);

  // ---- running a read

  /** `keep`: a status message that outlives the read's start (the outcome of the step that re-reads). */
  const runRead = async (req: GraphReadRequest, keep: string | null = null) => {
    if (!current) return;
    const graph = current;
    abandon();
    const ticket = latest.current.begin('read');
    readTicket.current = ticket;
    setSelection(null);
    clearInspector();
    setStatus(keep);
    setRead((r) => ({ ...r, phase: 'loading', error: null, lastRun: req }));
    if (req.mode === 'query' || req.mode === 'find') {
      await runCypher(req, ticket);
      return;
    }
    const requestId = newRequestId();
    inFlight.current = requestId;
    try {
      const answer = await readGraph(graph, req, { connection: conn, requestId });
      if (!latest.current.isLatest('read', ticket)) return;
      inFlight.current = null;
      if (!answer.ok) {
        if (answer.aborted) {
          setRead((r) => ({ ...r, phase: r.graph.nodes.length ? 'ready' : 'idle' }));
          return;
        }
        setRead((r) => ({ ...r, phase: 'error', error: answer.error }));
        return;
      }
      setRead({
        phase: 'ready', graph: answer.graph, bound: answer.bound, summary: answer.summary, note: answer.note, error: null,
        result: answer.result, elapsed: Math.round(answer.elapsedMs), lastRun: answer.request, expanded: [],
      });
      if (answer.request.mode === 'browse') patch({ offset: String(answer.request.offset) });
    } catch (e) {
      if (!latest.current.isLatest('read', ticket)) return;
      inFlight.current = null;
      setRead((r) => ({ ...r, phase: 'error', error: errorMessage(e) }));
    }
  };

  /** Query and Find go through the registered "Cypher" surface, the one the query dock runs. */
  const runCypher = async (req: Extract<GraphReadRequest, { mode: 'query' | 'find' }>, ticket: number) => {
    const fail = (error: string) => latest.current.isLatest('read', ticket) && setRead((r) => ({ ...r, phase: 'error', error }));
    const controller = new AbortController();
    surfaceRun.current = controller;
    try {
      let text = req.mode === 'query' ? req.cypher : null;
      if (req.mode === 'find') {
        const built = await checkRead(req);
        if (!latest.current.isLatest('read', ticket)) return;
        if (!built.query) return fail(built.reason ?? 'The Find form is incomplete.');
        text = built.query;
      }
      const surface = querySurfaceFor('graph');
      if (!surface?.execute) return fail(surface?.unavailable ?? CYPHER_NO_SURFACE);
      const outcome = await surface.execute({ text: text ?? '', database: null, signal: controller.signal });
      if (!latest.current.isLatest('read', ticket)) return;
      switch (outcome.status) {
        case 'ok': {
          const answer = outcome.payload as CypherPayload;
          setRead({
            phase: 'ready', graph: answer.graph, bound: answer.bound, summary: answer.summary, note: answer.note, error: null,
            result: answer.result, elapsed: Math.round(outcome.elapsedMs), lastRun: req, expanded: [],
          });
          return;
        }
        case 'abandoned':
          setRead((r) => ({ ...r, phase: r.graph.nodes.length ? 'ready' : 'idle' }));
          return;
        default:
          return fail(outcome.message);
      }
    } catch (e) {
      fail(errorMessage(e));
    } finally {
      if (surfaceRun.current === controller) surfaceRun.current = null;
    }
  };

  const run = () => canRun && void runRead(request);
  const rerun = () => read.lastRun && !running && void runRead(read.lastRun);

  const discard = () => {
    abandon();
    readTicket.current = latest.current.begin('read');
    setRead((r) => ({ ...r, phase: r.graph.nodes.length ? 'ready' : 'idle' }));
  };

  const page = (forward: boolean) => {
    const offset = String(pageOffset(forms.offset, forms.pageSize, forward));
    patch({ offset });
    void runRead({ mode: 'browse', limit: forms.pageSize, offset });
  };

  // ---- expanding a node

  const expand = async (id: string) => {
    if (!current || stateKey !== null || running) return;
    const ticket = readTicket.current;
    const base = readRef.current;
    setRead((r) => ({ ...r, phase: 'expanding', error: null }));
    try {
      const answer = await expandNode(
        { graph: current, nodeId: id, direction: forms.direction, ...(forms.edgeType.trim() ? { edgeType: forms.edgeType.trim() } : {}), limit: expandLimit, base: base.graph, bound: base.bound },
        conn,
      );
      if (!latest.current.isLatest('read', ticket)) return;
      if (!answer.ok) {
        setRead((r) => ({ ...r, phase: 'ready', error: answer.error || 'expand failed' }));
        return;
      }
      setRead((r) => ({
        ...r, phase: 'ready', graph: answer.graph, bound: answer.bound, summary: answer.summary, note: answer.note,
        expanded: r.expanded.includes(id) ? r.expanded : [...r.expanded, id],
      }));
    } catch (e) {
      if (!latest.current.isLatest('read', ticket)) return;
      setRead((r) => ({ ...r, phase: 'ready', error: errorMessage(e) }));
    }
  };

  // ---- inspector

  const select = (s: Selection) => {
    setSelection(s);
    // A load for another record must never show (nor size a confirmation) here.
    clearInspector();
  };

  const selectedNode: GraphNode | null =
    selection && 'node' in selection
      ? (loaded && 'node' in loaded && loaded.node.id === selection.node ? loaded.node : read.graph.nodes.find((n) => n.id === selection.node) ?? null)
      : null;
  const degree = selection && 'node' in selection && loaded && 'node' in loaded && loaded.node.id === selection.node ? loaded.degree : null;
  const selectedEdge: GraphEdge | null =
    selection && 'edge' in selection
      ? read.graph.edges.find((e) => e.key === selection.edge) ?? (loaded && 'edge' in loaded && loaded.edge.key === selection.edge ? loaded.edge : null)
      : null;

  const loadSelected = async () => {
    if (!current || !selection) return;
    const graph = current;
    const ticket = latest.current.begin('inspect');
    setInspectorError(null);
    try {
      if ('node' in selection) {
        setLoading('node');
        const answer = await loadNode(graph, selection.node, conn);
        if (!latest.current.isLatest('inspect', ticket)) return;
        if (answer.ok) setLoaded({ node: answer.node, degree: answer.degree });
        else setInspectorError(answer.error);
      } else if (selectedEdge?.id) {
        setLoading('edge');
        const answer = await loadEdge(graph, selectedEdge.id, conn);
        if (!latest.current.isLatest('inspect', ticket)) return;
        if (answer.ok) {
          setLoaded({ edge: answer.edge });
          setSelection({ edge: answer.edge.key });
        } else setInspectorError(answer.error);
      }
    } catch (e) {
      if (latest.current.isLatest('inspect', ticket)) setInspectorError(errorMessage(e));
    } finally {
      if (latest.current.isLatest('inspect', ticket)) setLoading(null);
    }
  };

  const askThen = (c: GraphConfirmation, runStep: () => void) => {
    if (!c.required) return runStep();
    setPending({ title: c.title, summary: c.summary, typed: c.typed, phrase: c.phrase, run: runStep });
  };

  const remove = async (kind: 'node' | 'edge', id: string, knownDegree: number | null) => {
    if (!current) return;
    const graph = current;
    try {
      const c = await confirmationFor(kind === 'node' ? 'delete-node' : 'delete-edge', { graph, id, ...(kind === 'node' ? { degree: knownDegree } : {}) }, conn);
      askThen(c, () => {
        void (async () => {
          try {
            const answer = await deleteRecord(graph, kind, id, conn);
            if (!answer.ok) {
              setInspectorError(answer.error || `could not delete the ${kind}`);
              return;
            }
            setStatus(answer.message);
            setSelection(null);
            clearInspector();
            const last = readRef.current.lastRun;
            if (last && current === graph) void runRead(last, answer.message);
          } catch (e) {
            setInspectorError(errorMessage(e));
          }
        })();
      });
    } catch (e) {
      setInspectorError(errorMessage(e));
    }
  };

  // ---- statistics

  const runCounts = useCallback(async () => {
    if (!current) return;
    const graph = current;
    setCounts((c) => ({ graph, nodes: c?.graph === graph ? c.nodes : null, edges: c?.graph === graph ? c.edges : null, error: null, busy: true }));
    try {
      const answer = await countGraph(graph, conn);
      setCounts({ graph, nodes: answer.nodes, edges: answer.edges, error: answer.error, busy: false });
    } catch (e) {
      setCounts({ graph, nodes: null, edges: null, error: errorMessage(e), busy: false });
    }
  }, [current, conn]);
  useEffect(() => {
    if (section === 'statistics' && current && stateKey === null && (!counts || counts.graph !== current)) void runCounts();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [section, current, stateKey]);

  // ---- write tools

  const write = useWriteTools({
    conn,
    graph: current,
    access,
    onCreated: (name) => {
      void reloadNames();
      selectGraph(name);
    },
    onDropped: (name) => {
      void reloadNames();
      setTabs((t) => closeTab(t, name, null).tabs);
      selectGraph(null);
    },
    ask: (p) => setPending(p),
  });

  // ---- menus: the confirmation marker of each risky step, asked once per connection

  const [markers, setMarkers] = useState<Markers>({});
  useEffect(() => {
    let live = true;
    const steps = ['delete-node', 'delete-edge', 'overwrite-node', 'overwrite-edge'] as const;
    Promise.all(steps.map((st) => confirmationFor(st, {}, conn))).then(
      (cs) => live && setMarkers(Object.fromEntries(cs.map((c, i) => [steps[i], c.marker]))),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [conn, access.production]);

  const handlers: ActionHandlers = {
    inspectNode: (id) => select({ node: id }),
    expand: (id) => void expand(id),
    replaceNode: (id) => {
      const n = read.graph.nodes.find((x) => x.id === id);
      write.setNode({ id, labels: n?.labels.join(', ') ?? '', properties: n && n.properties !== undefined && n.properties !== null ? JSON.stringify(n.properties, null, 2) : '' });
      setSection('write');
    },
    deleteNode: (id) => void remove('node', id, degree !== null && selectedNode?.id === id ? degree : null),
    inspectEdge: (key) => select({ edge: key }),
    replaceEdge: (e) => {
      write.setEdge({ id: e.id ?? '', from: e.source, to: e.target, type: e.type ?? '', properties: e.properties !== undefined && e.properties !== null ? JSON.stringify(e.properties, null, 2) : '', keepStored: true });
      setSection('write');
    },
    deleteEdge: (id) => void remove('edge', id, null),
    copy: (text) => void copyText(text).catch((e: unknown) => setStatus(errorMessage(e))),
    reading: () => running,
  };
  const nodeMenu = (id: string) => (
    <RowMenu label={`Actions for node ${id}`} actions={nodeActions(handlers, markers)} target={{ graph: current ?? '', node: id }} situation={session.situation} />
  );
  const edgeMenu = (e: GraphEdge) => (
    <RowMenu label={`Actions for edge ${e.id ?? e.key}`} actions={edgeActions(handlers, markers)} target={{ graph: current ?? '', edge: e }} situation={session.situation} />
  );

  // ---- drawing

  const drawn = useMemo(() => drawnPart(read.graph), [read.graph]);
  const canvasNodes = useMemo(() => toCanvasNodes(drawn.nodes), [drawn.nodes]);
  const canvasEdges = useMemo(() => toCanvasEdges(read.graph.edges), [read.graph.edges]);
  const jsonText = useMemo(() => (current ? resultJson(current, read.graph, read.result) : ''), [current, read.graph, read.result]);
  const expandedSelected = selectedNode ? read.expanded.includes(selectedNode.id) : false;
  const writeReason = access.canWrite ? null : access.reason;

  const graphOptions = current && !names.includes(current) ? [...names, current] : names;

  return (
    <div className="graph-page" aria-busy={running || write.busy || undefined}>
      <Toolbar label="Graph">
        <button type="button" className="primary" disabled={!canRun} onClick={run} title={checkReason ?? undefined}>
          Run
        </button>
        {running ? (
          <>
            <Spinner label="Running" />
            <button type="button" onClick={discard}>
              Discard
            </button>
            <span className="muted graph-note">Stops waiting only — the bridge has no cancellation route, so the server finishes the work.</span>
          </>
        ) : null}
        <Field label="Graph">
          <select value={current ?? ''} onChange={(e) => selectGraph(e.currentTarget.value || null)}>
            <option value="">Select a graph…</option>
            {graphOptions.map((n) => (
              <option key={n} value={n}>
                {n}
              </option>
            ))}
          </select>
        </Field>
        <button type="button" onClick={() => void reloadNames()} disabled={access.state !== 'ok'}>
          Refresh list
        </button>
        <Field label="Expand limit">
          <input
            className="graph-num"
            value={expandLimit}
            inputMode="numeric"
            title={`Every expansion asks for at most this many incident edges (the server would otherwise default to ${EXPAND_SERVER_DEFAULT}).`}
            onChange={(e) => setExpandLimit(e.currentTarget.value)}
          />
        </Field>
        <GraphWriteTools.Bar tools={write} writeReason={writeReason} hasGraph={current !== null} />
        <span className="graph-badges">
          {access.production ? <span className="badge badge-error">production</span> : null}
          {connection.readOnly.readOnly ? <span className="badge">read-only</span> : null}
        </span>
      </Toolbar>

      <GraphWriteTools.Panel tools={write} writeReason={writeReason} hasGraph={current !== null} />

      <div className="graph-tabs" role="tablist" aria-label="Open graphs">
        {tabs.map((t) => (
          <span key={t} className={t === current ? 'graph-tab graph-tab-current' : 'graph-tab'}>
            <button type="button" role="tab" aria-selected={t === current} onClick={() => t !== current && selectGraph(t)}>
              {t}
            </button>
            <button
              type="button"
              className="graph-tab-close"
              aria-label={`Close ${t}`}
              title={`Close ${t}`}
              onClick={() => {
                const next = closeTab(tabs, t, current);
                setTabs(next.tabs);
                if (next.current !== current) selectGraph(next.current);
              }}
            >
              ×
            </button>
          </span>
        ))}
        <button type="button" className="graph-tab-add" aria-label="Create a graph" title="Create a graph" disabled={!access.canWrite} onClick={() => write.openNewGraph()}>
          +
        </button>
      </div>

      <SubTabs
        label="Graph sections"
        active={section}
        onSelect={(id) => setSection(id as Section)}
        tabs={[
          { id: 'query', label: 'Query' },
          { id: 'write', label: 'Write' },
          { id: 'statistics', label: 'Statistics' },
        ]}
      />

      {section === 'query' ? (
        <ModeForm
          mode={mode}
          setMode={setMode}
          forms={forms}
          patch={patch}
          check={check}
          checkReason={checkReason}
          run={run}
          canRun={canRun}
          running={running}
          bound={read.bound}
          lastBrowse={read.lastRun?.mode === 'browse'}
          page={page}
        />
      ) : section === 'write' ? (
        <GraphWriteTools.Forms tools={write} writeReason={writeReason} hasGraph={current !== null} />
      ) : (
        <Statistics counts={counts && counts.graph === current ? counts : null} graph={read.graph} hidden={drawn.hidden} labels={labelsOf(read.graph)} elapsed={read.elapsed} onCount={() => void runCounts()} canCount={current !== null && stateKey === null} />
      )}

      {stateKey !== null ? (
        <div className="data-state data-empty graph-state">
          <p className="data-empty-title">{STATE_TEXT[stateKey][0]}</p>
          <p className="muted">{STATE_TEXT[stateKey][1]}</p>
        </div>
      ) : (
        <div className="graph-result">
          <div className="graph-viewer">
            <BottomViewer
              label="Result"
              active={view}
              onSelect={(id) => setView(id as ResultTab)}
              actions={
                <>
                  <button type="button" className="graph-icon" aria-label="Copy the result as JSON" title="Copy the result as JSON" onClick={() => void copyText(jsonText).catch((e: unknown) => setStatus(errorMessage(e)))}>
                    <svg viewBox="0 0 16 16" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.4" width="14" height="14">
                      <rect x="5.5" y="5.5" width="8" height="8" rx="1.5" />
                      <path d="M10.5 3.5v-1a1 1 0 0 0-1-1h-6a1 1 0 0 0-1 1v6a1 1 0 0 0 1 1h1" />
                    </svg>
                  </button>
                  <button type="button" className="graph-icon" aria-label="Run the last read again" title="Run the last read again" disabled={!read.lastRun || running} onClick={rerun}>
                    ↻
                  </button>
                </>
              }
              views={[
                {
                  id: 'graph',
                  label: 'Graph',
                  content: (
                    <GraphView
                      read={read}
                      hidden={drawn.hidden}
                      nodes={canvasNodes}
                      edges={canvasEdges}
                      selection={selection}
                      focus={read.lastRun?.mode === 'traverse' ? read.lastRun.start : null}
                      onSelect={select}
                      onClear={(kind) => setSelection((s) => (s && kind in s ? null : s))}
                      onExpand={(id) => void expand(id)}
                    />
                  ),
                },
                {
                  id: 'table',
                  label: 'Table',
                  content: <TableView read={read} tab={tableTab} setTab={setTableTab} onInspect={select} onExpand={(id) => void expand(id)} running={running} nodeMenu={nodeMenu} edgeMenu={edgeMenu} />,
                },
                { id: 'json', label: 'JSON', content: <pre className="result-pre graph-json">{jsonText}</pre> },
              ]}
            />
          </div>
          <aside className="graph-inspector" aria-label="Inspector">
            <Inspector
              graphName={current ?? ''}
              node={selectedNode}
              edge={selectedEdge}
              degree={degree}
              loading={loading}
              busy={running || loading !== null}
              expanded={expandedSelected}
              writeReason={writeReason}
              onExpand={(id) => void expand(id)}
              onLoad={() => void loadSelected()}
              onDelete={(kind, id) => void remove(kind, id, kind === 'node' ? degree : null)}
            />
          </aside>
        </div>
      )}

      <div className="graph-messages" aria-live="polite">
        {read.error ? (
          <p className="field-error" role="alert">
            {read.error}{' '}
            <button type="button" disabled={!read.lastRun || running} onClick={rerun}>
              Retry
            </button>
          </p>
        ) : null}
        {inspectorError ? (
          <p className="field-error" role="alert">
            {inspectorError}
          </p>
        ) : null}
        {namesError ? <p className="field-error">{namesError}</p> : null}
        {read.note ? <p className="graph-read-note">{read.note}</p> : null}
        {status ? <p className="graph-status-message">{status}</p> : null}
        {read.bound.warnings.map((w, i) => (
          <p key={i} className="graph-warning">
            {w}
          </p>
        ))}
        <GraphWriteTools.Messages tools={write} />
      </div>

      <div className="graph-status" role="status" aria-label="Graph status">
        {read.phase === 'ready' && read.summary !== null ? (
          <>
            <span>{read.summary}</span>
            {read.bound.truncated ? <span className="badge">truncated</span> : null}
            {read.bound.limitApplied ? <span>{read.bound.limitApplied}</span> : null}
            {read.elapsed !== null ? <span>{formatNumber(read.elapsed)} ms</span> : null}
          </>
        ) : running ? (
          <span>Running…</span>
        ) : (
          <span>No read has run yet</span>
        )}
      </div>

      <ConfirmAction pending={pending} onClose={() => setPending(null)} />
    </div>
  );
}

function labelsOf(graph: GraphModel): string[] {
  const seen: string[] = [];
  for (const n of graph.nodes) for (const l of n.labels) if (!seen.includes(l)) seen.push(l);
  return seen;
}

// ---- the mode forms

function ModeForm(p: {
  mode: ReadMode;
  setMode: (m: ReadMode) => void;
  forms: ModeForms;
  patch: (f: Partial<ModeForms>) => void;
  check: GraphReadCheck | null;
  checkReason: string | null;
  run: () => void;
  canRun: boolean;
  running: boolean;
  bound: GraphBound;
  lastBrowse: boolean;
  page: (forward: boolean) => void;
}) {
  const { mode, forms: f, patch } = p;
  const direction = (
    <Field label="Direction">
      <select value={f.direction} onChange={(e) => patch({ direction: e.currentTarget.value as ModeForms['direction'] })}>
        {GRAPH_DIRECTIONS.map((d) => (
          <option key={d} value={d}>
            {d}
          </option>
        ))}
      </select>
    </Field>
  );
  const edgeType = (
    <Field label="Edge type">
      <input value={f.edgeType} placeholder="any" onChange={(e) => patch({ edgeType: e.currentTarget.value })} />
    </Field>
  );
  const depth = (
    <Field label="Max depth">
      <input className="graph-num" value={f.maxDepth} inputMode="numeric" title={`The server clamps this to ${DEPTH_MAX}.`} onChange={(e) => patch({ maxDepth: e.currentTarget.value })} />
    </Field>
  );
  return (
    <section className="graph-mode" aria-label="Read">
      <div className="graph-mode-buttons" role="radiogroup" aria-label="Read mode">
        {READ_MODES.map((m) => (
          <button key={m.id} type="button" role="radio" aria-checked={mode === m.id} className={mode === m.id ? 'graph-mode-on' : undefined} onClick={() => p.setMode(m.id)}>
            {m.label}
          </button>
        ))}
      </div>
      {mode === 'query' ? (
        <div className="graph-form graph-query">
          <Field label="Cypher (read-only subset)" error={p.checkReason && p.checkReason !== 'Checking…' ? p.checkReason : undefined}>
            <textarea
              rows={4}
              className="mono"
              spellCheck={false}
              value={f.cypher}
              title="Ctrl/Cmd+Enter runs. The server refuses anything outside the subset by name. Without a LIMIT it returns 100 rows and clamps any larger limit to 1000."
              onChange={(e) => patch({ cypher: e.currentTarget.value })}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
                  e.preventDefault();
                  p.run();
                }
              }}
            />
          </Field>
          <div className="graph-starters">
            <span className="muted">Start from</span>
            <button type="button" onClick={() => patch({ cypher: RELATIONSHIPS_STARTER })}>
              Relationships
            </button>
            <button type="button" onClick={() => patch({ cypher: NODES_STARTER })}>
              Nodes only
            </button>
          </div>
          <details className="graph-subset">
            <summary>What this subset supports</summary>
            <p>Supported</p>
            <ul>
              <li>MATCH over one linear pattern: (n:Label {'{'}prop: 'value'{'}'})-[:TYPE]-&gt;(m)</li>
              <li>Bounded variable length: -[:TYPE*1..3]-&gt; (an explicit upper bound is required)</li>
              <li>WHERE with = &lt;&gt; != &lt; &lt;= &gt; &gt;=, AND / OR / NOT and parentheses</li>
              <li>RETURN with AS aliases and DISTINCT</li>
              <li>ORDER BY ... ASC/DESC, SKIP, LIMIT</li>
              <li>Global aggregates: count(*), count(DISTINCT x), min, max, sum, avg</li>
            </ul>
            <p>Refused by name</p>
            <ul>
              <li>Every write clause: CREATE, MERGE, DELETE, SET, REMOVE</li>
              <li>OPTIONAL MATCH, WITH, UNWIND, CALL/YIELD, FOREACH, UNION, LOAD CSV</li>
              <li>Relationship variables -[r:KNOWS]-&gt; and type alternation -[:A|B]-&gt;</li>
              <li>Unbounded variable length (* and *2..), path variables, shortestPath()</li>
              <li>Query parameters ($x) and mixing aggregate with non-aggregate RETURN items</li>
            </ul>
          </details>
        </div>
      ) : mode === 'explore' ? (
        <div className="graph-form">
          <Field label="Start node">
            <input value={f.start} onChange={(e) => patch({ start: e.currentTarget.value })} onKeyDown={(e) => e.key === 'Enter' && p.run()} />
          </Field>
          {direction}
          {edgeType}
          {depth}
          <Field label="Max nodes">
            <input
              className="graph-num"
              value={f.maxNodes}
              inputMode="numeric"
              title={`The server clamps this to ${TRAVERSE_LIMIT_MAX} and stops at 10 000 visited nodes. A traverse returns nodes and BFS depths, not edge records.`}
              onChange={(e) => patch({ maxNodes: e.currentTarget.value })}
            />
          </Field>
        </div>
      ) : mode === 'path' ? (
        <div className="graph-form">
          <Field label="Kind">
            <select
              value={f.pathKind}
              title={
                f.pathKind === 'hops'
                  ? `Minimises hops. Depth is clamped to ${DEPTH_MAX}; a search stopped by the visited-node cap reports itself as inconclusive rather than as “no path”.`
                  : 'Minimises summed edge weight (Dijkstra), so it can return a different path from the fewest-hops search. Bounded by cost, not by depth. An edge missing the property, or holding a non-number, weighs 1.0; a negative weight is refused.'
              }
              onChange={(e) => patch({ pathKind: e.currentTarget.value as ModeForms['pathKind'] })}
            >
              <option value="hops">fewest hops</option>
              <option value="weight">least summed weight</option>
            </select>
          </Field>
          <Field label="From">
            <input value={f.from} onChange={(e) => patch({ from: e.currentTarget.value })} />
          </Field>
          <Field label="To">
            <input value={f.to} onChange={(e) => patch({ to: e.currentTarget.value })} onKeyDown={(e) => e.key === 'Enter' && p.run()} />
          </Field>
          {direction}
          {f.pathKind === 'hops' ? (
            depth
          ) : (
            <Field label="Weight property">
              <input value={f.weightProperty} placeholder="weight" title="An edge missing this property, or holding a non-number, weighs 1.0." onChange={(e) => patch({ weightProperty: e.currentTarget.value })} />
            </Field>
          )}
        </div>
      ) : mode === 'browse' ? (
        <div className="graph-form">
          <Field label="Page size">
            <input
              className="graph-num"
              value={f.pageSize}
              inputMode="numeric"
              title={`Two id-ordered listings, capped by the server at ${BROWSE_MAX} per page (default ${BROWSE_DEFAULT}). A window into the graph, not the graph: edges whose other endpoint falls outside the page are not drawn.`}
              onChange={(e) => patch({ pageSize: e.currentTarget.value })}
            />
          </Field>
          <Field label="Offset">
            <input className="graph-num" value={f.offset} inputMode="numeric" onChange={(e) => patch({ offset: offsetText(e.currentTarget.value) })} />
          </Field>
          <button type="button" disabled={p.running || Number(f.offset) <= 0} onClick={() => p.page(false)}>
            Previous page
          </button>
          <button type="button" disabled={p.running || !(p.lastBrowse && p.bound.truncated)} onClick={() => p.page(true)}>
            Next page
          </button>
        </div>
      ) : (
        <div className="graph-form graph-find">
          <Field label="Label">
            <input value={f.findLabel} placeholder="any" onChange={(e) => patch({ findLabel: e.currentTarget.value })} />
          </Field>
          <Field label="Property">
            <input value={f.findProperty} onChange={(e) => patch({ findProperty: e.currentTarget.value })} />
          </Field>
          <Field label="Equals">
            <input
              value={f.findValue}
              title="Exact equality. There is no search route on the bridge and no text index in the graph engine — Cypher WHERE is the only server-side node predicate."
              onChange={(e) => patch({ findValue: e.currentTarget.value })}
            />
          </Field>
          <label className="graph-check">
            <input type="checkbox" checked={f.findAsNumber} onChange={(e) => patch({ findAsNumber: e.currentTarget.checked })} /> as a number
          </label>
          <Field label="Max rows">
            <input className="graph-num" value={f.findRows} inputMode="numeric" onChange={(e) => patch({ findRows: e.currentTarget.value })} />
          </Field>
          <p className={p.checkReason ? 'field-error graph-runs-as' : 'muted graph-runs-as mono'}>
            {p.checkReason ?? (p.check?.query ? `Runs as ${p.check.query}` : '')}
          </p>
        </div>
      )}
    </section>
  );
}

// ---- result views

function GraphView(p: {
  read: ReadState;
  hidden: number;
  nodes: ReturnType<typeof toCanvasNodes>;
  edges: ReturnType<typeof toCanvasEdges>;
  selection: Selection;
  focus: string | null;
  onSelect: (s: Selection) => void;
  onClear: (kind: 'node' | 'edge') => void;
  onExpand: (id: string) => void;
}) {
  const { read } = p;
  if (read.phase === 'loading' && read.graph.nodes.length === 0) {
    return (
      <div className="data-state data-loading" role="status" aria-busy="true">
        <div className="placeholder-lines" aria-hidden="true">
          <span />
          <span />
          <span style={{ width: '62%' }} />
        </div>
        <span className="visually-hidden">Loading the graph</span>
      </div>
    );
  }
  if (read.result && read.result.rows.length === 0 && read.graph.nodes.length === 0) {
    return (
      <div className="data-state data-empty">
        <p className="data-empty-title">The query matched nothing</p>
        <p className="muted">The query ran and returned no rows. That is an answer, not a failure.</p>
      </div>
    );
  }
  if (read.graph.nodes.length === 0 && !read.result) {
    return (
      <div className="data-state data-empty">
        <p className="data-empty-title">Nothing to show yet</p>
        <p className="muted">Run a bounded read to draw a graph here.</p>
      </div>
    );
  }
  return (
    <>
      {p.hidden > 0 ? (
        <p className="graph-warning">
          {formatNumber(p.hidden)} of {formatNumber(read.graph.nodes.length)} nodes are not drawn — the canvas lays out at most {DRAW_LIMIT}. Every node is listed in full in the Table view.
        </p>
      ) : null}
      <GraphCanvas
        nodes={p.nodes}
        edges={p.edges}
        focusId={p.focus}
        selectedNodeId={p.selection && 'node' in p.selection ? p.selection.node : null}
        selectedEdgeKey={p.selection && 'edge' in p.selection ? p.selection.edge : null}
        onSelectNode={(id) => (id !== null ? p.onSelect({ node: id }) : p.onClear('node'))}
        onSelectEdge={(key) => (key !== null ? p.onSelect({ edge: key }) : p.onClear('edge'))}
        onExpand={p.onExpand}
      />
    </>
  );
}

function TableView(p: {
  read: ReadState;
  tab: TableTab;
  setTab: (t: TableTab) => void;
  onInspect: (s: Selection) => void;
  onExpand: (id: string) => void;
  running: boolean;
  nodeMenu: (id: string) => ReactNode;
  edgeMenu: (edge: GraphEdge) => ReactNode;
}) {
  const { graph, result } = p.read;
  const tabs = [
    { id: 'nodes', label: 'Nodes', count: graph.nodes.length },
    { id: 'edges', label: 'Edges', count: graph.edges.length },
    ...(result ? [{ id: 'rows', label: 'Rows', count: result.rows.length }] : []),
  ];
  const tab = p.tab === 'rows' && !result ? 'nodes' : p.tab;
  const mono = (text: string) => <span className="mono">{text}</span>;
  const actions: TableColumn<never>['header'] = <span className="visually-hidden">Actions</span>;
  const nodeColumns: TableColumn<GraphNode>[] = [
    { key: 'id', header: 'Id', cell: (n) => mono(n.id) },
    { key: 'labels', header: 'Labels', cell: (n) => (n.labels.length ? n.labels.join(', ') : '—') },
    { key: 'depth', header: 'Depth', cell: (n) => n.depth ?? '—' },
    {
      key: 'actions',
      header: actions,
      cell: (n) => (
        <span className="graph-row-actions">
          <button type="button" onClick={() => p.onInspect({ node: n.id })}>
            Inspect
          </button>
          <button type="button" disabled={p.running} title={p.running ? 'A read is in flight. Wait for it, or discard it.' : undefined} onClick={() => p.onExpand(n.id)}>
            Expand neighbours
          </button>
          {p.nodeMenu(n.id)}
        </span>
      ),
    },
  ];
  const edgeColumns: TableColumn<GraphEdge>[] = [
    { key: 'id', header: 'Id', cell: (e) => mono(e.id ?? 'none') },
    { key: 'type', header: 'Type', cell: (e) => e.type ?? '—' },
    { key: 'source', header: 'Source', cell: (e) => mono(e.source) },
    { key: 'target', header: 'Target', cell: (e) => mono(e.target) },
    { key: 'origin', header: 'Origin', cell: (e) => <span className="badge">{e.inferred ? 'implied' : 'returned'}</span> },
    {
      key: 'actions',
      header: actions,
      cell: (e) => (
        <span className="graph-row-actions">
          <button type="button" onClick={() => p.onInspect({ edge: e.key })}>
            Inspect
          </button>
          {p.edgeMenu(e)}
        </span>
      ),
    },
  ];
  return (
    <div className="graph-table">
      <SubTabs label="Result tables" active={tab} onSelect={(id) => p.setTab(id as TableTab)} tabs={tabs} />
      <div className="graph-table-scroll">
        {tab === 'nodes' ? (
          graph.nodes.length === 0 ? (
            <p className="muted">No nodes in this result.</p>
          ) : (
            <Table caption="Nodes" columns={nodeColumns} rows={graph.nodes} rowKey={(n) => n.id} />
          )
        ) : tab === 'edges' ? (
          graph.edges.length === 0 ? (
            <p className="muted">No edges in this result. Expand a node to fetch its incident edges.</p>
          ) : (
            <Table caption="Edges" columns={edgeColumns} rows={graph.edges} rowKey={(e) => e.key} />
          )
        ) : result ? (
          <Table
            caption="Rows"
            columns={result.columns.map((c, j): TableColumn<unknown[]> => ({ key: `${j}:${c}`, header: c, cell: (row) => <span className="mono">{cellText(row[j])}</span> }))}
            rows={result.rows}
            rowKey={(_, i) => i}
          />
        ) : null}
      </div>
    </div>
  );
}

// ---- inspector

function Inspector(p: {
  graphName: string;
  node: GraphNode | null;
  edge: GraphEdge | null;
  degree: number | null;
  loading: 'node' | 'edge' | null;
  busy: boolean;
  expanded: boolean;
  writeReason: string | null;
  onExpand: (id: string) => void;
  onLoad: () => void;
  onDelete: (kind: 'node' | 'edge', id: string) => void;
}) {
  if (p.node) {
    const n = p.node;
    return (
      <div className="graph-inspect">
        <h3>
          Node {p.loading === 'node' ? <Spinner label="Loading node" /> : null}
        </h3>
        <dl>
          <dt>Id</dt>
          <dd className="mono">{n.id}</dd>
          <dt>Labels</dt>
          <dd>{n.labels.length ? n.labels.map((l) => <span key={l} className="badge">{l}</span>) : 'none'}</dd>
          {n.depth !== undefined ? (
            <>
              <dt>BFS depth</dt>
              <dd>{n.depth}</dd>
            </>
          ) : null}
          <dt>Graph</dt>
          <dd>{p.graphName}</dd>
          {p.degree !== null ? (
            <>
              <dt>Degree</dt>
              <dd>{counted(p.degree, 'incident edge')}</dd>
            </>
          ) : null}
          <dt>Properties</dt>
          <dd>
            <Properties value={n.properties} present={'properties' in n} />
          </dd>
        </dl>
        <div className="graph-inspect-buttons">
          <button type="button" disabled={p.busy} onClick={() => p.onExpand(n.id)}>
            {p.expanded ? 'Expand again' : 'Expand neighbours'}
          </button>
          <button type="button" disabled={p.busy} onClick={p.onLoad}>
            Load from the server
          </button>
          <button type="button" className="danger" disabled={p.busy || p.writeReason !== null} title={p.writeReason ?? undefined} onClick={() => p.onDelete('node', n.id)}>
            Delete node
          </button>
        </div>
      </div>
    );
  }
  if (p.edge) {
    const e = p.edge;
    return (
      <div className="graph-inspect">
        <h3>
          Edge {p.loading === 'edge' ? <Spinner label="Loading edge" /> : null}
        </h3>
        <dl>
          <dt>Id</dt>
          <dd className="mono">{e.id ?? 'none — this connection came from a response that carried no edge record'}</dd>
          <dt>Type</dt>
          <dd>{e.type ?? 'not returned'}</dd>
          <dt>Direction</dt>
          <dd>{e.undirected ? 'not stated by this response' : e.inferred ? 'implied by BFS depth 1, not returned' : `${e.source} → ${e.target}`}</dd>
          <dt>Source</dt>
          <dd className="mono">{e.source}</dd>
          <dt>Target</dt>
          <dd className="mono">{e.target}</dd>
          <dt>Graph</dt>
          <dd>{p.graphName}</dd>
          <dt>Properties</dt>
          <dd>
            {e.inferred ? (
              'This line is the depth-1 hop a BFS traverse implies, not an edge record. It has no properties to show; run a neighbours expansion on either endpoint to fetch the real edge.'
            ) : (
              <Properties value={e.properties} present={'properties' in e} />
            )}
          </dd>
        </dl>
        <div className="graph-inspect-buttons">
          <button type="button" disabled={p.busy || !e.id} title={e.id ? undefined : 'This connection has no edge id to look up.'} onClick={p.onLoad}>
            Load from the server
          </button>
          <button
            type="button"
            className="danger"
            disabled={p.busy || p.writeReason !== null || !e.id}
            title={p.writeReason ?? (e.id ? undefined : 'This connection has no edge id to delete.')}
            onClick={() => e.id && p.onDelete('edge', e.id)}
          >
            Delete edge
          </button>
        </div>
      </div>
    );
  }
  return <p className="muted">Select a node or an edge — on the canvas, or from the Table view — to inspect it.</p>;
}

function Properties({ value, present }: { value: unknown; present: boolean }) {
  if (!present || value === undefined) return <>This response did not carry the properties for this record — it carried the id. Load it from the server to see them.</>;
  if (value === null) return <>No properties (the server returned JSON null).</>;
  if (typeof value === 'object' && !Array.isArray(value) && Object.keys(value).length === 0) return <>No properties.</>;
  return <JsonViewer value={value} label="Properties" />;
}

// ---- statistics

function Statistics(p: {
  counts: Counts | null;
  graph: GraphModel;
  hidden: number;
  labels: string[];
  elapsed: number | null;
  onCount: () => void;
  canCount: boolean;
}) {
  const n = (v: number | null | undefined) => (typeof v === 'number' ? formatNumber(v) : '—');
  return (
    <section className="graph-stats" aria-label="Statistics">
      <dl>
        <dt>Nodes in this graph</dt>
        <dd>{n(p.counts?.nodes)}</dd>
        <dt>Edges in this graph</dt>
        <dd>{n(p.counts?.edges)}</dd>
        <dt>Nodes displayed</dt>
        <dd>{formatNumber(p.graph.nodes.length)}</dd>
        <dt>Edges displayed</dt>
        <dd>{formatNumber(p.graph.edges.length)}</dd>
        <dt>Not drawn</dt>
        <dd>{p.hidden > 0 ? formatNumber(p.hidden) : '—'}</dd>
        <dt>Last read</dt>
        <dd>{p.elapsed !== null ? `${formatNumber(p.elapsed)} ms` : '—'}</dd>
        <dt>Labels in this result</dt>
        <dd>{p.labels.length ? p.labels.join(', ') : '—'}</dd>
      </dl>
      <button
        type="button"
        disabled={!p.canCount || p.counts?.busy === true}
        title="Two bounded requests (limit 1) that read the server's own totals. Nothing is traversed to count."
        onClick={p.onCount}
      >
        Count
      </button>
      {p.counts?.error ? <p className="field-error">{p.counts.error}</p> : null}
      <p className="muted">Label and relationship-type catalogs, and per-label counts, are not yet exposed through the Studio API.</p>
    </section>
  );
}
