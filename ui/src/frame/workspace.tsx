// The tab store, recent databases, workspace scope and SQL table list of the
// active connection, with their writes to the core's store.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { invoke } from '../platform/channel';
import type { TableSchema } from '../platform/commands';
import {
  NavigationContext, ScopeContext, TablesContext, TabActionsContext, TabsContext, useNavigation,
  type ScopeApi, type TableListState, type TablesApi, type TabActions, type TabsApi, type TabView,
} from '../components/studio';
import { storeRemove, storeSet, storeSetText } from './persist';
import {
  activateTab as activateRule, closeTab as closeRule, DATABASES_KEY, DEFAULT_DATABASE, draftKey, forgetDatabase,
  modelById, modelForPage, moveTab as moveRule, newTabId, openTab as openRule, parseRecents, parseWorkspace,
  rememberDatabase, renameTab as renameRule, serializeWorkspace, storedDraft, updateDraft as draftRule,
  WORKSPACE_KEY, type ByConnection, type ConnectionTabs, type Recents,
} from './workspaceRules';
import { buildFragment, parseFragment, type Route } from './routes';

/** Stored workspace plus the drafts kept under their own keys. A draft found
 *  only inside the tab list (the older form) moves to its own key, since the
 *  next write of the list leaves drafts out. */
export function loadWorkspace(text: string | null | undefined, drafts: Record<string, string | null>): ByConnection {
  const by = parseWorkspace(text);
  for (const [connectionId, conn] of Object.entries(by)) {
    conn.tabs = conn.tabs.map((t) => {
      const key = draftKey(connectionId, t.id);
      const d = drafts[key];
      if (typeof d === 'string') return { ...t, draft: storedDraft(d) };
      if (t.draft !== '') storeSet(key, t.draft);
      return t;
    });
  }
  return by;
}

export function draftKeysOf(text: string | null | undefined): string[] {
  const by = parseWorkspace(text);
  return Object.entries(by).flatMap(([c, conn]) => conn.tabs.map((t) => draftKey(c, t.id)));
}

export function TabStoreProvider({ connectionId, initial, children }: { connectionId: string | null; initial: ByConnection; children: ReactNode }) {
  const [by, setBy] = useState<ByConnection>(initial);
  // The newest state, drafts included: a keystroke changes only this, so typing in
  // a long draft does not redraw the workbench around the editor on every key.
  const byRef = useRef(by);
  const draftWatchers = useRef(new Set<() => void>());

  const commit = useCallback((next: ByConnection, structural: boolean) => {
    byRef.current = next;
    setBy(next);
    if (structural) storeSet(WORKSPACE_KEY, serializeWorkspace(next));
  }, []);

  const change = useCallback(
    (fn: (conn: ConnectionTabs | undefined) => ConnectionTabs | undefined, structural = true) => {
      if (!connectionId) return;
      const cur = byRef.current;
      const before = cur[connectionId];
      const after = fn(before);
      if (after === before) return;
      const next = { ...cur };
      if (after) next[connectionId] = after;
      else delete next[connectionId];
      commit(next, structural);
    },
    [connectionId, commit],
  );

  const actions = useMemo<TabActions>(
    () => ({
      openTab: (opts = {}) => {
        if (!connectionId) return null;
        const tab = { id: newTabId(), title: opts.title ?? 'Query', kind: 'sql' as const, draft: opts.draft ?? '', dirty: false };
        change((c) => openRule(c, tab));
        if (tab.draft) storeSet(draftKey(connectionId, tab.id), storedDraft(tab.draft));
        return tab.id;
      },
      activateTab: (id) => change((c) => (c ? activateRule(c, id) : c)),
      closeTab: (id) => {
        if (!connectionId) return;
        const had = byRef.current[connectionId]?.tabs.some((t) => t.id === id);
        change((c) => (c ? closeRule(c, id) : c));
        if (had) storeRemove(draftKey(connectionId, id));
      },
      moveTab: (id, index) => change((c) => (c ? moveRule(c, id, index) : c)),
      renameTab: (id, title) => change((c) => (c ? renameRule(c, id, title) : c)),
      updateDraft: (id, text) => {
        if (!connectionId) return;
        const conn = byRef.current[connectionId];
        const before = conn?.tabs.find((t) => t.id === id);
        if (!conn || !before) return;
        const next = { ...byRef.current, [connectionId]: draftRule(conn, id, text) };
        // Only the first edit flips the dirty flag in the tab list (and redraws it);
        // later keystrokes write the one draft key and tell the draft's watchers.
        if (before.dirty) byRef.current = next;
        else commit(next, true);
        storeSetText(draftKey(connectionId, id), text, storedDraft);
        for (const w of [...draftWatchers.current]) w();
      },
      draftOf: (id) => (connectionId ? byRef.current[connectionId]?.tabs.find((t) => t.id === id)?.draft : undefined) ?? '',
      watchDrafts: (listener) => {
        draftWatchers.current.add(listener);
        return () => draftWatchers.current.delete(listener);
      },
    }),
    [connectionId, change, commit],
  );

  const api = useMemo<TabsApi>(() => {
    const conn = connectionId ? by[connectionId] : undefined;
    const draftOf = actions.draftOf;
    const tabs: TabView[] = (conn?.tabs ?? []).map((t) => ({
      id: t.id,
      title: t.title,
      kind: t.kind,
      dirty: t.dirty,
      get draft() {
        return draftOf(t.id);
      },
    }));
    const activeTabId = conn?.activeTabId ?? null;
    return { ...actions, connectionId, tabs, activeTabId, activeTab: tabs.find((t) => t.id === activeTabId) ?? null };
  }, [by, connectionId, actions]);

  return (
    <TabActionsContext.Provider value={actions}>
      <TabsContext.Provider value={api}>{children}</TabsContext.Provider>
    </TabActionsContext.Provider>
  );
}

