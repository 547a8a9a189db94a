// Stand-ins for pages whose own work has not landed yet. Each later page
// replaces its line in pageModules.ts; nothing else refers to these.
import { useRef, useState } from 'react';
import { DataState } from '../components/DataState';
import { errorMessage } from '../components/clipboard';
import { ResultView } from '../components/ResultView';
import { Spinner } from '../components/pieces';
import type { QueryResult } from '../components/resultRules';
import { useTabs } from '../components/studio';
import { invoke, invokeKept } from '../platform/channel';
import { WriteGuardRun } from '../sql/WriteGuardRun';
import { SqlEditor } from '../sql/editor/SqlEditor';
import type { TableSchema } from '../platform/commands';
import { raiseSignal } from '../components/screenRequests';
import { ConfirmAction, type PendingAction } from '../components/ConfirmAction';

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

/** Until the console lands: the tab row and a plain editor, so drafts can be written and kept. */
export function SqlConsole() {
  const tabs = useTabs();
  const [renaming, setRenaming] = useState<string | null>(null);
  const active = tabs.activeTab;
  const run = useStandInRun();
  return (
    <div className="query-standin">
      <div className="tab-row" role="tablist" aria-label="Query tabs">
        {tabs.tabs.map((t) => (
          <span key={t.id} className="query-tab" data-active={t.id === tabs.activeTabId || undefined}>
            {renaming === t.id ? (
              <input
                aria-label="Tab title"
                defaultValue={t.title}
                autoFocus
                onBlur={(e) => {
                  tabs.renameTab(t.id, e.currentTarget.value || t.title);
                  setRenaming(null);
                }}
                onKeyDown={(e) => e.key === 'Enter' && e.currentTarget.blur()}
              />
            ) : (
              <button type="button" role="tab" aria-selected={t.id === tabs.activeTabId} onClick={() => tabs.activateTab(t.id)} onDoubleClick={() => setRenaming(t.id)}>
                {t.title}
                {t.dirty ? ' •' : ''}
              </button>
            )}
            <button type="button" aria-label={`Close ${t.title}`} onClick={() => tabs.closeTab(t.id)}>×</button>
          </span>
        ))}
        <button type="button" aria-label="New query tab" onClick={() => tabs.openTab()}>+</button>
      </div>
      {active ? (
        <>
          <SqlEditor
            docKey={active.id}
            value={active.draft}
            onChange={(text) => tabs.updateDraft(active.id, text)}
            onRun={() => run.start(active.draft)}
            loadSchemas={loadStandInSchemas}
            running={run.state.loading}
          />
          <div className="query-standin-actions">
            <button type="button" onClick={() => run.start(active.draft)} disabled={!active.draft.trim()}>Run</button>
            <span className="muted">Ctrl+Enter</span>
            {run.state.loading && run.state.result ? <Spinner label="Running query" /> : null}
          </div>
        </>
      ) : (
        <p className="muted">No query tab is open. Use + to open one.</p>
      )}
      <div className="query-standin-result">
        {/* A rerun keeps the last answer on screen, so the grid keeps its column layout. */}
        <DataState loading={run.state.loading && !run.state.result} error={run.state.error} onRetry={run.state.sql ? () => run.start(run.state.sql) : undefined} label="result">
          <ResultView result={run.state.result} resultRef={run.state.resultRef} />
        </DataState>
      </div>
      {active && <WriteGuardRun sql={active.draft} />}
      <ConfirmAction pending={run.pending} onClose={run.closePending} />
    </div>
  );
}

async function loadStandInSchemas(): Promise<TableSchema[]> {
  const answer = await invoke('bridge.call', { op: 'llmSchema', args: { format: 'json' } });
  if (answer.ok === false) return [];
  return (await invoke('sql.parseTables', { result: answer })) ?? [];
}

interface RunState {
  sql: string;
  loading: boolean;
  error: string | null;
  result: QueryResult | null;
  resultRef?: string;
}

/** Runs the whole text as one query; only the newest answer is shown. */
function useStandInRun() {
  const [state, setState] = useState<RunState>({ sql: '', loading: false, error: null, result: null });
  const [pending, setPending] = useState<PendingAction | null>(null);
  const seq = useRef(0);
  // Nothing is sent before the write guard has seen the whole text.
  const start = (sql: string) => {
    if (!sql.trim()) return;
    const mine = ++seq.current;
    invoke('sql.confirmation', { sql: sql.trim() }).then(
      (c) => {
        if (mine !== seq.current) return;
        if (!c.required) return send(sql);
        setPending({ title: c.title, summary: c.summary, typed: c.typed, phrase: c.phrase, preview: c.preview, confirmLabel: 'Run it', run: () => send(sql) });
      },
      (e: unknown) => mine === seq.current && setState({ sql, loading: false, error: errorMessage(e), result: null }),
    );
  };
  const send = (sql: string) => {
    const mine = ++seq.current;
    setState((s) => ({ ...s, sql, loading: true, error: null }));
    // The core keeps the answer, so copies and downloads never make the page serialise it again.
    invokeKept('bridge.call', { op: 'sql', args: { sql, format: 'native', maxRows: 5000 } }).then(
      (answer) => {
        const result = answer.result as QueryResult;
        // A statement that answered no rows may have changed data or objects: the explorer reloads.
        if (result.ok !== false && result.status !== 'error' && result.kind !== 'rows') raiseSignal('dataChanged');
        if (mine === seq.current) setState({ sql, loading: false, error: null, result, resultRef: answer.resultRef });
      },
      (e: unknown) => mine === seq.current && setState({ sql, loading: false, error: errorMessage(e), result: null }),
    );
  };
  return { state, start, pending, closePending: () => setPending(null) };
}
