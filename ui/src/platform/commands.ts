// Types of every command's arguments and result. Each subsystem adds its
// commands to CommandMap; invoke() is typed from it.

export interface SaveFilter {
  name: string;
  extensions: string[];
}

export interface IdentityRecord {
  version: string;
  identifier: string;
  platform: string;
  arch: string;
  data_dir: string | null;
  log_file: string | null;
}

// ---- frame: connection set, store, bridge calls and the SQL helpers it uses

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

export interface EnvironmentBadge {
  id: string;
  label: string;
  tone: 'error' | 'neutral';
  hint: string;
}

export interface ReadOnlyInfo {
  readOnly: boolean;
  reason: 'profile' | 'permissions' | null;
  unknown: boolean;
  explanation: string;
  badge?: { text: string; hint: string };
}

export interface ConnectionSummary {
  id: string;
  label: string;
  host: string;
  port: number;
  tls: boolean;
  secure: boolean;
  mock: boolean;
  baseUrl: string;
  /** "{host}:{port}", or the mock's own address "mock://offline". */
  address: string;
  username: string;
  roles: string[];
  permissions: string[];
  status: string;
  active: boolean;
  environment: EnvironmentBadge;
  production: boolean;
  readOnly: ReadOnlyInfo;
  engines: JsonValue[];
  serverVersion: JsonValue;
  health: JsonValue;
  capabilities: JsonValue;
}

export interface ConnectionSetSummary {
  activeId: string | null;
  connecting?: boolean;
  connections: ConnectionSummary[];
}

export interface ModuleStatusAnswer {
  connection: string;
  modules: { kind: string; enabled: boolean }[] | null;
  error: string | null;
  loading: boolean;
  enabled: Record<string, boolean>;
}

export interface ColumnSchema {
  name: string;
  type: string;
  nullable: boolean;
}

export interface TableSchema {
  table: string;
  primaryKey: string | null;
  columns: ColumnSchema[];
}

/** `revision` names the value a write left (absent when it changed nothing);
 *  store.patchDraft takes a change against it. */
export type StoreWriteAnswer = ({ saved: true } | { saved: false; message: string }) & { revision?: number };
/** A change of a text in UTF-16 offsets of the text before it. */
export type TextChange = { from: number; to: number; insert: string };

// ---- sql: write guard and row editing

export interface WriteAccess {
  canWrite: boolean;
  production: boolean;
  reason: string | null;
}

export type StatementKind = 'delete' | 'update' | 'drop' | 'truncate' | 'alter';

export interface ConfirmationAnswer {
  required: boolean;
  typed: boolean;
  summary: string;
  kind: StatementKind | null;
  production: boolean;
  /** The word to type: "PRODUCTION" on a production connection, else "RUN". */
  phrase: string;
  title: string;
  /** The text that will be sent, trimmed. */
  preview: string;
}

export interface EditGate {
  table: string;
  pkColumn: string;
  pkIndex: number;
  /** One per result column: its schema column, or null when it has none. */
  columns: (ColumnSchema | null)[];
}

export interface RowEditAnswer {
  statement: string;
  kind: 'update' | 'delete' | 'insert';
  ok: boolean;
  rowsAffected: number | null;
  error?: string;
}

export type CellLiteralAnswer = { ok: true; literal: string; display: string } | { ok: false; error: string };

// ---- connections: login, add-server and session-expired screens

export interface ServerAddressArgs {
  host: string;
  port: number | null;
  tls?: boolean;
  /** Lets "bridge.cancel" end a connect or test that hangs. */
  requestId?: string;
}

export interface ConnectArgs extends ServerAddressArgs {
  username: string;
  password: string;
  mock: boolean;
  keep?: boolean;
  environment?: string;
  readOnly?: boolean;
}

export type ConnectAnswer = ConnectionSetSummary & { kept: 'kept' | 'unavailable' | 'no'; keptMessage?: string };

export type LoginOutcomeKind =
  | 'ok'
  | 'authentication_failed'
  | 'permission_denied'
  | 'server_unavailable'
  | 'tls_error'
  | 'rate_limited'
  | 'unsupported'
  | 'malformed_endpoint'
  | 'failed';

export interface LoginOutcome {
  outcome: LoginOutcomeKind;
  label: string;
  message: string;
  elapsedMs: number;
  serverVersion?: string;
  engines?: string[];
}

export interface ServerProfile {
  id: string;
  label: string;
  connection: { host: string; port: number; tls?: true };
  tls: { verify: boolean };
  environment: string;
  lastUsername?: string;
  readOnly?: true;
}

// ---- files: one reference for both modes, result exports, the CSV reader

