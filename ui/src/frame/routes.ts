// The page registry, the rail's groups and the address-fragment routes.

export type PageId =
  | 'dashboard' | 'sql' | 'documents' | 'vector' | 'graph' | 'relationships' | 'cache' | 'schema' | 'toon'
  | 'engines' | 'security' | 'admin' | 'backup' | 'migrations' | 'ops' | 'monitoring' | 'health' | 'settings';

export type EngineKind = 'sql' | 'document' | 'vector' | 'graph' | 'cache' | 'llm' | 'cluster';

export interface PageEntry {
  id: PageId;
  label: string;
  /** The module's export that renders the page. */
  exportName: string;
  engine?: EngineKind;
}

export const PAGES: readonly PageEntry[] = [
  { id: 'dashboard', label: 'Dashboard', exportName: 'Dashboard' },
  { id: 'sql', label: 'SQL Console', exportName: 'SqlConsole', engine: 'sql' },
  { id: 'documents', label: 'Documents', exportName: 'DocumentExplorer', engine: 'document' },
  { id: 'vector', label: 'Vector', exportName: 'VectorPage', engine: 'vector' },
  { id: 'graph', label: 'Graph', exportName: 'GraphPage', engine: 'graph' },
  { id: 'relationships', label: 'Relationships', exportName: 'RelationshipsPage' },
  { id: 'cache', label: 'Cache', exportName: 'CacheBrowser', engine: 'cache' },
  { id: 'schema', label: 'Schema', exportName: 'SchemaViewer' },
  { id: 'toon', label: 'TOON Export', exportName: 'ToonExport', engine: 'llm' },
  { id: 'engines', label: 'Engines', exportName: 'EnginesPage' },
  { id: 'security', label: 'Security', exportName: 'SecurityPage' },
  { id: 'admin', label: 'Admin', exportName: 'AdminPage' },
  { id: 'backup', label: 'Backup', exportName: 'BackupPage' },
  { id: 'migrations', label: 'Migrations', exportName: 'MigrationsPage' },
  { id: 'ops', label: 'Cluster', exportName: 'OpsConsole' },
  { id: 'monitoring', label: 'Monitoring', exportName: 'MonitoringPage' },
  { id: 'health', label: 'Health', exportName: 'HealthPage' },
  { id: 'settings', label: 'Settings', exportName: 'Settings' },
];

const BY_ID = new Map<string, PageEntry>(PAGES.map((p) => [p.id, p]));

/** The registry entry; an unknown id renders the Dashboard entry. */
export function pageEntry(id: string): PageEntry {
  return BY_ID.get(id) ?? PAGES[0]!;
}

export function isPageId(id: string): id is PageId {
  return BY_ID.has(id);
}

export interface RailGroup {
  label: string;
  items: { id: PageId; label: string }[];
}

export const RAIL_GROUPS: readonly RailGroup[] = [
  { label: 'Workspace', items: [{ id: 'dashboard', label: 'Dashboard' }] },
  {
    label: 'Data',
    items: [
      { id: 'sql', label: 'SQL' },
      { id: 'documents', label: 'Documents' },
      { id: 'vector', label: 'Vector' },
      { id: 'graph', label: 'Graph' },
      { id: 'relationships', label: 'Relationships' },
      { id: 'cache', label: 'Cache' },
    ],
  },
  { label: 'Tools', items: [{ id: 'toon', label: 'TOON Export' }, { id: 'schema', label: 'Schema' }] },
  {
    label: 'Operations',
    items: [
      { id: 'monitoring', label: 'Monitoring' },
      { id: 'health', label: 'Health' },
      { id: 'ops', label: 'Cluster' },
      { id: 'backup', label: 'Backup' },
      { id: 'migrations', label: 'Migrations' },
      { id: 'engines', label: 'Engines' },
    ],
  },
  { label: 'Access', items: [{ id: 'security', label: 'Security' }, { id: 'admin', label: 'Admin' }] },
  { label: 'System', items: [{ id: 'settings', label: 'Settings' }] },
];

/** Pages that bring their own query surface: the query-history dock never shows on them. */
export const QUERY_PAGES: ReadonlySet<PageId> = new Set<PageId>(['sql', 'documents', 'vector', 'graph', 'cache', 'relationships']);

export interface Route {
  page: PageId;
  param: string | null;
}

export const DEFAULT_ROUTE: Route = { page: 'dashboard', param: null };

// A fragment typed by hand may hold a broken escape; keep the raw text then
// rather than failing the whole navigation.
function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export function parseFragment(fragment: string): Route {
  let rest = fragment;
  if (rest.startsWith('#/')) rest = rest.slice(2);
  else if (rest.startsWith('#')) rest = rest.slice(1);
  if (rest === '') return DEFAULT_ROUTE;
  const slash = rest.indexOf('/');
  const page = decode(slash < 0 ? rest : rest.slice(0, slash));
  const param = slash < 0 ? '' : decode(rest.slice(slash + 1));
  if (!isPageId(page)) return DEFAULT_ROUTE;
  return { page, param: param === '' ? null : param };
}

export function buildFragment(route: Route): string {
  const base = `#/${route.page}`;
  return route.param ? `${base}/${encodeURIComponent(route.param)}` : base;
}

/** True when the fragment names a known page (the start-up check). */
export function fragmentNamesPage(fragment: string): boolean {
  let rest = fragment;
  if (rest.startsWith('#/')) rest = rest.slice(2);
  else if (rest.startsWith('#')) rest = rest.slice(1);
  if (rest === '') return false;
  const slash = rest.indexOf('/');
  return isPageId(decode(slash < 0 ? rest : rest.slice(0, slash)));
}

export { engineName } from '../components/availability';

export const PAGE_ICONS: Record<PageId, string> = {
  dashboard: '◉',
  sql: '⌨',
  documents: '❏',
  vector: '⇗',
  graph: '⬡',
  relationships: '⇄',
  cache: '⚡',
  schema: '▦',
  toon: '⇩',
  engines: '⚙',
  security: '⚷',
  admin: '♜',
  backup: '⛁',
  migrations: '⇶',
  ops: '⎈',
  monitoring: '∿',
  health: '♥',
  settings: '⚒',
};
