// The object explorer: the objects of the open page's model, loaded lazily
// from the core one node at a time. Requests are numbered per node so a late
// answer never overwrites a newer one; a data change reloads the loaded nodes
// of the branch it touched, parents first, without collapsing anything. Rows are virtualised, so
// ten thousand loaded nodes scroll as smoothly as ten.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { errorMessage } from '../../components/clipboard';
import { formatNumber } from '../../components/formats';
import { LatestRequests } from '../../components/latest';
import { rowWindow } from '../../components/rowWindow';
import { postOpenRequest } from '../../components/explorerRequests';
import { dataChangesAfter, raiseSignal, useDataChanged } from '../../components/screenRequests';
import { useNavigation, useScope, useSession, useSqlSelection, useTabActions, type PageProps } from '../../components/studio';
import { invoke } from '../../platform/channel';
import type { TreeNode } from '../../platform/commands';
import { TreeMenu, type TreeMenuItem } from './TreeMenu';
import {
  isExpandable, kindIcon, MODEL_ENGINE, reloadTargets, searchMatches, showsCount, subtreeIds, treeKey, treeModel, typeAhead, visibleRows,
  type ChildState, type TreeRow,
} from './treeRules';
import './tree.css';

export const TREE_ROW_HEIGHT = 24;
const TYPE_AHEAD_MS = 600;

const OPEN_MODEL: Record<string, 'document' | 'vector' | 'graph'> = { collection: 'document', 'vector-collection': 'vector', 'graph-item': 'graph' };
const DATA_KINDS = new Set(['table', 'view', 'matview', 'foreign-table']);