/** A file the core reads or writes: a path from the native dialog (desktop) or
 *  an id from POST /files (browser). */
/** What one run command of the SQL console sends (see core/sql/console.hpp). */
export type PlannedRequestAnswer = { text: string; start: number | null; statements: number; transaction: boolean; read: boolean; label: string; structure: boolean };
/** `requests` is the first page of `count`; with more, `planId` fetches the rest (sql.planPage). */
export interface RunPlanAnswer {
  requests: PlannedRequestAnswer[];
  count: number;
  planId: string | null;
  script: boolean;
  changesData: boolean;
  refusal: string | null;
  confirmation: ConfirmationAnswer;
}

export interface TableImportAnswer {
  source: 'csv' | 'json';
  inserted: number;
  failed: number;
  errors: { item: string; error: string }[];
}

export type FileRef = { path: string } | { fileId: string };

export interface ChosenFile {
  name: string;
  size: number | null;
}

export interface ExportSelection {
  /** A kept answer (bridge.call with keep: true); absent or expired: `result` is sent. */
  resultRef?: string;
  result?: JsonValue;
  format: 'csv' | 'json';
  /** Payload column indices in displayed order. */
  columns: number[];
  /** Payload row indices in output order; null: payload order. */
  rows: number[] | null;
}

export type ExportTarget = { path: string } | { download: true };

export type ExportAnswer = { path: string; name: string; size: number } | { fileId: string; name: string; size: number };

export interface CsvReadAnswer {
  name: string;
  size: number;
  header: string[];
  recordCount: number;
  badRowCount: number;
  preview: { row: number; fields: string[] }[];
  /** The first 1000 bad rows, by row. */
  badRows: { row: number; error: string }[];
}

// ---- object explorer

export interface TreeNode {
  id: string;
  kind: string;
  label: string;
  name?: string;
  parent?: string;
  detail?: string;
  schema?: string;
  columns?: { name: string; type: string }[];
  primaryKey?: string;
}

export type TreeChildrenAnswer = { children: TreeNode[] } | { error: string };
// ---- cache: the key browser

export type CacheTtlState = 'none' | 'expired' | 'unknown' | 'expiring';

/** A time to live as the core writes it out: "no expiry", "1 h 5 m", … */
export interface CacheTtl {
  state: CacheTtlState;
  text: string;
  title: string;
}

export interface CacheKeyRow {
  key: string;
  ttl_ms?: JsonValue;
  bytes?: number;
  ttl: CacheTtl;
}

export interface CacheScanArgs {
  connection?: string;
  namespace: string;
  pattern?: string;
  /** The Limit field's text (the core reads it), or a page size. */
  limit?: string | number;
  cursor?: string;
}

export type CacheKeysAnswer =
  | { inputError: string }
  | { ok: boolean; error?: string; hasJson: boolean; keys: CacheKeyRow[]; nextCursor: string | null; scanTruncated: boolean; scanned: number | null };

export type CacheOp = 'get' | 'exists' | 'ttl' | 'set' | 'setnx' | 'incr' | 'expire' | 'persist' | 'delete';

export interface CacheRunArgs {
  connection?: string;
  op: CacheOp;
  namespace: string;
  key: string;
  value?: string;
  /** The TTL field's text (set, setnx, expire); the core reads it. */
  ttl?: string;
  /** The "By" field's text (incr). */
  by?: string;
}

export type CacheRunAnswer = { inputError: string } | { reply: { [key: string]: JsonValue }; ttl: CacheTtl | null; valueJson: boolean };

export interface CacheConfirmationAnswer {
  step: 'delete' | 'persist' | 'overwrite' | 'create' | 'import';
  asked: boolean;
  typed: boolean;
  title: string;
  summary: string;
  phrase: string;
}

export type CacheExportAnswer =
  | { ok: false; error: string }
  | { ok: true; count: number; truncated: boolean; warning: string; message: string; file: ExportAnswer };

export type CacheImportCheckAnswer = { fileError: string } | { name: string; size: number; count: number };

export type CacheImportAnswer =
  | { fileError: string }
  | { imported: number; failed: number; errors: { item: number; error: string }[]; counted: boolean; error?: string };

export type BackupModel = 'sql' | 'document' | 'vector' | 'graph' | 'cache';
export type BackupFormat = 'sql' | 'json' | 'csv' | 'jsonl' | 'tar';

export interface BackupScope {
  model: 'all' | BackupModel;
  /** One object of the model; absent: all of them. */
  name?: string;
  /** SQL only, without a name: the tables and objects of this schema. */
  schema?: string;
}

