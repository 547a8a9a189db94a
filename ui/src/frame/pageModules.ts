// Where each page's code lives, fetched the first time the page is shown.
// A page that lands replaces its line with its own module.
export type PageModule = Record<string, unknown>;

const placeholders = () => import('./placeholders') as Promise<PageModule>;
const tree = () => import('../sql/tree') as Promise<PageModule>;

export const PANEL_MODULES: Record<string, () => Promise<PageModule>> = {
  Dashboard: placeholders,
  SqlConsole: () => import('../sql/SqlConsole') as Promise<PageModule>,
  SqlBuilderPage: placeholders,
  ModelOperations: placeholders,
  DocumentExplorer: () => import('../documents/DocumentExplorer') as Promise<PageModule>,
  VectorPage: () => import('../vector/VectorPage') as Promise<PageModule>,
  GraphPage: () => import('../graph/GraphPage') as Promise<PageModule>,
  RelationshipsPage: placeholders,
  CacheBrowser: () => import('../cache/CacheBrowser') as Promise<PageModule>,
  SchemaViewer: tree,
  ToonExport: placeholders,
  EnginesPage: placeholders,
  SecurityPage: placeholders,
  AdminPage: placeholders,
  BackupPage: placeholders,
  MigrationsPage: placeholders,
  OpsConsole: placeholders,
  MonitoringPage: placeholders,
  HealthPage: placeholders,
  Settings: placeholders,
  DatabaseTree: tree,
};

/** Number of catalogue entries per operation model; filled by the operation catalogue. */
export const CATALOGUE_COUNTS: Record<string, number> = {};