export function DatabaseTree({ model: workspaceId }: PageProps) {
  const session = useSession();
  const scope = useScope();
  const tabs = useTabActions();
  const nav = useNavigation();
  const selection = useSqlSelection();
  const dataChanged = useDataChanged();
  const model = treeModel(workspaceId ?? '');
  const enabled = model ? session.isEnabled(MODEL_ENGINE[model]!) : false;

  const [roots, setRoots] = useState<TreeNode[]>([]);
  const [rootError, setRootError] = useState<string | null>(null);
  // Child states live in a map changed in place; the version re-renders.
  const childMap = useRef(new Map<string, ChildState>());
  const nodeById = useRef(new Map<string, TreeNode>());
  const [version, setVersion] = useState(0);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [selected, setSelected] = useState<string | null>(null);
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const [search, setSearch] = useState('');
  const [menu, setMenu] = useState<{ node: TreeNode; x: number; y: number } | null>(null);
  const latest = useRef(new LatestRequests());
  const epoch = useRef(0);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const setChild = useCallback((id: string, state: ChildState | null) => {
    if (state) childMap.current.set(id, state);
    else childMap.current.delete(id);
    setVersion((v) => v + 1);
  }, []);

  /** Loads a node's children; `keep` (data-change reloads) keeps the old ones on screen and ignores failures. */
  const load = useCallback(
    async (node: TreeNode, keep: boolean): Promise<void> => {
      const ticket = latest.current.begin(node.id);
      const prev = childMap.current.get(node.id);
      if (!(keep && prev)) setChild(node.id, { state: 'loading' });
      let next: ChildState | null = null;
      try {
        const answer = await invoke('tree.children', { node });
        if (!live.current || !latest.current.isLatest(node.id, ticket)) return;
        if ('error' in answer) {
          next = { state: 'error', message: answer.error };
        } else {
          for (const c of answer.children) nodeById.current.set(c.id, c);
          next = { state: 'ready', children: answer.children };
        }
      } catch (e) {
        if (!live.current || !latest.current.isLatest(node.id, ticket)) return;
        next = { state: 'error', message: errorMessage(e) };
      }
      if (keep && prev && next.state === 'error') {
        // A failed reload leaves what was shown; the node is no longer loading.
        if (prev.state === 'loading') setChild(node.id, prev.children ? { state: 'ready', children: prev.children } : null);
        return;
      }
      setChild(node.id, next);
    },
    [setChild],
  );

  // Model change, connection change or the refresh button: start over.
  const reset = useCallback(() => {
    const mine = ++epoch.current;
    latest.current.reset();
    childMap.current.clear();
    nodeById.current.clear();
    setVersion((v) => v + 1);
    setRootError(null);
    setSelected(null);
    if (!model || !enabled) {
      setRoots([]);
      return;
    }
    invoke('tree.roots', { model, database: scope.database }).then(
      ({ root, defaults }) => {
        if (!live.current || mine !== epoch.current) return;
        for (const n of [root, ...defaults]) nodeById.current.set(n.id, n);
        setRoots([root]);
        setExpanded(new Set([root.id, ...defaults.map((d) => d.id)]));
        setFocusedId((f) => f ?? root.id);
        for (const n of [root, ...defaults]) void load(n, false);
      },
      (e: unknown) => live.current && mine === epoch.current && setRootError(errorMessage(e)),
    );
  }, [model, enabled, scope.database, load]);

  useEffect(() => {
    reset();
  }, [reset, session.connection.id]);

  // A data change reloads the loaded nodes of what it touched, shortest ids
  // first; a newer change or closing the explorer stops the walk.
  const seenChange = useRef(dataChanged);
  const reloadRun = useRef(0);
  useEffect(() => {
    if (seenChange.current === dataChanged) return;
    const changes = dataChangesAfter(seenChange.current);
    seenChange.current = dataChanged;
    if (!model) return;
    const targets = reloadTargets({ children: childMap.current }, (id) => nodeById.current.get(id), { model, connection: session.connection.id }, changes);
    if (targets.length === 0) return;
    const mine = ++reloadRun.current;
    void (async () => {
      for (const id of targets) {
        if (!live.current || mine !== reloadRun.current) return;
        const node = nodeById.current.get(id);
        if (node && childMap.current.has(id)) await load(node, true);
      }
    })();
  }, [dataChanged, load, model, session.connection.id]);

  const state = useMemo(() => ({ roots, children: childMap.current, expanded }), [roots, expanded, version]); // eslint-disable-line react-hooks/exhaustive-deps
  const kept = useMemo(() => searchMatches(state, search), [state, search]);
  const rows = useMemo(() => visibleRows(state, kept), [state, kept]);
  const nodeRows = useMemo(() => rows.filter((r): r is Extract<TreeRow, { type: 'node' }> => r.type === 'node'), [rows]);

  // An expanded node that has no child state yet (first expansion, or after a
  // node refresh dropped it) loads now.
  useEffect(() => {
    for (const r of nodeRows) {
      if (isExpandable(r.node.kind) && expanded.has(r.node.id) && !childMap.current.has(r.node.id)) void load(r.node, false);
    }
  }, [nodeRows, expanded, load]);

  const toggle = useCallback((id: string, open?: boolean) => {
    setExpanded((s) => {
      const want = open ?? !s.has(id);
      if (want === s.has(id)) return s;
      const next = new Set(s);
      if (want) next.add(id);
      else next.delete(id);
      return next;
    });
  }, []);

  const refreshNode = useCallback(
    (node: TreeNode) => {
      for (const id of subtreeIds(state, node.id)) {
        latest.current.begin(id); // answers still on their way are stale now
        childMap.current.delete(id);
      }
      setVersion((v) => v + 1);
    },
    [state],
  );

  const openSql = useCallback(
    (text: string, title: string) => {
      tabs.openTab({ title, draft: text });
      raiseSignal('queryTool');
      nav.navigate({ page: 'sql', param: null });
    },
    [tabs, nav],
  );

  // The shell of each node's menu; the full menus come with the node scripts.
  const menuItems = useCallback(
    (node: TreeNode): TreeMenuItem[] => {
      const items: TreeMenuItem[] = [];
      if (DATA_KINDS.has(node.kind) && node.name) {
        const name = node.name;
        items.push({
          label: 'View data',
          action: () => void invoke('tree.quoteName', { name }).then((q) => openSql(`SELECT * FROM ${q} LIMIT 100`, name)),
        });
      }
      if (isExpandable(node.kind)) items.push({ label: 'Refresh', separated: items.length > 0, action: () => refreshNode(node) });
      return items;
    },
    [openSql, refreshNode],
  );

  const select = useCallback(
    (node: TreeNode) => {
      setSelected(node.id);
      setFocusedId(node.id);
      if (node.kind === 'table' && node.name) selection.selectTable(node.name);
      const open = OPEN_MODEL[node.kind];
      if (open && node.name) postOpenRequest(open, node.name, session.connection.id);
    },
    [selection, session.connection.id],
  );

  const runFirst = useCallback(
    (node: TreeNode) => {
      const first = menuItems(node)[0];
      if (first && !first.items && !first.disabled) first.action?.();
    },
    [menuItems],
  );

  // One stable handler set for every row, so a scroll redraws only the rows that come into view.
  const handlers = { select, toggle, runFirst, setMenu };
  const handlersRef = useRef(handlers);
  handlersRef.current = handlers;
  const rowEvents = useMemo<RowEvents>(
    () => ({
      click: (n) => {
        handlersRef.current.select(n);
        if (isExpandable(n.kind)) handlersRef.current.toggle(n.id);
      },
      doubleClick: (n) => {
        if (!isExpandable(n.kind)) handlersRef.current.runFirst(n);
      },
      contextMenu: (n, x, y) => {
        handlersRef.current.select(n);
        handlersRef.current.setMenu({ node: n, x, y });
      },
    }),
    [],
  );

  // ---- scrolling window

  const viewport = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = viewport.current;
    if (!el) return;
    setHeight(el.clientHeight);
    const ro = new ResizeObserver(() => setHeight(el.clientHeight));
    ro.observe(el);
    return () => ro.disconnect();
  }, [roots.length > 0]); // eslint-disable-line react-hooks/exhaustive-deps
  const win = rowWindow(rows.length, scrollTop, height, TREE_ROW_HEIGHT);

  const focusedIndex = Math.max(0, nodeRows.findIndex((r) => r.node.id === focusedId));
  const focusedRow = nodeRows[focusedIndex];

  const scrollToNode = useCallback(
    (id: string) => {
      const el = viewport.current;
      const at = rows.findIndex((r) => r.type === 'node' && r.node.id === id);
      if (!el || at < 0) return;
      const top = at * TREE_ROW_HEIGHT;
      if (top < el.scrollTop) el.scrollTop = top;
      else if (top + TREE_ROW_HEIGHT > el.scrollTop + el.clientHeight) el.scrollTop = top + TREE_ROW_HEIGHT - el.clientHeight;
      setScrollTop(el.scrollTop);
    },
    [rows],
  );
  const pendingScroll = useRef<string | null>(null);
  useEffect(() => {
    if (pendingScroll.current) {
      scrollToNode(pendingScroll.current);
      pendingScroll.current = null;
    }
  });

  const focusNode = (id: string) => {
    setFocusedId(id);
    pendingScroll.current = id;
  };

  // ---- keys

  const typed = useRef({ text: '', at: 0 });
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (!focusedRow) return;
    const move = treeKey(e.key, rows, focusedIndex, expanded, e.shiftKey);
    if (move) {
      e.preventDefault();
      switch (move.type) {
        case 'focus':
          focusNode(nodeRows[move.index]!.node.id);
          break;
        case 'expand':
          toggle(move.id, true);
          break;
        case 'collapse':
          toggle(move.id, false);
          break;
        case 'toggle':
          toggle(move.id);
          break;
        case 'activate':
          select(focusedRow.node);
          runFirst(focusedRow.node);
          break;
        case 'menu':
          openMenuAtRow(focusedRow.node);
          break;
      }
      return;
    }
    if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey && e.key !== ' ') {
      const now = performance.now();
      const t = typed.current;
      t.text = now - t.at > TYPE_AHEAD_MS ? e.key : t.text + e.key;
      t.at = now;
      const j = typeAhead(nodeRows.map((r) => r.node.label), focusedIndex, t.text);
      if (j >= 0) {
        e.preventDefault();
        focusNode(nodeRows[j]!.node.id);
      }
    }
  };

  const openMenuAtRow = (node: TreeNode) => {
    const el = document.getElementById(rowDomId(rows.findIndex((r) => r.type === 'node' && r.node.id === node.id)));
    const r = el?.getBoundingClientRect();
    setMenu({ node, x: r ? r.left + 16 : 40, y: r ? r.bottom : 40 });
  };

  // ---- drawing

  if (!model) return <p className="muted tree-note">This page has no object explorer.</p>;
  if (!enabled) return <p className="muted tree-note">The {workspaceId} engine is off on this server, so there is nothing to explore.</p>;

  const activeDescendant = focusedRow ? rowDomId(rows.indexOf(focusedRow)) : undefined;
  return (
    <div className="db-tree">
      <h2 className="visually-hidden">Object explorer</h2>
      <div className="db-tree-tools">
        <input
          type="search"
          className="db-tree-search"
          placeholder="Search objects…"
          aria-label="Search objects"
          value={search}
          onChange={(e) => setSearch(e.currentTarget.value)}
        />
        <button type="button" className="icon-button" aria-label="Refresh the object explorer" title="Refresh the object explorer" onClick={reset}>
          ↻
        </button>
      </div>
      {rootError ? (
        <p className="db-tree-error" role="alert">Could not load: {rootError}</p>
      ) : (
        <div
          ref={viewport}
          className="db-tree-rows"
          role="tree"
          aria-label="Object explorer"
          tabIndex={0}
          aria-activedescendant={activeDescendant}
          onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
          onKeyDown={onKeyDown}
        >
          {roots.length === 0 ? <div className="db-tree-status" role="none">Loading…</div> : null}
          {win.before > 0 ? <div style={{ height: win.before }} role="none" /> : null}
          {rows.slice(win.start, win.end).map((row, k) => {
            const i = win.start + k;
            if (row.type === 'status') {
              return (
                <div key={row.id} id={rowDomId(i)} role="none" title={row.text} className={`db-tree-status ${row.tone === 'error' ? 'error' : ''}`} style={{ paddingLeft: 8 + row.depth * 12 + 16 }}>
                  {row.text}
                </div>
              );
            }
            const n = row.node;
            const cs = childMap.current.get(n.id);
            return (
              <TreeRowView
                key={n.id}
                row={row}
                domId={rowDomId(i)}
                open={expanded.has(n.id)}
                selected={selected === n.id}
                focused={focusedId === n.id}
                count={showsCount(n.kind) && cs && cs.state !== 'error' && cs.children ? cs.children.length : null}
                loading={cs?.state === 'loading'}
                events={rowEvents}
              />
            );
          })}
          {win.after > 0 ? <div style={{ height: win.after }} role="none" /> : null}
        </div>
      )}
      {menu ? (
        <TreeMenu
          items={menuItems(menu.node).length ? menuItems(menu.node) : [{ label: 'No actions available here', disabled: true }]}
          label={`Actions for ${menu.node.label}`}
          x={menu.x}
          y={menu.y}
          onClose={() => {
            setMenu(null);
            viewport.current?.focus();
          }}
        />
      ) : null}
    </div>
  );
}

