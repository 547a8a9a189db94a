// Stand-ins for pages whose own work has not landed yet. Each later page
// replaces its line in pageModules.ts; nothing else refers to these.
import { useSqlSelection, useTables, type PageProps } from '../components/studio';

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

/** Until the database tree lands: the SQL model lists its tables; choosing one selects it for the inspector. */
export function DatabaseTree({ model }: PageProps) {
  const tables = useTables();
  const selection = useSqlSelection();
  if (model !== 'sql') return <p className="muted">The object explorer for this model is not built yet.</p>;
  const list = tables.list;
  return (
    <ul className="explorer-list">
      {list.state === 'error' && <li className="muted">{list.message}</li>}
      {list.state === 'ready' &&
        list.tables.map((t) => (
          <li key={t.table}>
            <button type="button" className="link-button" aria-pressed={selection.selectedTable === t.table} onClick={() => selection.selectTable(t.table)}>
              {t.table}
            </button>
          </li>
        ))}
    </ul>
  );
}
