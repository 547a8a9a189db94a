// Per-connection editor tabs, recent databases, pane sizes and the model
// registry: the rules, kept free of React so they can be tested as data.

export interface WorkspaceTab {
  id: string;
  title: string;
  kind: 'sql';
  draft: string;
  dirty: boolean;
}

export interface ConnectionTabs {
  tabs: WorkspaceTab[];
  activeTabId: string | null;
}

export type ByConnection = Record<string, ConnectionTabs>;

export const MAX_CONNECTIONS = 24;
export const MAX_TABS = 24;
export const MAX_DRAFT = 100_000;

let tabCounter = 0;

export function newTabId(now: number = Date.now()): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  tabCounter += 1;
  return `t-${now.toString(36)}-${tabCounter.toString(36)}`;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return !!v && typeof v === 'object' && !Array.isArray(v);
}

function readTab(v: unknown): WorkspaceTab | null {
  if (!isObject(v)) return null;
  if (typeof v.id !== 'string' || v.id === '' || typeof v.title !== 'string' || v.kind !== 'sql') return null;
  const draft = typeof v.draft === 'string' ? v.draft.slice(0, MAX_DRAFT) : '';
  return { id: v.id, title: v.title, kind: 'sql', draft, dirty: v.dirty === true };
}

function readConnection(v: unknown): ConnectionTabs | null {
  if (!isObject(v) || !Array.isArray(v.tabs)) return null;
  const tabs: WorkspaceTab[] = [];
  const seen = new Set<string>();
  for (const raw of v.tabs) {
    if (tabs.length >= MAX_TABS) break;
    const tab = readTab(raw);
    if (!tab || seen.has(tab.id)) continue;
    seen.add(tab.id);
    tabs.push(tab);
  }
  if (tabs.length === 0) return null;
  const active = typeof v.activeTabId === 'string' && seen.has(v.activeTabId) ? v.activeTabId : tabs[0]!.id;
  return { tabs, activeTabId: active };
}

/** Reads the stored workspace; anything unreadable degrades entry by entry. */
export function normalizeWorkspace(value: unknown): ByConnection {
  const out: ByConnection = {};
  const by = isObject(value) && isObject(value.byConnection) ? value.byConnection : null;
  if (!by) return out;
  let kept = 0;
  for (const [id, raw] of Object.entries(by)) {
    if (kept >= MAX_CONNECTIONS) break;
    if (id === '') continue;
    const conn = readConnection(raw);
    if (!conn) continue;
    out[id] = conn;
    kept += 1;
  }
  return out;
}

export function parseWorkspace(text: string | null | undefined): ByConnection {
  if (!text) return {};
  try {
    return normalizeWorkspace(JSON.parse(text));
  } catch {
    return {};
  }
}

/** The stored tab list. Drafts travel under their own keys (draftKey) so a
 *  keystroke never rewrites every tab's text. */
export function serializeWorkspace(by: ByConnection): string {
  const limited = normalizeWorkspace({ byConnection: by });
  const byConnection: Record<string, { tabs: Omit<WorkspaceTab, 'draft'>[]; activeTabId: string | null }> = {};
  for (const [id, conn] of Object.entries(limited)) {
    byConnection[id] = {
      tabs: conn.tabs.map(({ id: tabId, title, kind, dirty }) => ({ id: tabId, title, kind, dirty })),
      activeTabId: conn.activeTabId,
    };
  }
  return JSON.stringify({ byConnection });
}

export const WORKSPACE_KEY = 'kestova.studio.workspace';

export const DRAFT_PREFIX = 'kestova.studio.draft:';

export function draftKey(connectionId: string, tabId: string): string {
  return `${DRAFT_PREFIX}${connectionId}:${tabId}`;
}

/** Stored draft keys no kept tab owns (tabs dropped over the limits, invalid
 *  entries, tabs closed while a write failed). None while the tab list is
 *  absent or unreadable, so a failed read never costs a draft. */
export function orphanDrafts(workspaceText: string | null | undefined, storedKeys: string[]): string[] {
  if (!workspaceText) return [];
  try {
    JSON.parse(workspaceText);
  } catch {
    return [];
  }
  const by = parseWorkspace(workspaceText);
  const kept = new Set(Object.entries(by).flatMap(([c, conn]) => conn.tabs.map((t) => draftKey(c, t.id))));
  return storedKeys.filter((k) => k.startsWith(DRAFT_PREFIX) && !kept.has(k));
}

export function storedDraft(draft: string): string {
  if (draft.length <= MAX_DRAFT) return draft;
  // Half a surrogate pair is no character: the store refuses such a text whole.
  const c = draft.charCodeAt(MAX_DRAFT - 1);
  return draft.slice(0, c >= 0xd800 && c <= 0xdbff ? MAX_DRAFT - 1 : MAX_DRAFT);
}

// ---- tab operations on one connection's list (pure; return the same object when nothing changes)

