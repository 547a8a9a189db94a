// What the frame offers every page: the active connection, the route, the
// editor tabs, the database scope and the SQL table list. The frame provides
// these contexts; pages read them through the hooks below.
import { createContext, useContext } from 'react';
import type { ConnectionSummary, TableSchema } from '../platform/commands';
import type { Situation } from './availability';

export interface PageRoute {
  page: string;
  param: string | null;
}

export interface NavigationApi {
  route: PageRoute;
  navigate(route: PageRoute): void;
}

export interface SessionApi {
  connection: ConnectionSummary;
  connections: readonly ConnectionSummary[];
  isEnabled(engine: string): boolean;
  situation: Situation;
  reloadModules(): Promise<void>;
  refreshConnections(): Promise<void>;
}

export interface TabView {
  id: string;
  title: string;
  kind: 'sql';
  /** The text as it is now. Reading it subscribes to nothing: typing does not
   *  redraw the workbench, so whatever depends on the text watches it (watchDrafts). */
  readonly draft: string;
  dirty: boolean;
}

/** The tab operations alone: stable between keystrokes, so a component
 *  that only opens tabs is not redrawn on every edit. */
export interface TabActions {
  openTab(opts?: { title?: string; kind?: 'sql'; draft?: string }): string | null;
  activateTab(id: string): void;
  closeTab(id: string): void;
  moveTab(id: string, index: number): void;
  renameTab(id: string, title: string): void;
  updateDraft(id: string, text: string): void;
  /** A tab's text as it is now ('' for a tab that is gone). */
  draftOf(id: string): string;
  /** Called after every draft change, typed ones included; returns the unsubscribe. */
  watchDrafts(listener: () => void): () => void;
}

export interface TabsApi extends TabActions {
  connectionId: string | null;
  tabs: readonly TabView[];
  activeTabId: string | null;
  activeTab: TabView | null;
}

export interface ScopeApi {
  workspace: string | null;
  setWorkspace(modelId: string): void;
  database: string;
  setDatabase(name: string): void;
  recents: readonly string[];
  forget(name: string): void;
}

export type TableListState =
  | { state: 'idle'; refreshing: false }
  | { state: 'loading'; refreshing: boolean; tables?: TableSchema[] }
  | { state: 'ready'; tables: TableSchema[]; refreshing: boolean }
  | { state: 'error'; message: string; refreshing: boolean };

export interface TablesApi {
  list: TableListState;
  reload(): void;
}

function missing(name: string): never {
  throw new Error(`${name} is used outside the workbench shell`);
}

/** The SQL table selected in the object explorer, shown in the inspector. */
export interface SqlSelectionApi {
  selectedTable: string | null;
  selectTable(name: string | null): void;
}

export const SqlSelectionContext = createContext<SqlSelectionApi | null>(null);

export function useSqlSelection(): SqlSelectionApi {
  return useContext(SqlSelectionContext) ?? missing('useSqlSelection');
}

export const NavigationContext = createContext<NavigationApi | null>(null);
export const SessionContext = createContext<SessionApi | null>(null);
export const TabsContext = createContext<TabsApi | null>(null);
export const TabActionsContext = createContext<TabActions | null>(null);
export const ScopeContext = createContext<ScopeApi | null>(null);
export const TablesContext = createContext<TablesApi | null>(null);

export function useNavigation(): NavigationApi {
  return useContext(NavigationContext) ?? missing('useNavigation');
}
export function useSession(): SessionApi {
  return useContext(SessionContext) ?? missing('useSession');
}
export function useTabs(): TabsApi {
  return useContext(TabsContext) ?? missing('useTabs');
}
export function useTabActions(): TabActions {
  return useContext(TabActionsContext) ?? missing('useTabActions');
}
export function useScope(): ScopeApi {
  return useContext(ScopeContext) ?? missing('useScope');
}
export function useTables(): TablesApi {
  return useContext(TablesContext) ?? missing('useTables');
}

/** Props every page module's component receives. */
export interface PageProps {
  param: string | null;
  model?: string;
}