export interface DumpOptions {
  sections?: 'all' | 'schema' | 'data';
  dropFirst?: boolean;
  ifNotExists?: boolean;
  indexes?: boolean;
  objects?: boolean;
  triggers?: boolean;
  rowsPerInsert?: number;
  columnNames?: boolean;
}

export interface SummaryLine {
  label: string;
  count: number;
  unit: string;
}

export interface BackupResult {
  name: string;
  mime: string;
  lines: SummaryLine[];
  /** Things to read before relying on the file. */
  warnings: string[];
  notes: string[];
  bytes: number;
  file: ExportAnswer;
}

export type JobState = 'running' | 'done' | 'failed' | 'cancelled';

export interface BackupProgress {
  job: string;
  kind: 'backup';
  state: JobState;
  elapsedMs: number;
  progress: { phase?: string; objectsDone?: number; objectsTotal?: number; rows?: number; bytes?: number };
  result?: BackupResult;
  error?: string;
}

// ---- graph: the normalised model the core reads every graph reply into (see ui/src/graph/graphApi.ts)

export type GraphDirection = 'outgoing' | 'incoming' | 'both';

export interface GraphNode {
  id: string;
  labels: string[];
  /** Absent: the reply did not carry them. null: the server sent JSON null. */
  properties?: JsonValue;
  /** Breadth-first depth, from traverse replies. */
  depth?: number;
  /** The id as drawn under the node: cut to 9 characters + "…" when longer than 10. */
  caption: string;
}

export interface GraphEdge {
  /** "id:{id}", or "pair:" + JSON of [source, target, type or ""] when there is no id. */
  key: string;
  /** Absent when the reply implied the connection without an edge record. */
  id?: string;
  source: string;
  target: string;
  type?: string;
  properties?: JsonValue;
  /** A depth-1 hop a traverse implies, not an edge record. */
  inferred: boolean;
  /** The reply did not say which way the hop points (path in direction both). */
  undirected: boolean;
}

export interface GraphModel {
  nodes: GraphNode[];
  edges: GraphEdge[];
}

export interface GraphBound {
  truncated: boolean;
  total?: number;
  limitApplied?: string;
  warnings: string[];
}

/** What every read and expansion answers beside the model. */
export interface GraphShown {
  graph: GraphModel;
  bound: GraphBound;
  /** "{n} nodes, {m} edges[, {k} more not drawn][, truncated by the server][, {total} in the graph]". */
  summary: string;
  /** Nodes past the drawing bound (the canvas draws the first `drawLimit`). */
  hidden: number;
  drawLimit: number;
  /** Distinct labels of the nodes, in order of first appearance. */
  labels: string[];
}

export interface GraphQueryResult {
  columns: string[];
  rows: JsonValue[][];
}

export interface GraphPathFacts {
  found: boolean;
  hops: number;
  totalCost: number | null;
  undirected: boolean;
  message: string | null;
}

/** Numbers may be the form's texts: the core reads and normalises them. */
export type GraphNumber = number | string;

export type GraphReadRequest =
  | { mode: 'query'; cypher: string }
  | { mode: 'find'; label: string; property: string; value: string; asNumber: boolean; rows: GraphNumber }
  | { mode: 'traverse'; start: string; direction: GraphDirection; edgeType: string; maxDepth: GraphNumber; limit: GraphNumber }
  | { mode: 'path'; from: string; to: string; direction: GraphDirection; edgeType: string; maxDepth: GraphNumber }
  | { mode: 'weighted'; from: string; to: string; direction: GraphDirection; weightProperty: string }
  | { mode: 'browse'; limit: GraphNumber; offset: GraphNumber };

export type GraphReadCheck = {
  /** Why Run stays disabled ("Enter a query.", "`SET` is refused…", "Give a label, a property, or both."), or null. */
  reason: string | null;
  /** Query and Find: the Cypher text that will be sent ("Runs as {query}"). */
  query: string | null;
  /** The request with trimmed texts and normalised numbers, as it will be sent. */
  request: GraphReadRequest;
};

export type GraphReadAnswer =
  | (GraphShown & {
      ok: true;
      request: GraphReadRequest;
      note: string | null;
      /** Query and Find: the Rows table. */
      result: GraphQueryResult | null;
      /** Query and Find: the note the query dock shows with the outcome. */
      queryNote: string | null;
      /** Path and weighted path. */
      path: GraphPathFacts | null;
      elapsedMs: number;
    })
  | { ok: false; error: string; code: string | null; inputError: boolean; aborted: boolean };

export type GraphExpandAnswer =
  | (GraphShown & { ok: true; note: string; addedNodes: number; addedEdges: number; limitReached: boolean; limit: number })
  | { ok: false; error: string; aborted: boolean };

