// The page area: engine guard, error boundary, lazy modules, and the tabbed
// SQL and model screens whose panels all stay mounted.
import { useEffect, useRef, useState, type ComponentType } from 'react';
import { engineName } from '../components/availability';
import { tabKeyTarget } from '../components/SubTabs';
import { dropOpenRequestsExcept } from '../components/explorerRequests';
import { peekRequest, signalValue, useRequestsVersion } from '../components/screenRequests';
import type { PageProps } from '../components/studio';
import { ErrorBoundary } from './ErrorBoundary';
import { CATALOGUE_COUNTS, PANEL_MODULES, type PageModule } from './pageModules';
import { pageEntry, type PageId, type Route } from './routes';

const loaded = new Map<string, PageModule>();

function moduleExport(name: string, mod: PageModule): ComponentType<PageProps> {
  const c = mod[name];
  if (typeof c !== 'function' && !(c && typeof c === 'object')) {
    throw new Error(`the page module has no export named ${name}`);
  }
  return c as ComponentType<PageProps>;
}

/** Loads a panel's module on first display; a failure is thrown into the enclosing boundary. */
export function LazyPanel({ exportName, props }: { exportName: string; props: PageProps }) {
  const [state, setState] = useState<{ mod?: PageModule; error?: unknown }>(() => {
    const mod = loaded.get(exportName);
    return mod ? { mod } : {};
  });
  useEffect(() => {
    if (state.mod || state.error) return;
    let live = true;
    const load = PANEL_MODULES[exportName];
    (load ? load() : Promise.reject(new Error(`no module is registered for ${exportName}`))).then(
      (mod) => {
        loaded.set(exportName, mod);
        if (live) setState({ mod });
      },
      (error: unknown) => live && setState({ error }),
    );
    return () => {
      live = false;
    };
  }, [exportName, state]);
  if (state.error) throw state.error instanceof Error ? state.error : new Error(String(state.error));
  if (!state.mod) return <p className="loading-panel">Loading panel…</p>;
  const Panel = moduleExport(exportName, state.mod);
  return <Panel {...props} />;
}

/**
 * A fault switch for end-to-end tests, to prove a throwing page is contained:
 * built in only when the view is built with STUDIO_TEST_HOOKS=1, so a
 * product build carries neither the probe nor its session-storage key.
 */
const FaultProbe = __STUDIO_TEST_HOOKS__
  ? function FaultProbe({ page }: { page: string }) {
      let requested: string | null = null;
      try {
        requested = sessionStorage.getItem('kestova.studio.test.faultyPage');
      } catch {
        requested = null;
      }
      if (requested === page) throw new Error(`deliberate fault in ${page}`);
      return null;
    }
  : null;

interface ScreenTab {
  key: string;
  label: string;
  exportName: string;
  model?: string;
}

/** The operation model each screen's operations tab covers. */
const SCREEN_MODEL: Partial<Record<PageId, string>> = {
  sql: 'sql',
  documents: 'document',
  vector: 'vector',
  graph: 'graph',
  cache: 'cache',
  admin: 'platform',
};

function screenTabs(page: PageId): ScreenTab[] | null {
  const model = SCREEN_MODEL[page];
  if (!model) return null;
  const count = CATALOGUE_COUNTS[model] ?? 0;
  const ops: ScreenTab = { key: 'operations', label: `Operations (${count})`, exportName: 'ModelOperations', model };
  if (page === 'sql') {
    return [
      { key: 'query', label: 'Query tool', exportName: 'SqlConsole' },
      { key: 'forms', label: 'Forms', exportName: 'SqlBuilderPage' },
      ops,
    ];
  }
  const browse: Record<string, ScreenTab> = {
    documents: { key: 'browse', label: 'Collections', exportName: 'DocumentExplorer' },
    vector: { key: 'browse', label: 'Collections', exportName: 'VectorPage' },
    graph: { key: 'browse', label: 'Graph', exportName: 'GraphPage' },
    cache: { key: 'browse', label: 'Keys', exportName: 'CacheBrowser' },
    admin: { key: 'browse', label: 'Administration', exportName: 'AdminPage' },
  };
  const first = browse[page]!;
  return count > 0 ? [first, ops] : [first];
}