interface RowEvents {
  click(node: TreeNode): void;
  doubleClick(node: TreeNode): void;
  contextMenu(node: TreeNode, x: number, y: number): void;
}

interface RowViewProps {
  row: Extract<TreeRow, { type: 'node' }>;
  domId: string;
  open: boolean;
  selected: boolean;
  focused: boolean;
  count: number | null;
  loading: boolean;
  events: RowEvents;
}

const TreeRowView = memo(function TreeRowView({ row, domId, open, selected, focused, count, loading, events }: RowViewProps) {
  const n = row.node;
  const expandable = isExpandable(n.kind);
  return (
    <div
      id={domId}
      role="treeitem"
      aria-level={row.depth + 1}
      aria-setsize={row.setsize}
      aria-posinset={row.posinset}
      aria-expanded={expandable ? open : undefined}
      aria-selected={selected}
      aria-busy={loading || undefined}
      data-focused={focused || undefined}
      data-kind={n.kind}
      className="db-tree-row"
      style={{ paddingLeft: 4 + row.depth * 12 }}
      title={n.name && n.name !== n.label ? n.name : undefined}
      onClick={() => events.click(n)}
      onDoubleClick={() => events.doubleClick(n)}
      onContextMenu={(e) => {
        e.preventDefault();
        events.contextMenu(n, e.clientX, e.clientY);
      }}
    >
      <span className="db-tree-twisty" aria-hidden="true">{expandable ? (open && expandable ? '▾' : '▸') : ''}</span>
      <span className="db-tree-icon" aria-hidden="true">{kindIcon(n.kind)}</span>
      <span className="db-tree-label">{n.label}</span>
      {count !== null ? <span className="db-tree-count">{formatNumber(count)}</span> : null}
      {n.detail ? <span className="db-tree-detail">{n.detail}</span> : null}
    </div>
  );
});

function rowDomId(index: number): string {
  return `db-tree-row-${index}`;
}