export type GraphAccessState = 'ok' | 'unsupported' | 'forbidden' | 'disconnected';

export interface GraphAccess {
  /** Why no read may be sent, or 'ok'. */
  state: GraphAccessState;
  canWrite: boolean;
  production: boolean;
  /** The write reason ("The graph engine is switched off on this server.", …), or null. */
  reason: string | null;
  mock: boolean;
}

export type GraphStep =
  | 'drop-graph'
  | 'delete-node'
  | 'delete-edge'
  | 'overwrite-node'
  | 'overwrite-edge'
  | 'import'
  | 'create-node'
  | 'create-edge'
  | 'create-graph';

export interface GraphConfirmation {
  step: GraphStep;
  required: boolean;
  typed: boolean;
  /** What to type when `typed`. */
  phrase: string;
  title: string;
  summary: string;
  /** For menus: "typed", "confirm" or "none". */
  marker: 'typed' | 'confirm' | 'none';
}

/** The outcome of one write-tool step: "{step} succeeded." or the server's words. */
export type GraphStepAnswer = { ok: true; message: string } | { ok: false; error: string };

export type GraphWriteForm =
  | { kind: 'node'; id: string; labels: string; properties: string }
  | {
      kind: 'edge';
      id: string;
      from: string;
      to: string;
      type: string;
      /** Properties (JSON) text; blank: none given. */
      properties?: string;
      /** With no properties given, keep the stored edge's properties when it exists (default true). */
      keepStored?: boolean;
    };

export interface GraphWritePrepareAnswer {
  /** A failed check counts as existing: the user is asked before anything is overwritten. */
  exists: boolean;
  checkFailed: boolean;
  stored: GraphNode | GraphEdge | null;
  /** Asked before writing when not null. */
  confirmation: GraphConfirmation | null;
}

export interface GraphNotification {
  kind: 'success' | 'error' | 'info';
  title: string;
  detail: string;
}

export interface GraphExportResult {
  ok: boolean;
  error?: string;
  message?: string;
  nodeCount?: number;
  edgeCount?: number;
  /** The server said the export is not the whole graph, or sent fewer records than it counted. */
  truncated?: boolean;
  file?: ExportAnswer;
  notification: GraphNotification;
}

export interface GraphImportResult {
  ok: boolean;
  error?: string;
  nodesImported: number;
  edgesImported: number;
  imported: number;
  failed: number;
  /** Items read "{phase} {item}". */
  errors: { item: string; error: string }[];
  created: boolean;
  /** "{imported} imported, {failed} failed." */
  outcome: string;
  message: string;
  notification: GraphNotification;
}

export interface GraphJobProgress {
  job: string;
  kind: 'graph-export' | 'graph-import';
  state: JobState;
  elapsedMs: number;
  progress: { phase?: 'asking' | 'writing' | 'reading' | 'nodes' | 'edges'; done?: number; total?: number };
  result?: GraphExportResult | GraphImportResult;
  error?: string;
}

export type GraphImportCheckAnswer = { fileError: string } | { name: string; size: number; nodes: number; edges: number; count: number };

// ---- vector: the Vectors page

export interface VectorAccess {
  canRead: boolean;
  canWrite: boolean;
  production: boolean;
  reason: string | null;
  readTitle: string | null;
  readHint: string | null;
}

export interface VectorDescription {
  collection: string;
  /** Known dimension only: 0 or less from a server is unknown (null). */
  dimension: number | null;
  dimensionText: string;
  metric: string;
  count: number | null;
  quantization: string | null;
  scale: string;
}

export interface VectorRecord {
  id: string;
  vector: number[];
  metadata?: JsonValue;
  dims: number;
  summary: string;
  /** The first 256 values, formatted. */
  values: string[];
  metadataText: string;
}

export interface VectorHit {
  id: string;
  score: number;
  scoreText: string;
  distanceText?: string;
  share?: number;
  metadata?: JsonValue;
  metadataText: string;
}

export interface VectorReport {
  index: string | null;
  indexLong: string | null;
  indexShort: string | null;
  plan: JsonValue;
  indexUsed: JsonValue;
  scanReason: string | null;
}

export type VectorSearchAnswer =
  | { inputError: string }
  | { ok: boolean; error?: string; hits: VectorHit[]; requestedTopK: number; metric: string | null; scale: string; report: VectorReport };

export type VectorStep = 'drop-collection' | 'delete-record' | 'overwrite-record' | 'import';