// ---- route

export function useRouteState(): { route: Route; navigate: (route: Route) => void } {
  const [route, setRoute] = useState<Route>(() => parseFragment(window.location.hash));
  useEffect(() => {
    const onHash = () => setRoute(parseFragment(window.location.hash));
    window.addEventListener('hashchange', onHash);
    return () => window.removeEventListener('hashchange', onHash);
  }, []);
  const navigate = useCallback((next: Route) => {
    const fragment = buildFragment(next);
    if (window.location.hash !== fragment) window.location.hash = fragment;
    setRoute(next);
  }, []);
  return { route, navigate };
}

export function NavigationProvider({ route, navigate, children }: { route: Route; navigate: (r: Route) => void; children: ReactNode }) {
  const value = useMemo(() => ({ route, navigate: (r: { page: string; param: string | null }) => navigate(parseFragment(buildFragment(r as Route))) }), [route, navigate]);
  return <NavigationContext.Provider value={value}>{children}</NavigationContext.Provider>;
}

// ---- scope (workspace model and database)

export function ScopeProvider({ connectionId, initialRecents, children }: { connectionId: string | null; initialRecents: Recents; children: ReactNode }) {
  const { route, navigate } = useNavigation();
  const [recents, setRecents] = useState<Recents>(initialRecents);
  const recentsRef = useRef(recents);
  const [database, setDatabaseState] = useState<string>(() => (connectionId && initialRecents[connectionId]?.[0]) || DEFAULT_DATABASE);

  useEffect(() => {
    setDatabaseState((connectionId && recentsRef.current[connectionId]?.[0]) || DEFAULT_DATABASE);
  }, [connectionId]);

  const store = useCallback((next: Recents) => {
    recentsRef.current = next;
    setRecents(next);
    storeSet(DATABASES_KEY, JSON.stringify(next));
  }, []);

  const value = useMemo<ScopeApi>(() => {
    const model = modelForPage(route.page);
    return {
      workspace: model?.id ?? null,
      setWorkspace: (id) => {
        const m = modelById(id);
        if (m) navigate({ page: m.page, param: null });
      },
      database,
      setDatabase: (name) => {
        const t = name.trim();
        if (t === '' || !connectionId) return;
        setDatabaseState(t);
        store(rememberDatabase(recentsRef.current, connectionId, t));
      },
      recents: (connectionId && recents[connectionId]) || [],
      forget: (name) => {
        if (!connectionId) return;
        store(forgetDatabase(recentsRef.current, connectionId, name));
      },
    };
  }, [route.page, navigate, database, connectionId, recents, store]);
  return <ScopeContext.Provider value={value}>{children}</ScopeContext.Provider>;
}

export function parseInitialRecents(text: string | null | undefined): Recents {
  return parseRecents(text);
}

// ---- SQL table list

export function TablesProvider({ connectionId, children }: { connectionId: string | null; children: ReactNode }) {
  const [list, setList] = useState<TableListState>({ state: 'idle', refreshing: false });
  const seq = useRef(0);

  const load = useCallback(async () => {
    if (!connectionId) {
      seq.current += 1;
      setList({ state: 'idle', refreshing: false });
      return;
    }
    const mine = ++seq.current;
    setList((l) => (l.state === 'ready' ? { ...l, refreshing: true } : { state: 'loading', refreshing: true }));
    let next: TableListState;
    try {
      const answer = await invoke('bridge.call', { connection: connectionId, op: 'llmSchema', args: { format: 'json' } });
      if (answer.ok === false) {
        next = { state: 'error', message: typeof answer.error === 'string' && answer.error ? answer.error : 'request failed', refreshing: false };
      } else {
        const tables: TableSchema[] = (await invoke('sql.parseTables', { result: answer })) ?? [];
        next = { state: 'ready', tables, refreshing: false };
      }
    } catch (e) {
      next = { state: 'error', message: e && typeof e === 'object' && 'message' in e ? String((e as { message: unknown }).message) : String(e), refreshing: false };
    }
    // A late answer for an earlier connection is dropped.
    if (mine === seq.current) setList(next);
  }, [connectionId]);

  useEffect(() => {
    setList({ state: 'idle', refreshing: false });
    void load();
  }, [load]);

  const value = useMemo<TablesApi>(() => ({ list, reload: () => void load() }), [list, load]);
  return <TablesContext.Provider value={value}>{children}</TablesContext.Provider>;
}