export function openTab(conn: ConnectionTabs | undefined, tab: WorkspaceTab): ConnectionTabs {
  const tabs = [...(conn?.tabs ?? []), tab];
  return { tabs, activeTabId: tab.id };
}

export function activateTab(conn: ConnectionTabs, id: string): ConnectionTabs {
  if (conn.activeTabId === id || !conn.tabs.some((t) => t.id === id)) return conn;
  return { ...conn, activeTabId: id };
}

/** Removes a tab; undefined when the list becomes empty (the connection's entry goes). */
export function closeTab(conn: ConnectionTabs, id: string): ConnectionTabs | undefined {
  const index = conn.tabs.findIndex((t) => t.id === id);
  if (index < 0) return conn;
  const tabs = conn.tabs.filter((t) => t.id !== id);
  if (tabs.length === 0) return undefined;
  let active = conn.activeTabId;
  if (active === id) active = (tabs[index - 1] ?? tabs[index] ?? null)?.id ?? null;
  return { tabs, activeTabId: active };
}

export function moveTab(conn: ConnectionTabs, id: string, index: number): ConnectionTabs {
  const from = conn.tabs.findIndex((t) => t.id === id);
  if (from < 0) return conn;
  const to = Math.max(0, Math.min(conn.tabs.length - 1, Math.trunc(index)));
  if (to === from) return conn;
  const tabs = [...conn.tabs];
  const [tab] = tabs.splice(from, 1);
  tabs.splice(to, 0, tab!);
  return { ...conn, tabs };
}

export function renameTab(conn: ConnectionTabs, id: string, title: string): ConnectionTabs {
  if (!conn.tabs.some((t) => t.id === id && t.title !== title)) return conn;
  return { ...conn, tabs: conn.tabs.map((t) => (t.id === id ? { ...t, title } : t)) };
}

export function updateDraft(conn: ConnectionTabs, id: string, draft: string): ConnectionTabs {
  if (!conn.tabs.some((t) => t.id === id)) return conn;
  return { ...conn, tabs: conn.tabs.map((t) => (t.id === id ? { ...t, draft, dirty: true } : t)) };
}

// ---- recent databases

export const DATABASES_KEY = 'kestova.studio.databases';
export const MAX_RECENT_DATABASES = 8;
export const DEFAULT_DATABASE = 'main';

export type Recents = Record<string, string[]>;

export function parseRecents(text: string | null | undefined): Recents {
  if (!text) return {};
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return {};
  }
  if (!isObject(value)) return {};
  const out: Recents = {};
  for (const [id, list] of Object.entries(value)) {
    if (!Array.isArray(list)) continue;
    const names = list.filter((n): n is string => typeof n === 'string' && n.trim() !== '').slice(0, MAX_RECENT_DATABASES);
    if (names.length) out[id] = names;
  }
  return out;
}

export function rememberDatabase(recents: Recents, connectionId: string, name: string): Recents {
  const trimmed = name.trim();
  if (trimmed === '') return recents;
  const lower = trimmed.toLowerCase();
  const old = recents[connectionId] ?? [];
  const next = [trimmed, ...old.filter((n) => n.toLowerCase() !== lower)].slice(0, MAX_RECENT_DATABASES);
  return { ...recents, [connectionId]: next };
}

export function forgetDatabase(recents: Recents, connectionId: string, name: string): Recents {
  const old = recents[connectionId];
  if (!old) return recents;
  const lower = name.trim().toLowerCase();
  const rest = old.filter((n) => n.toLowerCase() !== lower);
  const next = { ...recents };
  if (rest.length) next[connectionId] = rest;
  else delete next[connectionId];
  return next;
}

// ---- panes

export interface PaneState {
  open: boolean;
  width: number;
}

export type PaneId = 'explorer' | 'inspector' | 'bottom';

export const PANE_MIN = 180;
export const PANE_MAX = 480;
export const PANE_STEP = 24;

export const PANES: Record<PaneId, { key: string; defaultSize: number; side: 'left' | 'right' | 'bottom' }> = {
  explorer: { key: 'kestova.studio.explorer', defaultSize: 290, side: 'left' },
  inspector: { key: 'kestova.studio.inspector', defaultSize: 300, side: 'right' },
  bottom: { key: 'kestova.studio.bottom', defaultSize: 200, side: 'bottom' },
};

export function clampPane(size: number): number {
  return Math.max(PANE_MIN, Math.min(PANE_MAX, Math.round(size)));
}

export function readPane(text: string | null | undefined, defaultOpen: boolean, defaultSize = 260): PaneState {
  let value: unknown = null;
  if (text) {
    try {
      value = JSON.parse(text);
    } catch {
      value = null;
    }
  }
  const v = isObject(value) ? value : {};
  const open = typeof v.open === 'boolean' ? v.open : defaultOpen;
  const width = typeof v.width === 'number' && Number.isFinite(v.width) ? clampPane(v.width) : defaultSize;
  return { open, width };
}

