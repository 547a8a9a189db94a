// The inspector rail: the selected SQL table's card, or the engines overview.
import { reportedNumber, reportedText } from '../components/availability';
import { ObjectInspector, type InspectorDescriptor } from '../components/ObjectInspector';
import { useSession, useTables } from '../components/studio';
import type { TableSchema } from '../platform/commands';
import type { TableAction } from './sqlTabs';

const ENGINES = [
  { kind: 'sql', label: 'SQL', description: 'Relational tables queried with SQL.', page: 'sql' },
  { kind: 'document', label: 'Documents', description: 'JSON document collections.', page: 'documents' },
  { kind: 'vector', label: 'Vector', description: 'Vector collections for similarity search.', page: 'vector' },
  { kind: 'graph', label: 'Graph', description: 'A property graph of nodes and edges.', page: 'graph' },
  { kind: 'cache', label: 'Cache', description: 'Key–value cache namespaces.', page: 'cache' },
  { kind: 'llm', label: 'LLM context', description: 'Schema & context export (TOON).', page: 'toon' },
] as const;

export function tableDescriptor(table: TableSchema, database: string, run: (a: TableAction) => void, rows?: number): InspectorDescriptor {
  const sqlRead = { engine: 'sql', permission: 'sql_read' };
  const sqlWrite = { engine: 'sql', permission: 'sql_write', writes: true };
  return {
    kindLabel: 'Table',
    name: table.table,
    infoTitle: 'Table Info',
    info: [
      { id: 'database', label: 'Database', value: reportedText(database) },
      { id: 'columns', label: 'Columns', value: reportedNumber(table.columns.length) },
      { id: 'primaryKey', label: 'Primary key', value: { reported: true, text: table.primaryKey ?? 'none' } },
      { id: 'rows', label: 'Rows', value: reportedNumber(rows, 'Not counted yet') },
    ],
    actions: [
      { id: 'browse', label: 'Browse Data', tone: 'positive', capability: sqlRead, run: () => run('browse') },
      { id: 'script', label: 'Create Script', tone: 'neutral', run: () => run('script') },
      { id: 'insert', label: 'Insert Row', tone: 'neutral', capability: sqlWrite, run: () => run('insert') },
      { id: 'createIndex', label: 'Create Index', tone: 'neutral', capability: sqlWrite, run: () => run('createIndex') },
      { id: 'export', label: 'Export Data', tone: 'neutral', capability: sqlRead, run: () => run('export') },
      { id: 'drop', label: `Drop ${table.table}`, tone: 'danger', capability: sqlWrite, confirm: 'typed', run: () => run('drop') },
    ],
  };
}

function EnginesOverview({ onOpenPage }: { onOpenPage: (page: string) => void }) {
  const session = useSession();
  const tables = useTables();
  const on = ENGINES.filter((e) => session.isEnabled(e.kind));
  const off = ENGINES.filter((e) => !session.isEnabled(e.kind));
  return (
    <section className="engines-overview" aria-label="Engines">
      {on.length === 0 && <p className="muted">No engines are enabled.</p>}
      {on.map((e) => (
        <div key={e.kind} className="card engine-card">
          <h3>{e.label}</h3>
          <p className="muted">{e.description}</p>
          {e.kind === 'sql' && tables.list.state === 'ready' && (
            <p>{tables.list.tables.length === 1 ? '1 table' : `${tables.list.tables.length} tables`}</p>
          )}
          <button type="button" onClick={() => onOpenPage(e.page)}>Open</button>
        </div>
      ))}
      {off.length > 0 && (
        <>
          <h3>Not exposed</h3>
          <ul className="muted">
            {off.map((e) => (
              <li key={e.kind}>{e.label} — off</li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}

export function InspectorRail({ table, database, onAction, onClose, onOpenPage }: {
  table: TableSchema | null;
  database: string;
  onAction: (action: TableAction, table: TableSchema) => void;
  onClose: () => void;
  onOpenPage: (page: string) => void;
}) {
  const session = useSession();
  if (!table) return <EnginesOverview onOpenPage={onOpenPage} />;
  return (
    <ObjectInspector
      descriptor={tableDescriptor(table, database, (a) => onAction(a, table))}
      situation={session.situation}
      onClose={onClose}
    />
  );
}

