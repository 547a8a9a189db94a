// The Graph page's way into the core. The core sends every graph request, reads
// every reply shape (node, edge, neighbours, traverse, path, node and edge
// pages, Cypher rows) into one normalised model, merges expansions and builds
// the texts of notes, summaries and confirmations; the page lays out, draws and
// orchestrates. Every command takes `connection` (absent: the active one).
//
//   graph.access      {}                        → GraphAccess: read state ('ok', 'unsupported' engine off,
//                                                  'forbidden' no graph_read, 'disconnected'), write gate and reason
//   graph.list        {}                        → {ok, names} | {ok:false, error}: the graph names
//   graph.checkRead   {request}                 → {reason, query, request}: the read-only Cypher check, the Find
//                                                  builder ("Runs as …") and number normalisation; sends nothing
//   graph.read        {graph, request, requestId?} → GraphReadAnswer: runs one read mode (query, find, traverse,
//                                                  path, weighted, browse) and answers the model with bound, note,
//                                                  summary, Rows result and path facts; requestId: bridge.cancel
//   graph.expand      {graph, nodeId, direction, edgeType?, limit, base, bound} → the neighbours merged into
//                                                  `base` with note "Expanded “id”: …" and the growth counts
//   graph.loadNode    {graph, id}               → the stored node and its degree (both directions), for the inspector
//   graph.loadEdge    {graph, id}               → the stored edge
//   graph.delete      {graph, kind, id}         → "Deleted node “id”." or the server's words
//   graph.counts      {graph}                   → the server's node and edge totals (Statistics)
//   graph.confirmation {step, graph?, id?, degree?, count?} → title, summary, phrase of a risky step, and the
//                                                  menu marker ("typed", "confirm", "none")
//   graph.checkWrite  {form}                    → why "Write node"/"Write edge" stays disabled, or null
//   graph.prepareWrite {graph, form}            → does the record exist (a failed check counts as yes), its stored
//                                                  copy, and the overwrite confirmation to ask (null: write at once)
//   graph.write       {graph, form}             → writes the node or edge; an edge that replaces one keeps its stored
//                                                  properties unless the form gives others or says not to keep them
//   graph.create / graph.drop {graph}           → "Creating graph “g” succeeded." or the server's words
//   graph.exportName  {graph}                   → "{graph}.graph.json", safe as a file name
//   graph.exportStart {graph, target}           → a job writing {"nodes", "edges"} to a path or a download
//   graph.importCheck {file}                    → counts of the file's nodes and edges, or the file's fault
//   graph.importStart {graph, file, create?}    → a job sending the file in batches, nodes before edges
//   graph.progress / graph.cancel {job}         → the job's state, progress and result; stops it
import { invoke } from '../platform/channel';
import type {
  ExportTarget,
  FileRef,
  GraphAccess,
  GraphBound,
  GraphConfirmation,
  GraphDirection,
  GraphEdge,
  GraphExpandAnswer,
  GraphImportCheckAnswer,
  GraphJobProgress,
  GraphModel,
  GraphNode,
  GraphNumber,
  GraphReadAnswer,
  GraphReadCheck,
  GraphReadRequest,
  GraphStep,
  GraphStepAnswer,
  GraphWriteForm,
  GraphWritePrepareAnswer,
} from '../platform/commands';

export type {
  GraphAccess,
  GraphAccessState,
  GraphBound,
  GraphConfirmation,
  GraphDirection,
  GraphEdge,
  GraphExpandAnswer,
  GraphExportResult,
  GraphImportCheckAnswer,
  GraphImportResult,
  GraphJobProgress,
  GraphModel,
  GraphNode,
  GraphNotification,
  GraphNumber,
  GraphPathFacts,
  GraphQueryResult,
  GraphReadAnswer,
  GraphReadCheck,
  GraphReadRequest,
  GraphShown,
  GraphStep,
  GraphStepAnswer,
  GraphWriteForm,
  GraphWritePrepareAnswer,
} from '../platform/commands';

