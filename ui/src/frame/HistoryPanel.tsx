// The query dock of the bottom panel: the active connection's SQL history
// (an entry opens in a new SQL tab) and, since the panel shows only on pages
// without a data model, a Query tab that says so.
import { useCallback, useEffect, useState } from 'react';
import { historyKey, readHistory, relativeTime, shortSql, type HistoryEntry } from '../components/queryLibrary';
import { storeSnapshot } from './persist';

type DockTab = 'query' | 'history';

export function QueryDock({ connectionId, onOpen }: { connectionId: string; onOpen: (sql: string) => void }) {
  const [tab, setTab] = useState<DockTab>('history');
  const [entries, setEntries] = useState<HistoryEntry[] | null>(null);
  const [since, setSince] = useState(() => Date.now());
  const load = useCallback(() => {
    let live = true;
    const key = historyKey(connectionId);
    void storeSnapshot([key]).then((s) => {
      if (!live) return;
      setEntries(readHistory(s[key]));
      setSince(Date.now());
    });
    return () => {
      live = false;
    };
  }, [connectionId]);
  useEffect(() => load(), [load]);
  return (
    <div className="history-panel query-dock">
      <div className="section-tabs" role="tablist" aria-label="Query dock">
        {(['query', 'history'] as const).map((t) => (
          <button
            key={t}
            type="button"
            role="tab"
            aria-selected={tab === t}
            tabIndex={tab === t ? 0 : -1}
            onClick={() => setTab(t)}
            onKeyDown={(e) => {
              if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
              e.preventDefault();
              const next = t === 'query' ? 'history' : 'query';
              setTab(next);
              (e.currentTarget.parentElement?.querySelector(`[data-dock="${next}"]`) as HTMLElement | null)?.focus();
            }}
            data-dock={t}
          >
            {t === 'query' ? 'Query' : 'History'}
          </button>
        ))}
        {tab === 'history' && (
          <button type="button" className="link-button" title="Reload history" onClick={() => load()}>
            Refresh
          </button>
        )}
      </div>
      {tab === 'query' ? (
        <p className="muted">This page has no data model, so there is nothing to query here.</p>
      ) : entries === null ? null : entries.length === 0 ? (
        <p className="muted">No query history yet.</p>
      ) : (
        <ul className="history-list query-dock-list">
          {entries.map((e, i) => (
            <li key={i}>
              <span aria-label={e.ok ? 'succeeded' : 'failed'} title={e.ok ? 'succeeded' : 'failed'}>
                {e.ok ? '✓' : '✗'}
              </span>
              <button type="button" className="link-button mono" title={`Open in a new SQL tab\n${e.sql}`} onClick={() => onOpen(e.sql)}>
                {shortSql(e.sql, 100)}
              </button>
              <span className="muted">{relativeTime(e.ts, since)}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

/** The bottom panel's content under the name the shell knows it by. */
export const HistoryPanel = QueryDock;
