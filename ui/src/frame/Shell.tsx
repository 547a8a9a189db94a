// The workbench around the pages: rail, top bar, explorer, page area,
// inspector, query-history panel, status bar, palette and shortcuts sheet.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { Dialog } from '../components/Dialog';
import { focusFirstItem, onMenuKeyDown } from '../components/menuKeys';
import { usePopover } from '../components/usePopover';
import type { Situation } from '../components/availability';
import { useNotifications } from '../components/notifications';
import { SessionContext, SqlSelectionContext, useNavigation, useScope, useTables, useTabActions, useTabs, type SessionApi } from '../components/studio';
import type { TableSchema } from '../platform/commands';
import { connectionAddress, useConnectionState } from './connection';
import { fitSidePanes } from './layoutRules';
import { HistoryPanel } from './HistoryPanel';
import { InspectorRail } from './InspectorRail';
import { NotificationBell } from './NotificationBell';
import { ErrorBoundary } from './ErrorBoundary';
import { LazyPanel, PageHost } from './PageHost';
import { Palette, usePaletteCommands } from './Palette';
import { Resizer, usePane } from './panes';
import { PAGE_ICONS, RAIL_GROUPS, QUERY_PAGES, pageEntry, type Route } from './routes';
import { DatabasePicker, WorkspacePicker } from './ScopePickers';
import { ServerSwitcher } from './ServerSwitcher';
import { ShortcutsSheet } from './Shortcuts';
import { tableActionText } from './sqlTabs';
import { StatusBar } from './StatusBar';
import { useAppearance } from './theme';
import { modelForPage, newQueryTabTitle, type PaneState } from './workspaceRules';

export interface InitialPanes {
  explorer: PaneState;
  inspector: PaneState;
  bottom: PaneState;
}

function inTextField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || !el.tagName) return false;
  const tag = el.tagName.toLowerCase();
  if (tag === 'input' || tag === 'textarea' || tag === 'select') return true;
  if (el.isContentEditable) return true;
  const role = el.getAttribute('role');
  return role === 'listbox' || role === 'textbox' || role === 'combobox';
}

