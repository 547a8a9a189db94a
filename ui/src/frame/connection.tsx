// The frame's view of the core's connection set: re-read after every command
// that can change it, and the active connection's engine modules.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { invoke, onBridgeError } from '../platform/channel';
import type { ConnectionSetSummary, ConnectionSummary } from '../platform/commands';

export interface ConnectionState {
  loaded: boolean;
  summary: ConnectionSetSummary;
  active: ConnectionSummary | null;
  /** Engine kind → enabled, for the active connection; empty until loaded. */
  enabled: Record<string, boolean>;
  modulesLoaded: boolean;
  refresh(): Promise<void>;
  reloadModules(): Promise<void>;
  switchTo(id: string): Promise<void>;
  close(id: string): Promise<void>;
  disconnect(): Promise<void>;
  /** Takes a summary answered by another command (connect, reauth). */
  accept(summary: ConnectionSetSummary): void;
}

const EMPTY: ConnectionSetSummary = { activeId: null, connections: [] };
const Ctx = createContext<ConnectionState | null>(null);

export function ConnectionProvider({ children }: { children: ReactNode }) {
  const [loaded, setLoaded] = useState(false);
  const [summary, setSummary] = useState<ConnectionSetSummary>(EMPTY);
  const [modules, setModules] = useState<{ connection: string | null; enabled: Record<string, boolean>; loaded: boolean }>({
    connection: null,
    enabled: {},
    loaded: false,
  });
  const modulesSeq = useRef(0);

  const accept = useCallback((s: ConnectionSetSummary) => {
    setSummary({ activeId: s.activeId, connecting: s.connecting ?? false, connections: s.connections });
  }, []);

  const refresh = useCallback(async () => {
    try {
      accept(await invoke('connections.list', {}));
    } catch {
      /* the core did not answer: keep what is shown */
    }
  }, [accept]);

  useEffect(() => {
    let live = true;
    invoke('connections.restore', {})
      .catch(() => invoke('connections.list', {}))
      .then((s) => live && accept(s))
      .catch(() => {})
      .finally(() => live && setLoaded(true));
    const onVisible = () => {
      if (document.visibilityState === 'visible') void refresh();
    };
    document.addEventListener('visibilitychange', onVisible);
    const stopListening = onBridgeError(() => void refresh());
    return () => {
      live = false;
      document.removeEventListener('visibilitychange', onVisible);
      stopListening();
    };
  }, [accept, refresh]);

  const active = useMemo(() => summary.connections.find((c) => c.id === summary.activeId) ?? null, [summary]);
  const activeId = active?.id ?? null;

  const loadModules = useCallback(async (connection: string) => {
    // Numbered so an answer for a connection that is no longer active is dropped.
    const seq = ++modulesSeq.current;
    try {
      const answer = await invoke('connections.modules', { connection, reload: true });
      if (seq !== modulesSeq.current) return;
      setModules({ connection, enabled: answer.enabled ?? {}, loaded: true });
    } catch {
      if (seq !== modulesSeq.current) return;
      setModules({ connection, enabled: {}, loaded: true });
    }
  }, []);

  useEffect(() => {
    if (!activeId) {
      modulesSeq.current += 1;
      setModules({ connection: null, enabled: {}, loaded: false });
      return;
    }
    setModules((m) => (m.connection === activeId ? m : { connection: activeId, enabled: {}, loaded: false }));
    void loadModules(activeId);
  }, [activeId, loadModules]);

  const value = useMemo<ConnectionState>(
    () => ({
      loaded,
      summary,
      active,
      enabled: modules.connection === activeId ? modules.enabled : {},
      modulesLoaded: modules.connection === activeId && modules.loaded,
      refresh,
      reloadModules: async () => {
        if (activeId) await loadModules(activeId);
      },
      switchTo: async (id) => {
        try {
          accept(await invoke('connections.switch', { id }));
        } catch {
          await refresh();
        }
      },
      close: async (id) => {
        try {
          accept(await invoke('connections.close', { id }));
        } catch {
          await refresh();
        }
      },
      disconnect: async () => {
        try {
          accept(await invoke('connections.disconnect', {}));
        } catch {
          await refresh();
        }
      },
      accept,
    }),
    [loaded, summary, active, activeId, modules, refresh, loadModules, accept],
  );
  return <Ctx.Provider value={value}>{children}</Ctx.Provider>;
}

export function useConnectionState(): ConnectionState {
  const v = useContext(Ctx);
  if (!v) throw new Error('useConnectionState outside ConnectionProvider');
  return v;
}

export function connectionName(c: Pick<ConnectionSummary, 'mock' | 'host' | 'port'>): string {
  return c.mock ? 'mock (offline)' : `${c.host}:${c.port}`;
}

/** The address the frame shows (breadcrumb, status bar): the mock's own
 *  "mock://offline", never the host and port the login form still held. */
export function connectionAddress(c: Pick<ConnectionSummary, 'mock' | 'host' | 'port' | 'address' | 'baseUrl'>): string {
  if (c.address) return c.address;
  return c.mock ? c.baseUrl || 'mock://offline' : `${c.host}:${c.port}`;
}