function Screen({ page, tabs, props }: { page: PageId; tabs: ScreenTab[]; props: PageProps }) {
  const [selected, setSelected] = useState(tabs[0]!.key);
  const [visited, setVisited] = useState<Set<string>>(() => new Set([tabs[0]!.key]));
  const version = useRequestsVersion();
  const seen = useRef({ operation: 0, builder: 0, browse: 0, queryTool: signalValue('queryTool') });

  useEffect(() => {
    const select = (key: string) => {
      if (!tabs.some((t) => t.key === key)) return;
      setSelected(key);
      setVisited((v) => (v.has(key) ? v : new Set(v).add(key)));
    };
    const model = SCREEN_MODEL[page];
    const op = peekRequest('operation');
    if (op && op.nonce !== seen.current.operation) {
      seen.current.operation = op.nonce;
      if (model && op.content.entryId.startsWith(`${model}.`)) select('operations');
    }
    const builder = peekRequest('builder');
    if (builder && builder.nonce !== seen.current.builder) {
      seen.current.builder = builder.nonce;
      if (page === 'sql') select('forms');
    }
    const browse = peekRequest('browse');
    if (browse && browse.nonce !== seen.current.browse) {
      seen.current.browse = browse.nonce;
      if (browse.content.model === model) select('browse');
    }
    const q = signalValue('queryTool');
    if (q !== seen.current.queryTool) {
      seen.current.queryTool = q;
      if (page === 'sql') select('query');
    }
  }, [version, page, tabs]);

  const choose = (key: string) => {
    setSelected(key);
    setVisited((v) => (v.has(key) ? v : new Set(v).add(key)));
  };

  return (
    <div className="screen">
      <div
        className="screen-tabs"
        role="tablist"
        aria-label={`${pageEntry(page).label} sections`}
        onKeyDown={(e) => {
          const at = Math.max(0, tabs.findIndex((t) => t.key === selected));
          const to = tabKeyTarget(e.key, at, tabs.length);
          if (to === null) return;
          e.preventDefault();
          const key = tabs[to]!.key;
          choose(key);
          document.getElementById(`screen-tab-${key}`)?.focus();
        }}
      >
        {tabs.map((t) => (
          <button
            key={t.key}
            type="button"
            role="tab"
            id={`screen-tab-${t.key}`}
            aria-selected={t.key === selected}
            aria-controls={`screen-panel-${t.key}`}
            tabIndex={t.key === selected ? 0 : -1}
            onClick={() => choose(t.key)}
          >
            {t.label}
          </button>
        ))}
      </div>
      {tabs.map((t) =>
        visited.has(t.key) ? (
          <div key={t.key} className="screen-panel" role="tabpanel" id={`screen-panel-${t.key}`} aria-labelledby={`screen-tab-${t.key}`} hidden={t.key !== selected}>
            <LazyPanel exportName={t.exportName} props={t.model ? { ...props, model: t.model } : props} />
          </div>
        ) : null,
      )}
    </div>
  );
}

export function EngineOff({ engine, onOpenEngines }: { engine: string; onOpenEngines: () => void }) {
  return (
    <div className="engine-off" role="status">
      <p>The {engineName(engine)} engine is switched off. Turn it on in Engines.</p>
      <button type="button" onClick={onOpenEngines}>Open Engines</button>
    </div>
  );
}

export function PageHost({ route, isEnabled, modulesLoaded, navigate }: {
  route: Route;
  isEnabled: (engine: string) => boolean;
  modulesLoaded: boolean;
  navigate: (r: Route) => void;
}) {
  const entry = pageEntry(route.page);
  // An open request nobody took belongs to the page the user left.
  useEffect(() => dropOpenRequestsExcept(SCREEN_MODEL[entry.id]), [entry.id]);
  if (entry.engine) {
    if (!modulesLoaded) return <p className="loading-panel">Loading panel…</p>;
    if (!isEnabled(entry.engine)) return <EngineOff engine={entry.engine} onOpenEngines={() => navigate({ page: 'engines', param: null })} />;
  }
  const props: PageProps = { param: route.param };
  const tabs = screenTabs(entry.id);
  return (
    <ErrorBoundary key={entry.id} where={entry.label}>
      {FaultProbe && <FaultProbe page={entry.id} />}
      {tabs ? <Screen page={entry.id} tabs={tabs} props={props} /> : <LazyPanel exportName={entry.exportName} props={props} />}
    </ErrorBoundary>
  );
}
