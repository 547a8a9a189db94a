// A minimal shell around the connection screens: boot restore, then the
// login, session-expired or a plain signed-in screen. The workbench frame
// replaces the signed-in part with the real one.
import { useCallback, useEffect, useState } from 'react';
import { invoke } from '../platform/channel';
import type { ConnectionSetSummary } from '../platform/commands';
import { ConnectionsGate } from './ConnectionsGate';

const EMPTY: ConnectionSetSummary = { activeId: null, connections: [] };

export function StandaloneConnections() {
  const [loaded, setLoaded] = useState(false);
  const [summary, setSummary] = useState<ConnectionSetSummary>(EMPTY);
  const [adding, setAdding] = useState(false);

  useEffect(() => {
    let live = true;
    invoke('connections.restore', {})
      .catch(() => invoke('connections.list', {}))
      .then((s) => live && setSummary(s))
      .catch(() => {})
      .finally(() => live && setLoaded(true));
    return () => {
      live = false;
    };
  }, []);

  // A 401 marks a connection lost in the core; re-read when the page is shown again.
  const refresh = useCallback(async () => {
    try {
      setSummary(await invoke('connections.list', {}));
    } catch {
      /* keep what is shown */
    }
  }, []);

  const act = (p: Promise<ConnectionSetSummary>) =>
    p.then(setSummary).catch(() => refresh());

  const active = summary.connections.find((c) => c.id === summary.activeId) ?? null;
  return (
    <ConnectionsGate
      loaded={loaded}
      summary={summary}
      accept={setSummary}
      disconnect={() => act(invoke('connections.disconnect', {}))}
      addServerOpen={adding}
      onAddServerClose={() => setAdding(false)}
    >
      {active && (
        <main className="signed-in" data-testid="signed-in">
          <h1>Kestova Studio</h1>
          <p data-testid="signed-in-as">
            Signed in to {active.label} as {active.username}
          </p>
          <ul data-testid="connection-list">
            {summary.connections.map((c) => (
              <li key={c.id} data-active={c.id === summary.activeId} data-status={c.status}>
                <button type="button" onClick={() => act(invoke('connections.switch', { id: c.id }))}>
                  {c.label}
                </button>{' '}
                {c.environment.label} · {c.status}
              </li>
            ))}
          </ul>
          <button type="button" onClick={() => setAdding(true)}>
            Add a server
          </button>{' '}
          <button type="button" onClick={() => void refresh()}>
            Refresh
          </button>{' '}
          <button type="button" title="End the session and return to the login form" onClick={() => act(invoke('connections.disconnect', {}))}>
            Log out
          </button>
        </main>
      )}
    </ConnectionsGate>
  );
}