/** Direction selectors offer these, in this order. */
export const GRAPH_DIRECTIONS: readonly GraphDirection[] = ['outgoing', 'incoming', 'both'];

export const EMPTY_GRAPH: GraphModel = { nodes: [], edges: [] };
export const EMPTY_BOUND: GraphBound = { truncated: false, warnings: [] };

interface On {
  connection?: string;
}
const on = (c?: string): On => (c === undefined ? {} : { connection: c });

export const graphAccess = (connection?: string): Promise<GraphAccess> => invoke('graph.access', on(connection));

export const listGraphs = (connection?: string) => invoke('graph.list', on(connection));

export const checkRead = (request: GraphReadRequest): Promise<GraphReadCheck> => invoke('graph.checkRead', { request });

export const readGraph = (graph: string, request: GraphReadRequest, opts: { connection?: string; requestId?: string } = {}): Promise<GraphReadAnswer> =>
  invoke('graph.read', { ...on(opts.connection), graph, request, ...(opts.requestId ? { requestId: opts.requestId } : {}) });

export const expandNode = (
  args: { graph: string; nodeId: string; direction: GraphDirection; edgeType?: string; limit: GraphNumber; base: GraphModel; bound: GraphBound; requestId?: string },
  connection?: string,
): Promise<GraphExpandAnswer> => invoke('graph.expand', { ...on(connection), ...args });

export const loadNode = (graph: string, id: string, connection?: string) => invoke('graph.loadNode', { ...on(connection), graph, id });

export const loadEdge = (graph: string, id: string, connection?: string) => invoke('graph.loadEdge', { ...on(connection), graph, id });

export const deleteRecord = (graph: string, kind: 'node' | 'edge', id: string, connection?: string): Promise<GraphStepAnswer> =>
  invoke('graph.delete', { ...on(connection), graph, kind, id });

export const countGraph = (graph: string, connection?: string) => invoke('graph.counts', { ...on(connection), graph });

export const confirmationFor = (
  step: GraphStep,
  details: { graph?: string; id?: string; degree?: number | null; count?: number | null } = {},
  connection?: string,
): Promise<GraphConfirmation> => invoke('graph.confirmation', { ...on(connection), step, ...details });

export const checkWrite = (form: GraphWriteForm) => invoke('graph.checkWrite', { form });

export const prepareWrite = (graph: string, form: GraphWriteForm, connection?: string): Promise<GraphWritePrepareAnswer | { inputError: string }> =>
  invoke('graph.prepareWrite', { ...on(connection), graph, form });

export const writeRecord = (graph: string, form: GraphWriteForm, connection?: string) => invoke('graph.write', { ...on(connection), graph, form });

export const createGraph = (graph: string, connection?: string): Promise<GraphStepAnswer> => invoke('graph.create', { ...on(connection), graph });

export const dropGraph = (graph: string, connection?: string): Promise<GraphStepAnswer> => invoke('graph.drop', { ...on(connection), graph });

export const exportName = (graph: string): Promise<string> => invoke('graph.exportName', { graph });

export const startExport = (graph: string, target: ExportTarget, connection?: string) =>
  invoke('graph.exportStart', { ...on(connection), graph, target });

export const checkImportFile = (file: FileRef): Promise<GraphImportCheckAnswer> => invoke('graph.importCheck', { file });

export const startImport = (graph: string, file: FileRef, create: boolean, connection?: string) =>
  invoke('graph.importStart', { ...on(connection), graph, file, ...(create ? { create: true } : {}) });

export const jobProgress = (job: string): Promise<GraphJobProgress> => invoke('graph.progress', { job });

export const cancelJob = (job: string) => invoke('graph.cancel', { job });

/** Is this a node (not an edge) of the model? */
export const isGraphNode = (record: GraphNode | GraphEdge): record is GraphNode => !('key' in record);