export interface VectorTransferProgress {
  job: string;
  kind: 'vector-export' | 'vector-import';
  state: JobState;
  elapsedMs: number;
  progress: { phase?: 'reading' | 'writing'; done?: number; total?: number };
  result?:
    | { ok: false; error: string }
    | { ok: true; count: number; truncated: boolean; message: string; file: ExportAnswer }
    | { fileError: string }
    | {
        imported: number; failed: number; errors: { item: number | string; error: string }[]; counted: boolean;
        created: boolean; collection: string; fileTruncated: boolean; error?: string;
      };
  error?: string;
}

// ---- documents: the collection workspace

export type DocumentOp = 'Eq' | 'Ne' | 'Gt' | 'Gte' | 'Lt' | 'Lte' | 'In' | 'Contains';
export interface DocumentCondition {
  field: string;
  op: DocumentOp;
  value: string;
}
export type DocumentFilterForm = { mode: 'builder'; conditions: DocumentCondition[] } | { mode: 'json'; text: string };
export interface DocumentQueryForm {
  filter: DocumentFilterForm;
  sort: string;
  descending: boolean;
  projection: string;
  projectionMode: 'include' | 'exclude';
  skip: string;
  limit: string;
  page: number;
  pageSize: number;
}
/** A document's id: `text` as shown, `json` its own JSON text (7 and "7" differ; big numbers stay exact). */
export interface DocumentIdText {
  text: string;
  json: string;
}
export type DocumentsPageAnswer =
  | { inputError: string }
  | ({ ok: false; error: string } & DocumentsPageShape)
  | ({ ok: true; documents: unknown[]; ids: (DocumentIdText | null)[]; hasNext: boolean } & DocumentsPageShape);
/** What the form was read as, with the request it made. */
export interface DocumentsPageShape {
  elapsedMs: number;
  pipeline: unknown[];
  description: string;
  skip: number;
  limit: number | null;
  page: number;
  pageSize: number;
}
export interface DocumentsAccess {
  canWrite: boolean;
  canRead: boolean;
  production: boolean;
  readOnly: boolean;
  reason: string | null;
  readReason: string | null;
  mayAnalyze?: boolean;
}
export type DocumentsOutcome = { ok: true; message: string } | { ok: false; error: string };
export interface DocumentIndexRow {
  name: string;
  field: string;
  unique: boolean | null;
}
export interface DocumentSchemaField {
  path: string;
  docCount: number;
  presence: number;
  presenceText: string;
  occurrences: number;
  types: { type: string; count: number; share: number; shareText: string }[];
  multiType: boolean;
  topValues: { value: string; count: number }[] | null;
  depthCapped: boolean;
}
export interface DocumentSchemaReport {
  sampledDocs: number;
  fields: DocumentSchemaField[];
  omittedPathCount: number;
}
/** A bridge reply as the result view reads it. */
export type QueryResultLike = { [member: string]: unknown };
export interface DocumentTransferProgress {
  job: string;
  kind: string;
  state: JobState;
  elapsedMs: number;
  progress: { phase?: string; bytesDone?: number; bytesTotal?: number; documents?: number };
  result?: unknown;
  error?: string;
}

