import { useEffect, useState } from 'react';
import { storeSnapshot } from './persist';

interface Entry {
  sql: string;
  ts: number;
  ok: boolean;
}

function readHistory(text: string | null | undefined): Entry[] {
  if (!text) return [];
  try {
    const v: unknown = JSON.parse(text);
    if (!Array.isArray(v)) return [];
    return v.filter((e): e is Entry => !!e && typeof e === 'object' && typeof e.sql === 'string').slice(0, 50);
  } catch {
    return [];
  }
}

/** The active connection's SQL history; an entry opens in a new SQL tab. */
export function HistoryPanel({ connectionId, onOpen }: { connectionId: string; onOpen: (sql: string) => void }) {
  const [entries, setEntries] = useState<Entry[] | null>(null);
  useEffect(() => {
    let live = true;
    const key = `kestova.studio.sqlHistory:${connectionId}`;
    void storeSnapshot([key]).then((s) => live && setEntries(readHistory(s[key])));
    return () => {
      live = false;
    };
  }, [connectionId]);
  return (
    <div className="history-panel">
      <h2 className="pane-head">Query history</h2>
      {entries === null ? null : entries.length === 0 ? (
        <p className="muted">No queries yet.</p>
      ) : (
        <ul className="history-list">
          {entries.map((e, i) => (
            <li key={i}>
              <button type="button" className="link-button mono" onClick={() => onOpen(e.sql)} title={e.ok ? 'Succeeded' : 'Failed'}>
                {e.sql}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
