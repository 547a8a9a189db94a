// Stand-ins for pages whose own work has not landed yet. Each later page
// replaces its line in pageModules.ts; nothing else refers to these.

function NotBuilt() {
  return <p className="not-built">This page is not built yet.</p>;
}

export const Dashboard = NotBuilt;
export const SqlBuilderPage = NotBuilt;
export const ModelOperations = NotBuilt;
export const DocumentExplorer = NotBuilt;
export const VectorPage = NotBuilt;
export const GraphPage = NotBuilt;
export const RelationshipsPage = NotBuilt;
export const CacheBrowser = NotBuilt;
export const SchemaViewer = NotBuilt;
export const ToonExport = NotBuilt;
export const EnginesPage = NotBuilt;
export const SecurityPage = NotBuilt;
export const AdminPage = NotBuilt;
export const BackupPage = NotBuilt;
export const MigrationsPage = NotBuilt;
export const OpsConsole = NotBuilt;
export const MonitoringPage = NotBuilt;
export const HealthPage = NotBuilt;
export const Settings = NotBuilt;