export interface CommandMap {
  shell_identity: { args: Record<string, never>; result: IdentityRecord };
  save_text_file: {
    args: { suggestedName: string; filters: SaveFilter[]; contents: string };
    result: string | null;
  };
  'connections.list': { args: Record<string, never>; result: ConnectionSetSummary };
  'connections.restore': { args: Record<string, never>; result: ConnectionSetSummary & { restored: boolean } };
  'connections.switch': { args: { id: string }; result: ConnectionSetSummary };
  'connections.close': { args: { id: string }; result: ConnectionSetSummary };
  'connections.disconnect': { args: Record<string, never>; result: ConnectionSetSummary };
  'connections.connect': { args: ConnectArgs; result: ConnectAnswer };
  'connections.reauth': { args: { id: string; password: string }; result: ConnectionSetSummary };
  'connections.test': { args: ServerAddressArgs & { username: string; password: string }; result: LoginOutcome };
  'connections.profiles': { args: Record<string, never>; result: { profiles: ServerProfile[]; environments: EnvironmentBadge[] } };
  'connections.vault': { args: Record<string, never>; result: { available: boolean; message: string | null } };
  'connections.modules': { args: { connection?: string; reload?: boolean }; result: ModuleStatusAnswer };
  'store.snapshot': { args: { keys: string[] }; result: Record<string, string | null> };
  'store.set': { args: { key: string; value: string }; result: StoreWriteAnswer };
  'store.remove': { args: { key: string }; result: StoreWriteAnswer };
  'store.patchDraft': {
    args: { key: string; revision: number; length: number; changes: TextChange[] };
    result: ({ applied: true } & StoreWriteAnswer) | { applied: false };
  };
  'store.keys': { args: { prefix: string }; result: string[] };
  'bridge.call': {
    args: { connection?: string; op: string; args?: { [key: string]: JsonValue }; requestId?: string; keep?: boolean; head?: number };
    result: { [key: string]: JsonValue };
  };
  'bridge.cancel': { args: { requestId: string }; result: { cancelled: boolean } };
  'files.openDialog': { args: { filters?: SaveFilter[] }; result: ({ path: string } & ChosenFile) | null };
  'files.saveDialog': { args: { suggestedName: string; filters?: SaveFilter[] }; result: { path: string; name: string } | null };
  'results.text': { args: ExportSelection; result: string };
  'results.export': { args: ExportSelection & { target: ExportTarget; name?: string }; result: ExportAnswer };
  'results.rows': {
    args: { resultRef: string; offset?: number; count?: number; indices?: number[] };
    result: { offset?: number; rowCount: number; rows: JsonValue[] };
  };
  'results.column': { args: { resultRef: string; column: number }; result: JsonValue[] };
  'results.free': { args: { resultRef: string }; result: { freed: boolean } };
  'files.readText': { args: FileRef; result: { name: string; text: string } };
  'transfer.readCsv': { args: FileRef & { previewRows?: number }; result: CsvReadAnswer };
  'sql.plan': {
    args: { sql: string; mode: 'run' | 'current' | 'script' | 'whole' | 'explain'; selectionStart?: number; selectionEnd?: number; caret?: number; connection?: string };
    result: RunPlanAnswer;
  };
  'sql.planPage': { args: { planId: string; from: number }; result: { requests: PlannedRequestAnswer[]; from: number } };
  'transfer.sqlImport': { args: FileRef & { table: string; connection?: string }; result: TableImportAnswer };
  'transfer.sqlExport': {
    args: { table: string; format: 'csv' | 'json'; target: ExportTarget; connection?: string };
    result: ExportAnswer & { rows: number; warnings: string[] };
  };
  'sql.parseTables': { args: { result: JsonValue }; result: TableSchema[] | null };
  'sql.browseTable': { args: { table: string }; result: string | null };
  'sql.createTable': { args: { schema: TableSchema }; result: string };
  'sql.quoteIdentifier': { args: { name: string }; result: string };
  'sql.writeAccess': { args: { connection?: string }; result: WriteAccess };
  'sql.classify': { args: { sql: string }; result: { kind: StatementKind | null } };
  'sql.confirmation': { args: { sql: string; connection?: string }; result: ConfirmationAnswer };
  'sql.editGate': {
    args: { sql: string; columns: string[]; connection?: string; sqlEnabled?: boolean };
    result: { gate: EditGate | null; hint: string | null };
  };
  'sql.runRowEdit': { args: { sql: string; connection?: string }; result: RowEditAnswer };
  'sql.cellLiteral': { args: { raw?: string; type?: string | null; asNull?: boolean }; result: CellLiteralAnswer };
  'sql.updateRow': { args: { table: string; column: string; literal: string; keyColumn: string; keyLiteral: string }; result: string };
  'sql.deleteRow': { args: { table: string; keyColumn: string; keyLiteral: string }; result: string };
  'tree.roots': { args: { model: string; database?: string }; result: { root: TreeNode; defaults: TreeNode[] } };
  'tree.children': { args: { node: TreeNode; connection?: string }; result: TreeChildrenAnswer };
  'tree.objectNames': { args: { model: 'document' | 'vector' | 'graph'; connection?: string }; result: { names: string[] } };
  'tree.quoteName': { args: { name: string }; result: string };
  'cache.access': { args: { connection?: string }; result: WriteAccess };
  'cache.keys': { args: CacheScanArgs; result: CacheKeysAnswer };
  'cache.run': { args: CacheRunArgs; result: CacheRunAnswer };
  'cache.confirmation': {
    args: { connection?: string; step: 'delete' | 'persist' | 'set' | 'import'; namespace: string; key?: string; count?: number };
    result: CacheConfirmationAnswer;
  };
  'cache.exportName': { args: { namespace: string }; result: string };
  'cache.export': { args: { connection?: string; namespace: string; pattern?: string; target: ExportTarget }; result: CacheExportAnswer };
  'cache.importCheck': { args: { file: FileRef }; result: CacheImportCheckAnswer };
  'cache.import': { args: { connection?: string; namespace: string; file: FileRef }; result: CacheImportAnswer };
  'sql.insertRow': { args: { table: string; columns: string[]; literals: string[] }; result: string };
  'backup.formats': {
    args: { scope: BackupScope; time?: number };
    result: { formats: { format: BackupFormat; label: string; mime: string }[]; scopeText: string; fileNames: Record<string, string> };
  };
  'backup.listObjects': { args: { connection?: string; model: BackupModel }; result: { names: string[]; warnings: string[] } };
  'backup.start': {
    args: { connection?: string; scope: BackupScope; format: BackupFormat; options?: DumpOptions; pageSize?: number; target: ExportTarget };
    result: { job: string; name: string };
  };
  'backup.progress': { args: { job: string }; result: BackupProgress };
  'backup.cancel': { args: { job: string }; result: { cancelled: true } };
  'graph.access': { args: { connection?: string }; result: GraphAccess };
  'graph.list': { args: { connection?: string }; result: { ok: true; names: string[] } | { ok: false; error: string } };
  'graph.checkRead': { args: { request: GraphReadRequest }; result: GraphReadCheck };
  'graph.read': { args: { connection?: string; graph: string; request: GraphReadRequest; requestId?: string }; result: GraphReadAnswer };
  'graph.expand': {
    args: {
      connection?: string;
      graph: string;
      nodeId: string;
      direction: GraphDirection;
      edgeType?: string;
      limit: GraphNumber;
      base: GraphModel;
      bound: GraphBound;
      requestId?: string;
    };
    result: GraphExpandAnswer;
  };
  'graph.loadNode': {
    args: { connection?: string; graph: string; id: string };
    result: { ok: true; node: GraphNode; degree: number | null } | { ok: false; error: string };
  };
  'graph.loadEdge': { args: { connection?: string; graph: string; id: string }; result: { ok: true; edge: GraphEdge } | { ok: false; error: string } };
  'graph.delete': { args: { connection?: string; graph: string; kind: 'node' | 'edge'; id: string }; result: GraphStepAnswer };
  'graph.counts': {
    args: { connection?: string; graph: string };
    result: { graph: string; nodes: number | null; edges: number | null; error: string | null };
  };
  'graph.confirmation': {
    args: { connection?: string; step: GraphStep; graph?: string; id?: string; degree?: number | null; count?: number | null };
    result: GraphConfirmation;
  };
  'graph.checkWrite': { args: { form: GraphWriteForm }; result: { reason: string | null } };
  'graph.prepareWrite': { args: { connection?: string; graph: string; form: GraphWriteForm }; result: GraphWritePrepareAnswer | { inputError: string } };
  'graph.write': { args: { connection?: string; graph: string; form: GraphWriteForm }; result: GraphStepAnswer | { inputError: string } };
  'graph.create': { args: { connection?: string; graph: string }; result: GraphStepAnswer };
  'graph.drop': { args: { connection?: string; graph: string }; result: GraphStepAnswer };
  'graph.exportName': { args: { graph: string }; result: string };
  'graph.exportStart': { args: { connection?: string; graph: string; target: ExportTarget }; result: { job: string; name: string } };
  'graph.importCheck': { args: { file: FileRef }; result: GraphImportCheckAnswer };
  'graph.importStart': {
    args: { connection?: string; graph: string; file: FileRef; create?: boolean };
    result: { job: string } | { fileError: string };
  };
  'graph.progress': { args: { job: string }; result: GraphJobProgress };
  'graph.cancel': { args: { job: string }; result: { cancelled: true } };
  'vector.access': { args: { connection?: string; vectorEnabled?: boolean }; result: VectorAccess };
  'vector.readVector': { args: { text: string; dimension?: number | null }; result: { count: number; error: string | null } };
  'vector.searchForm': {
    args: { query: string; filter: string; topK: string; dimension?: number | null };
    result: { vectorError: string | null; filterError: string | null; topK: number; ready: boolean };
  };
  'vector.describe': { args: { connection?: string; collection: string }; result: { ok: boolean; error?: string; description: VectorDescription | null } };
  'vector.browse': {
    args: { connection?: string; collection: string; page: number; pageSize: number };
    result: { ok: boolean; error?: string; page: number; pageSize: number; records: VectorRecord[]; total: number | null; truncated: boolean };
  };
  'vector.get': { args: { connection?: string; collection: string; id: string }; result: { ok: boolean; error?: string; record: VectorRecord | null } };
  'vector.search': {
    args: { connection?: string; collection: string; query: string; topK: string; filter: string; dimension?: number | null; metric?: string | null };
    result: VectorSearchAnswer;
  };
  'vector.create': {
    args: { connection?: string; collection: string; dimension: string; metric: string; quantization: string };
    result: { inputError: string } | { ok: boolean; error?: string; collection: string; reply: { [key: string]: JsonValue } };
  };
  'vector.upsert': {
    args: { connection?: string; collection: string; id: string; vector: string; metadata: string; dimension?: number | null };
    result: { inputError: string } | { ok: boolean; error?: string; reply: { [key: string]: JsonValue } };
  };
  'vector.delete': { args: { connection?: string; collection: string; id: string }; result: { ok: boolean; error?: string } };
  'vector.drop': { args: { connection?: string; collection: string }; result: { ok: boolean; error?: string } };
  'vector.confirmation': {
    args: { connection?: string; step: VectorStep; collection: string; id?: string; count?: number };
    result: { step: string; asked: boolean; typed: boolean; title: string; summary: string; phrase: string };
  };
  'vector.exportName': { args: { collection: string }; result: string };
  'vector.exportStart': { args: { connection?: string; collection: string; target: ExportTarget }; result: { job: string; name: string } };
  'vector.importCheck': {
    args: { file: FileRef };
    result: { fileError: string } | { name: string; size: number; count: number; dimension: number | null; metric: string | null; quantization: string | null; truncated: boolean };
  };
  'vector.importStart': {
    args: { connection?: string; collection: string; file: FileRef; create: boolean; editor?: { dimension: string; metric: string; quantization: string } };
    result: { inputError: string } | { job: string };
  };
  'vector.progress': { args: { job: string }; result: VectorTransferProgress };
  'vector.cancel': { args: { job: string }; result: { cancelled: true } };
  'documents.access': { args: { connection?: string }; result: DocumentsAccess };
  'documents.checkFilter': { args: { filter: DocumentFilterForm }; result: { filter: unknown; problems: (string | null)[]; error: string | null; description: string } };
  'documents.page': { args: { connection?: string; collection: string; form: DocumentQueryForm }; result: DocumentsPageAnswer };
  'documents.count': {
    args: { connection?: string; collection: string; form: DocumentQueryForm };
    result: { ok: boolean; error?: string; total: number | bigint | null; message?: string; description?: string };
  };
  'documents.find': { args: { connection?: string; collection: string; text: string }; result: { problem: string } | { reply: QueryResultLike } };
  'documents.insert': { args: { connection?: string; collection: string; id?: string; text: string }; result: { problem: string } | { reply: QueryResultLike } };
  'documents.update': { args: { connection?: string; collection: string; id: string; text: string }; result: { problem: string } | { reply: QueryResultLike } };
  'documents.editCell': {
    args: { connection?: string; collection: string; id: string; field: string; text: string; old?: unknown; present: boolean };
    result: { problem: string } | { unchanged: true } | DocumentsOutcome;
  };
  'documents.replace': { args: { connection?: string; collection: string; id: string; text: string }; result: { problem: string } | DocumentsOutcome };
  'documents.delete': { args: { connection?: string; collection: string; id: string }; result: DocumentsOutcome };
  'documents.drop': { args: { connection?: string; collection: string }; result: DocumentsOutcome };
  'documents.analyze': { args: { connection?: string; collection: string }; result: DocumentsOutcome };
  'documents.aggregate': { args: { connection?: string; collection: string; text: string }; result: { problem: string } | { reply: QueryResultLike } };
  'documents.indexes': {
    args: { connection?: string; collection: string };
    result: { collection: string; ok: boolean; error?: string; rows: DocumentIndexRow[] | null };
  };
  'documents.indexCreate': { args: { connection?: string; collection: string; name: string; field: string; unique: boolean }; result: DocumentsOutcome };
  'documents.indexDrop': { args: { connection?: string; collection: string; name: string }; result: DocumentsOutcome };
  'documents.schema': {
    args: { connection?: string; collection: string; size: string };
    result: { size: number; ok: boolean; error?: string; report?: DocumentSchemaReport };
  };
  'documents.exportName': { args: { collection: string }; result: string };
  'documents.export': { args: { connection?: string; collection: string; target: ExportTarget }; result: { job: string; name: string } };
  'documents.exportProgress': { args: { job: string }; result: DocumentTransferProgress };
  'documents.exportCancel': { args: { job: string }; result: { cancelled: true } };
  'documents.import': { args: { connection?: string; collection: string; file: FileRef }; result: { job: string; name: string; size: number } };
  'documents.importProgress': { args: { job: string }; result: DocumentTransferProgress };
  'documents.importCancel': { args: { job: string }; result: { cancelled: true } };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<C extends CommandName> = CommandMap[C]['args'];
export type CommandResult<C extends CommandName> = CommandMap[C]['result'];