/** Keyboard on a resizer: the new size, or null for keys it ignores. */
export function paneKey(side: 'left' | 'right' | 'bottom', key: string, size: number): number | null {
  if (key === 'Home') return PANE_MIN;
  if (key === 'End') return PANE_MAX;
  if (side === 'bottom') {
    if (key === 'ArrowUp') return clampPane(size + PANE_STEP);
    if (key === 'ArrowDown') return clampPane(size - PANE_STEP);
    return null;
  }
  if (key === 'ArrowRight') return clampPane(size + PANE_STEP);
  if (key === 'ArrowLeft') return clampPane(size - PANE_STEP);
  return null;
}

// ---- model registry

export type ModelId = 'sql' | 'documents' | 'vector' | 'graph' | 'cache';

export interface ExplorerBranch {
  id: string;
  label: string;
  scope: 'workspace' | 'object';
  permission: string;
  listing: { op: string; member: string } | { sql: string } | { comingSoon: string };
}

export interface ModelWorkspace {
  id: ModelId;
  label: string;
  description: string;
  engine: 'sql' | 'document' | 'vector' | 'graph' | 'cache';
  page: 'sql' | 'documents' | 'vector' | 'graph' | 'cache';
  noun: string;
  queryLabel: string;
  branches: ExplorerBranch[];
}

export const MODELS: readonly ModelWorkspace[] = [
  {
    id: 'sql', label: 'SQL', description: 'Relational tables, views and queries', engine: 'sql', page: 'sql', noun: 'table', queryLabel: 'SQL',
    branches: [
      { id: 't', label: 'Tables', scope: 'workspace', permission: 'schema_read', listing: { op: 'llmSchema', member: 'sql_tables' } },
      { id: 'v', label: 'Views', scope: 'workspace', permission: 'sql_read', listing: { sql: 'SHOW VIEWS' } },
      { id: 'ix', label: 'Indexes', scope: 'object', permission: 'sql_read', listing: { comingSoon: 'The engine records SQL indexes but no endpoint returns them yet, so Studio cannot list them.' } },
    ],
  },
  {
    id: 'documents', label: 'Documents', description: 'JSON document collections', engine: 'document', page: 'documents', noun: 'collection', queryLabel: 'Find',
    branches: [
      { id: 'c', label: 'Collections', scope: 'workspace', permission: 'document_read', listing: { op: 'documentList', member: 'collections' } },
      { id: 'di', label: 'Indexes', scope: 'object', permission: 'document_read', listing: { op: 'documentIndexList', member: 'indexes' } },
    ],
  },
  {
    id: 'vector', label: 'Vector', description: 'Vector collections and similarity search', engine: 'vector', page: 'vector', noun: 'collection', queryLabel: 'Similarity search',
    branches: [
      { id: 'vc', label: 'Collections', scope: 'workspace', permission: 'vector_read', listing: { op: 'vectorList', member: 'collections' } },
      { id: 'vi', label: 'Indexes', scope: 'object', permission: 'vector_read', listing: { comingSoon: 'Vector indexes are built automatically and the server exposes no index routes.' } },
    ],
  },
  {
    id: 'graph', label: 'Graph', description: 'Graphs, nodes and edges', engine: 'graph', page: 'graph', noun: 'graph', queryLabel: 'Cypher',
    branches: [
      { id: 'g', label: 'Graphs', scope: 'workspace', permission: 'graph_read', listing: { op: 'graphList', member: 'graphs' } },
      { id: 'gl', label: 'Node labels', scope: 'object', permission: 'graph_read', listing: { comingSoon: "The server has no route that reports a graph's node labels." } },
      { id: 'ge', label: 'Edge types', scope: 'object', permission: 'graph_read', listing: { comingSoon: "The server has no route that reports a graph's relationship types." } },
    ],
  },
  {
    id: 'cache', label: 'Cache', description: 'Key–value cache namespaces', engine: 'cache', page: 'cache', noun: 'namespace', queryLabel: 'Key operations',
    branches: [
      { id: 'ns', label: 'Namespaces', scope: 'workspace', permission: 'cache_read', listing: { comingSoon: 'The server has no route that lists cache namespaces; name one to browse it.' } },
    ],
  },
];

export function modelById(id: string): ModelWorkspace | undefined {
  return MODELS.find((m) => m.id === id);
}

export function modelForPage(page: string): ModelWorkspace | undefined {
  return MODELS.find((m) => m.page === page);
}

export function enabledModels(isEnabled: (engine: string) => boolean): ModelWorkspace[] {
  return MODELS.filter((m) => isEnabled(m.engine));
}

/** The title of a new query tab: "Query {count + 1}", or the next number up
 *  when a tab already carries that title, so no two new tabs share a name. */
export function newQueryTabTitle(titles: readonly string[]): string {
  const taken = new Set(titles);
  let n = titles.length + 1;
  while (taken.has(`Query ${n}`)) n += 1;
  return `Query ${n}`;
}