export function Shell({ initialPanes, onAddServer }: { initialPanes: InitialPanes; onAddServer: () => void }) {
  const conn = useConnectionState();
  const active = conn.active!;
  const nav = useNavigation();
  // The frame itself provides this context, so its route is always a known page.
  const route = nav.route as Route;
  const navigate = nav.navigate;
  const tabs = useTabActions();
  const tabList = useTabs();
  const tables = useTables();
  const scope = useScope();
  const appearance = useAppearance();
  const notes = useNotifications();

  const [railCollapsed, setRailCollapsed] = useState(false);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [selectedTable, setSelectedTable] = useState<string | null>(null);
  const [confirmLogout, setConfirmLogout] = useState(false);
  const explorer = usePane('explorer', initialPanes.explorer);
  const inspector = usePane('inspector', initialPanes.inspector);
  const bottom = usePane('bottom', initialPanes.bottom);
  const [lastOpened, setLastOpened] = useState<'explorer' | 'inspector'>('explorer');
  const [windowWidth, setWindowWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = () => setWindowWidth(window.innerWidth);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  const toggleExplorer = useCallback(() => {
    if (!explorer.layout.open) setLastOpened('explorer');
    explorer.toggle();
  }, [explorer]);
  const toggleInspector = useCallback(() => {
    if (!inspector.layout.open) setLastOpened('inspector');
    inspector.toggle();
  }, [inspector]);

  const isEnabled = useCallback((engine: string) => conn.enabled[engine] ?? true, [conn.enabled]);
  const situation = useMemo<Situation>(
    () => ({ isEnabled, permissions: active.permissions, readOnly: active.readOnly.readOnly }),
    [isEnabled, active.permissions, active.readOnly.readOnly],
  );
  const session = useMemo<SessionApi>(
    () => ({
      connection: active,
      connections: conn.summary.connections,
      isEnabled,
      situation,
      reloadModules: conn.reloadModules,
      refreshConnections: conn.refresh,
    }),
    [active, conn.summary.connections, isEnabled, situation, conn.reloadModules, conn.refresh],
  );

  // A selection from another connection means nothing here.
  useEffect(() => setSelectedTable(null), [active.id]);

  const tableList: TableSchema[] = tables.list.state === 'ready' ? tables.list.tables : [];
  const selected = selectedTable ? tableList.find((t) => t.table === selectedTable) ?? null : null;

  const openSqlTab = useCallback(
    (title: string, text: string) => {
      tabs.openTab({ title, draft: text });
      navigate({ page: 'sql', param: null });
    },
    [tabs, navigate],
  );

  const openTableAction = useCallback(
    async (action: Parameters<typeof tableActionText>[0], table: TableSchema) => {
      try {
        const prepared = await tableActionText(action, table);
        if (prepared) openSqlTab(prepared.title, prepared.text);
        else notes.notify('error', `Studio cannot write that statement for ${table.table}`, 'The name is not a plain identifier.');
      } catch (e) {
        notes.notify('error', `Could not prepare the statement for ${table.table}`, e && typeof e === 'object' && 'message' in e ? String(e.message) : String(e));
      }
    },
    [openSqlTab, notes],
  );

  const queryPage = QUERY_PAGES.has(route.page);
  const model = modelForPage(route.page);
  const paneRefs = useRef({ toggleExplorer, bottom, queryPage, hasExplorer: !!model });
  paneRefs.current = { toggleExplorer, bottom, queryPage, hasExplorer: !!model };

  // Attached before the first paint, so a key pressed as soon as the shell
  // shows is never lost; one listener for the shell's whole life.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const mod = e.ctrlKey || e.metaKey;
      const key = e.key.toLowerCase();
      if (mod && !e.altKey && !e.shiftKey && key === 'k') {
        e.preventDefault();
        setPaletteOpen((o) => !o);
      } else if (mod && !e.altKey && !e.shiftKey && key === 'b') {
        e.preventDefault();
        // A page outside the model workspaces has no explorer to show.
        if (paneRefs.current.hasExplorer) paneRefs.current.toggleExplorer();
      } else if (mod && !e.altKey && !e.shiftKey && key === 'j') {
        if (paneRefs.current.queryPage) return; // the page's own key
        e.preventDefault();
        paneRefs.current.bottom.toggle();
      } else if (e.key === '?' && !e.ctrlKey && !e.metaKey && !e.altKey && !inTextField(e.target)) {
        e.preventDefault();
        setShortcutsOpen(true);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const openNewQueryTab = useCallback(() => {
    tabs.openTab({ title: newQueryTabTitle(tabList.tabs.map((t) => t.title)) });
    navigate({ page: 'sql', param: null });
  }, [tabs, tabList.tabs, navigate]);

  const commands = usePaletteCommands({
    openShortcuts: () => setShortcutsOpen(true),
    newQueryTab: openNewQueryTab,
    addServer: onAddServer,
    logOut: () => setConfirmLogout(true),
    openSavedQuery: (name, sql) => openSqlTab(name, sql),
    browseTable: (t) => void openTableAction('browse', t),
    tables: tableList,
  });

  const selection = useMemo(() => ({ selectedTable, selectTable: setSelectedTable }), [selectedTable]);
  const entry = pageEntry(route.page);
  const roles = active.roles.length ? active.roles.join(', ') : 'no role';
  const go = (r: Route) => navigate(r);
  const address = connectionAddress(active);
  const railWidth = railCollapsed ? 44 : 190;
  const fit = fitSidePanes(windowWidth - railWidth, model ? explorer.layout : null, inspector.layout, lastOpened);

  // After a navigation the focus goes to the new page's heading, so a screen
  // reader starts there and Tab continues into the page.
  const headingRef = useRef<HTMLHeadingElement>(null);
  const firstPage = useRef(true);
  useEffect(() => {
    if (firstPage.current) {
      firstPage.current = false;
      return;
    }
    headingRef.current?.focus();
  }, [route.page]);

  const explorerLabel = !model
    ? 'The object explorer belongs to the data pages (Ctrl+B)'
    : explorer.layout.open
      ? 'Hide the object explorer (Ctrl+B)'
      : 'Show the object explorer (Ctrl+B)';
  const historyLabel = queryPage
    ? 'Query history is part of this page'
    : bottom.layout.open
      ? 'Hide query history (Ctrl+J)'
      : 'Show query history (Ctrl+J)';
  const secondary: SecondaryControl[] = [
    {
      id: 'inspector',
      label: inspector.layout.open ? 'Hide the inspector' : 'Show the inspector',
      icon: '◧',
      pressed: inspector.layout.open,
      run: toggleInspector,
    },
    { id: 'history', label: historyLabel, icon: '⌛', pressed: bottom.layout.open && !queryPage, disabled: queryPage, run: bottom.toggle },
    {
      id: 'density',
      label: appearance.density === 'compact' ? 'Switch to comfortable density' : 'Switch to compact density',
      icon: '≡',
      pressed: appearance.density === 'compact',
      run: appearance.toggleDensity,
    },
    {
      id: 'theme',
      label: appearance.theme === 'dark' ? 'Switch to the light theme' : 'Switch to the dark theme',
      icon: appearance.theme === 'dark' ? '☀' : '☾',
      run: appearance.toggleTheme,
    },
  ];

  return (
    <SessionContext.Provider value={session}>
      <SqlSelectionContext.Provider value={selection}>
        <div className="shell" data-rail={railCollapsed ? 'collapsed' : 'open'}>
          {/* First in the document (the grid places it), so the skip link is the first Tab stop. */}
          <header className="topbar">
            <a
              className="skip-link"
              href="#page-heading"
              onClick={(e) => {
                e.preventDefault();
                headingRef.current?.focus();
              }}
            >
              Skip to the page
            </a>
            <button
              type="button"
              className="icon-button"
              onClick={() => setRailCollapsed((c) => !c)}
              aria-label={railCollapsed ? 'Expand the navigation rail' : 'Collapse the navigation rail'}
              title={railCollapsed ? 'Expand the navigation rail' : 'Collapse the navigation rail'}
            >
              ☰
            </button>
            <button
              type="button"
              className="icon-button"
              onClick={toggleExplorer}
              disabled={!model}
              aria-pressed={!!model && explorer.layout.open}
              aria-label={explorerLabel}
              title={explorerLabel}
            >
              ▤
            </button>
            <nav className="breadcrumb" aria-label="Breadcrumb">
              <span className="mono crumb crumb-address" title={address} data-testid="breadcrumb-address">
                {address}
              </span>
              <span aria-hidden="true" className="crumb-sep"> › </span>
              <span className="crumb crumb-page" title={entry.label}>{entry.label}</span>
              {selected && (
                <>
                  <span aria-hidden="true" className="crumb-sep"> › </span>
                  <button
                    type="button"
                    className="link-button crumb crumb-table"
                    title={`Browse ${selected.table}`}
                    onClick={() => void openTableAction('browse', selected)}
                  >
                    Browse {selected.table}
                  </button>
                </>
              )}
            </nav>
            <div className="scope-bar">
              <ServerSwitcher onAddServer={onAddServer} />
              <WorkspacePicker />
              <DatabasePicker />
            </div>
            <div className="badges">
              <span className={`badge badge-${active.environment.tone}`} title={active.environment.hint}>{active.environment.label}</span>
              {active.readOnly.readOnly && (
                <span className="badge badge-unavailable" title={active.readOnly.explanation}>Read only</span>
              )}
              <NotificationBell />
              <div className="transfer-host" data-slot="transfer" />
            </div>
            <div className="toggles">
              {secondary.map((c) => (
                <button
                  key={c.id}
                  type="button"
                  className="icon-button"
                  onClick={c.run}
                  disabled={c.disabled}
                  aria-pressed={c.pressed}
                  aria-label={c.label}
                  title={c.label}
                >
                  {c.icon}
                </button>
              ))}
            </div>
            <OverflowMenu controls={secondary} />
            <div className="account" title={`Signed in as ${active.username} (${roles})`}>
              <span className="avatar" aria-hidden="true">{(active.username[0] ?? '?').toUpperCase()}</span>
              <span className="account-name">{active.username}</span>
              <span className="badge badge-neutral account-roles">{roles}</span>
            </div>
            <button type="button" className="logout" onClick={() => void conn.disconnect()} title="End the session and return to the login form">
              Log out
            </button>
          </header>
          <nav className="rail" aria-label="Navigation">
            <div className="brand">
              <span className="brand-mark" aria-hidden="true">◆</span>
              <span className={railCollapsed ? 'visually-hidden' : 'brand-word'}>Kestova Studio</span>
            </div>
            {RAIL_GROUPS.map((g) => (
              <div className="rail-group" key={g.label} role="group" aria-label={g.label}>
                {!railCollapsed && <div className="rail-group-label">{g.label}</div>}
                {g.items.map((item) => (
                  <a
                    key={item.id}
                    href={`#/${item.id}`}
                    className="rail-item"
                    aria-current={route.page === item.id ? 'page' : undefined}
                    title={railCollapsed ? item.label : undefined}
                    aria-label={railCollapsed ? item.label : undefined}
                  >
                    <span className="rail-icon" aria-hidden="true">{PAGE_ICONS[item.id]}</span>
                    {!railCollapsed && <span>{item.label}</span>}
                  </a>
                ))}
              </div>
            ))}
            {!railCollapsed && (
              <div className="rail-footer">
                {active.mock ? 'mock mode' : 'live bridge'} · {active.username}
              </div>
            )}
          </nav>


          <div className="workarea">
            {fit.explorer !== null && model && (
              <aside className="explorer" style={{ width: fit.explorer }} aria-label="Object explorer">
                <div className="pane-head">
                  {model.label} · <span className="mono">{scope.database}</span>
                </div>
                <ErrorBoundary key={model.id} where="Object explorer">
                  <LazyPanel exportName="DatabaseTree" props={{ param: null, model: model.id }} />
                </ErrorBoundary>
                <Resizer id="explorer" pane={explorer} label="Resize the object explorer" />
              </aside>
            )}
            <main className="page-area">
              <h1 className="visually-hidden" id="page-heading" tabIndex={-1} ref={headingRef}>{entry.label}</h1>
              <PageHost route={route} isEnabled={isEnabled} modulesLoaded={conn.modulesLoaded} navigate={go} />
            </main>
            {fit.inspector !== null && (
              <aside className="inspector-pane" style={{ width: fit.inspector }} aria-label="Inspector">
                <Resizer id="inspector" pane={inspector} label="Resize the inspector" />
                <InspectorRail
                  table={selected}
                  database={scope.database}
                  onAction={(action, t) => void openTableAction(action, t)}
                  onClose={() => setSelectedTable(null)}
                  onOpenPage={(page) => navigate({ page, param: null })}
                />
              </aside>
            )}
          </div>
          {bottom.layout.open && !queryPage && (
            <section className="bottom-pane" style={{ height: bottom.layout.width }} aria-label="Query history">
              <Resizer id="bottom" pane={bottom} label="Resize query history" />
              <HistoryPanel connectionId={active.id} onOpen={(sql) => openSqlTab('History', sql)} />
            </section>
          )}
          <StatusBar onShortcuts={() => setShortcutsOpen(true)} />
          {paletteOpen && <Palette commands={commands} onClose={() => setPaletteOpen(false)} />}
          {confirmLogout && (
            <Dialog label="Log out" onClose={() => setConfirmLogout(false)} className="confirm-logout">
              <h2>Log out?</h2>
              <p>
                This ends the session on <span className="mono">{address}</span> and returns to the login form. Open tabs and
                drafts stay for the next sign-in.
              </p>
              <div className="dialog-actions">
                <button type="button" onClick={() => setConfirmLogout(false)}>Stay signed in</button>
                <button
                  type="button"
                  className="danger-button"
                  onClick={() => {
                    setConfirmLogout(false);
                    void conn.disconnect();
                  }}
                >
                  Log out
                </button>
              </div>
            </Dialog>
          )}
          {shortcutsOpen && (
            <ShortcutsSheet
              onClose={() => setShortcutsOpen(false)}
              extraGroups={[
                {
                  label: 'Workbench',
                  rows: [
                    { keys: ['Ctrl / ⌘', 'B'], description: 'Show / hide the object explorer' },
                    { keys: ['Ctrl / ⌘', 'J'], description: 'Show / hide the query-history panel' },
                  ],
                },
              ]}
            />
          )}
        </div>
      </SqlSelectionContext.Provider>
    </SessionContext.Provider>
  );
}

interface SecondaryControl {
  id: string;
  label: string;
  icon: string;
  pressed?: boolean;
  disabled?: boolean;
  run: () => void;
}

/** The secondary top-bar controls as a menu, shown when the window is too
 *  narrow for them as buttons (the stylesheet decides which of the two shows). */
function OverflowMenu({ controls }: { controls: SecondaryControl[] }) {
  const pop = usePopover();
  useEffect(() => {
    if (pop.open) focusFirstItem(pop.panelRef.current);
  }, [pop.open, pop.panelRef]);
  return (
    <div className="overflow popover-anchor">
      <button
        type="button"
        ref={pop.buttonRef}
        className="icon-button"
        aria-label="More controls"
        title="More controls"
        aria-haspopup="menu"
        aria-expanded={pop.open}
        onClick={pop.toggle}
      >
        ⋯
      </button>
      {pop.open && (
        <div ref={pop.panelRef} className="popover" role="menu" aria-label="More controls" onKeyDown={onMenuKeyDown}>
          {controls.map((c) => (
            <button
              key={c.id}
              type="button"
              role={c.pressed === undefined ? 'menuitem' : 'menuitemcheckbox'}
              aria-checked={c.pressed === undefined ? undefined : c.pressed}
              className="menu-item"
              disabled={c.disabled}
              onClick={() => {
                pop.close(true);
                c.run();
              }}
            >
              <span aria-hidden="true">{c.icon}</span>
              <span className="menu-main">{c.label}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
