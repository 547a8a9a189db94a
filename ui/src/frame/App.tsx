// Boot and shell selection: the connection set decides between the login,
// session-expired and add-server screens and the workbench shell.
import { useEffect, useState, type ReactNode } from 'react';
import { ConnectionsGate } from '../connections';
import './frame.css';
import { NotificationProvider, useNotifications } from '../components/notifications';
import { BUILD_INFO, publishBuildInfo } from './buildInfo';
import { ConnectionProvider, useConnectionState } from './connection';
import { ErrorBoundary } from './ErrorBoundary';
import { setWriteFailureHandler, storeKeys, storeRemove, storeSnapshot } from './persist';
import { fragmentNamesPage } from './routes';
import { Shell, type InitialPanes } from './Shell';
import { AppearanceProvider, DENSITY_KEY, THEME_KEY } from './theme';
import { NavigationProvider, ScopeProvider, TablesProvider, TabStoreProvider, draftKeysOf, loadWorkspace, parseInitialRecents, useRouteState } from './workspace';
import { DATABASES_KEY, DRAFT_PREFIX, orphanDrafts, PANES, readPane, WORKSPACE_KEY, type ByConnection, type Recents } from './workspaceRules';

publishBuildInfo();

// At start an empty or unknown fragment becomes the default route in place,
// without a history entry.
function settleStartFragment(): void {
  if (fragmentNamesPage(window.location.hash)) return;
  const url = new URL(window.location.href);
  window.history.replaceState(window.history.state, '', `${url.pathname}${url.search}#/dashboard`);
}

interface Stored {
  theme: string | null;
  density: string | null;
  workspace: ByConnection;
  recents: Recents;
  panes: InitialPanes;
}

async function loadStored(): Promise<Stored> {
  const keys = [THEME_KEY, DENSITY_KEY, WORKSPACE_KEY, DATABASES_KEY, PANES.explorer.key, PANES.inspector.key, PANES.bottom.key];
  const s = await storeSnapshot(keys);
  const draftKeys = draftKeysOf(s[WORKSPACE_KEY]);
  const drafts = draftKeys.length ? await storeSnapshot(draftKeys) : {};
  // Drafts of tabs the list no longer holds would otherwise stay forever.
  void storeKeys(DRAFT_PREFIX).then((stored) => {
    for (const key of orphanDrafts(s[WORKSPACE_KEY], stored)) storeRemove(key);
  });
  const wide = typeof window !== 'undefined' && window.innerWidth >= 1600;
  return {
    theme: s[THEME_KEY] ?? null,
    density: s[DENSITY_KEY] ?? null,
    workspace: loadWorkspace(s[WORKSPACE_KEY], drafts),
    recents: parseInitialRecents(s[DATABASES_KEY]),
    panes: {
      explorer: readPane(s[PANES.explorer.key], true, PANES.explorer.defaultSize),
      inspector: readPane(s[PANES.inspector.key], wide, PANES.inspector.defaultSize),
      bottom: readPane(s[PANES.bottom.key], false, PANES.bottom.defaultSize),
    },
  };
}

/** Tells the user once when the store refuses a write, instead of losing work silently. */
function WriteFailureReporter() {
  const { notify } = useNotifications();
  useEffect(() => {
    setWriteFailureHandler((message) => notify('error', 'Studio could not save your work', message));
    return () => setWriteFailureHandler(() => {});
  }, [notify]);
  return null;
}

function Workbench({ stored }: { stored: Stored }) {
  const conn = useConnectionState();
  const { route, navigate } = useRouteState();
  const [addServer, setAddServer] = useState(false);
  const activeId = conn.active?.id ?? null;
  return (
    <NavigationProvider route={route} navigate={navigate}>
      <TabStoreProvider connectionId={activeId} initial={stored.workspace}>
        <ScopeProvider connectionId={activeId} initialRecents={stored.recents}>
          <TablesProvider connectionId={conn.active && conn.active.status !== 'lost' ? activeId : null}>
            <ConnectionsGate
              loaded={conn.loaded}
              summary={conn.summary}
              accept={conn.accept}
              disconnect={conn.disconnect}
              addServerOpen={addServer}
              onAddServerClose={() => setAddServer(false)}
              build={BUILD_INFO}
            >
              {conn.active && <Shell initialPanes={stored.panes} onAddServer={() => setAddServer(true)} />}
            </ConnectionsGate>
          </TablesProvider>
        </ScopeProvider>
      </TabStoreProvider>
    </NavigationProvider>
  );
}

function Boot({ children }: { children: (stored: Stored) => ReactNode }) {
  const [stored, setStored] = useState<Stored | null>(null);
  useEffect(() => {
    let live = true;
    void loadStored().then((s) => live && setStored(s));
    return () => {
      live = false;
    };
  }, []);
  if (!stored) {
    return (
      <main className="boot" data-testid="boot" data-phase="starting">
        <p>Starting…</p>
      </main>
    );
  }
  return <>{children(stored)}</>;
}

export function App() {
  useState(settleStartFragment);
  return (
    <ErrorBoundary where="Studio" full>
      <ConnectionProvider>
        <NotificationProvider>
          <WriteFailureReporter />
          <Boot>
            {(stored) => (
              <AppearanceProvider storedTheme={stored.theme} storedDensity={stored.density}>
                <Workbench stored={stored} />
              </AppearanceProvider>
            )}
          </Boot>
        </NotificationProvider>
      </ConnectionProvider>
    </ErrorBoundary>
  );
}
