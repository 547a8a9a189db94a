// What the object explorer draws and how keys move in it: pure functions over
// the explorer's state, so they are tested without a page.
import type { DataChange } from '../../components/screenRequests';
import type { TreeNode } from '../../platform/commands';

export type ChildState =
  | { state: 'loading'; children?: TreeNode[] }
  | { state: 'ready'; children: TreeNode[] }
  | { state: 'error'; message: string };

export interface TreeState {
  roots: TreeNode[];
  children: ReadonlyMap<string, ChildState>;
  expanded: ReadonlySet<string>;
}

/** One drawn row: a node, or the status line under an expanded node. */
export type TreeRow =
  | { type: 'node'; node: TreeNode; depth: number; parentId: string | null; posinset: number; setsize: number }
  | { type: 'status'; id: string; depth: number; text: string; tone: 'muted' | 'error' };

const LEAVES = new Set([
  'column', 'constraint', 'view', 'index', 'foreign-table', 'matview', 'function', 'procedure', 'trigger', 'event-trigger',
  'sequence', 'type', 'domain', 'aggregate', 'operator', 'policy', 'collection-index', 'collection-rules', 'vector-index',
  'graph-label', 'graph-edge-type', 'graph-index', 'graph-constraint', 'cache-key',
]);

export function isExpandable(kind: string): boolean {
  return !LEAVES.has(kind);
}

const ROOTS = new Set(['sql', 'documents', 'vector', 'graph', 'cache']);
const NO_COUNT = new Set([...ROOTS, 'schema', 'table', 'collection', 'vector-collection', 'graph-item']);

/** Whether an expandable node shows how many children it has loaded. */
export function showsCount(kind: string): boolean {
  return isExpandable(kind) && !NO_COUNT.has(kind);
}

const ICONS: Record<string, string> = {};
function icon(symbol: string, kinds: string[]) {
  for (const k of kinds) ICONS[k] = symbol;
}
icon('⛁', [...ROOTS]);
icon('◫', ['schema']);
icon('▦', ['table', 'foreign-table']);
icon('◩', ['view', 'matview']);
icon('▏', ['column']);
icon('⚲', ['index', 'collection-index', 'vector-index', 'graph-index']);
icon('⚿', ['constraint', 'policy', 'graph-constraint']);
icon('ƒ', ['function', 'procedure', 'aggregate', 'operator']);
icon('⚡', ['trigger', 'event-trigger']);
icon('#', ['sequence']);
icon('T', ['type', 'domain']);
icon('❏', ['collection']);
icon('⋮', ['vector-collection']);
icon('⬡', ['graph-item']);
icon('●', ['graph-label']);
icon('→', ['graph-edge-type']);
icon('⌗', ['cache-namespace']);
icon('·', ['cache-key']);

/** The icon of a kind; sections and unknown kinds show the folder. */
export function kindIcon(kind: string): string {
  return ICONS[kind] ?? '▭';
}

/** Ids of the nodes kept by a search: the label holds the text, or a loaded descendant's does. */
export function searchMatches(state: TreeState, text: string): Set<string> | null {
  const q = text.trim().toLowerCase();
  if (!q) return null;
  const kept = new Set<string>();
  const visit = (node: TreeNode, seen: Set<string>): boolean => {
    if (seen.has(node.id)) return false;
    seen.add(node.id);
    let keep = node.label.toLowerCase().includes(q);
    const cs = state.children.get(node.id);
    const list = cs && cs.state !== 'error' ? cs.children ?? [] : [];
    for (const c of list) if (visit(c, seen)) keep = true;
    if (keep) kept.add(node.id);
    return keep;
  };
  const seen = new Set<string>();
  for (const r of state.roots) visit(r, seen);
  return kept;
}

/** The rows drawn: every kept node under expanded parents, with status lines. */
export function visibleRows(state: TreeState, kept: Set<string> | null): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (nodes: TreeNode[], depth: number, parentId: string | null) => {
    const shown = kept ? nodes.filter((n) => kept.has(n.id)) : nodes;
    shown.forEach((node, i) => {
      rows.push({ type: 'node', node, depth, parentId, posinset: i + 1, setsize: shown.length });
      if (!isExpandable(node.kind) || !state.expanded.has(node.id)) return;
      const cs = state.children.get(node.id);
      const status = (text: string, tone: 'muted' | 'error' = 'muted') =>
        rows.push({ type: 'status', id: `${node.id}\u0000status`, depth: depth + 1, text, tone });
      if (!cs || (cs.state === 'loading' && !cs.children)) status('Loading…');
      else if (cs.state === 'error') status(`Could not load: ${cs.message}`, 'error');
      else if (cs.children!.length === 0) status('None');
      else walk(cs.children!, depth + 1, node.id);
    });
  };
  walk(state.roots, 0, null);
  return rows;
}

/** Ids of `id` and every node loaded below it. */
export function subtreeIds(state: Pick<TreeState, 'children'>, id: string): string[] {
  const out: string[] = [];
  const walk = (at: string) => {
    out.push(at);
    const cs = state.children.get(at);
    if (cs && cs.state !== 'error') for (const c of cs.children ?? []) walk(c.id);
  };
  walk(id);
  return out;
}

/** Loaded nodes in the order a data change reloads them: shortest ids first, so parents come before children. */
export function reloadOrder(children: ReadonlyMap<string, ChildState>): string[] {
  return [...children.entries()]
    .filter(([, s]) => s.state !== 'loading')
    .map(([id]) => id)
    .sort((a, b) => a.length - b.length || (a < b ? -1 : a > b ? 1 : 0));
}

// Per model: the kind of the node listing its objects, and the kind of one object.
const LIST_KIND: Record<string, string> = { document: 'collections', vector: 'vector-collections', graph: 'graphs', cache: 'cache-namespaces' };
const OBJECT_KIND: Record<string, string> = { document: 'collection', vector: 'vector-collection', graph: 'graph-item', cache: 'cache-namespace' };
// The models whose objects show as linked tables ("foreign" sections).
const LINKED_MODELS = new Set(['document', 'vector', 'graph']);

/**
 * The loaded nodes a set of data changes reloads, parents first. The explorer
 * shows `model` on `connection`. An unscoped change (null) or an SQL change on
 * the SQL explorer reloads everything loaded; a change of a model's object list
 * reloads that list and what is loaded under it, plus the linked tables; a
 * change of one named object reloads the list (it may be new) and that object's
 * branch. Changes on another connection or model reload nothing, except the
 * SQL explorer's linked tables, which list the other models' objects.
 */
export function reloadTargets(
  state: Pick<TreeState, 'children'>,
  nodeOf: (id: string) => TreeNode | undefined,
  explorer: { model: string; connection: string },
  changes: readonly (DataChange | null)[],
): string[] {
  const order = reloadOrder(state.children);
  if (changes.some((c) => c === null || (c.connection === explorer.connection && c.model === 'sql' && explorer.model === 'sql'))) return order;
  const whole = new Set<string>(); // branch tops: reload them and everything loaded below
  const alone = new Set<string>(); // reload only the node itself
  for (const change of changes) {
    if (!change || change.connection !== explorer.connection) continue;
    const own = change.model === explorer.model;
    for (const id of order) {
      const node = nodeOf(id);
      if (!node) continue;
      if (node.kind === 'foreign' && LINKED_MODELS.has(change.model) && (own || explorer.model === 'sql')) alone.add(id);
      if (!own) continue;
      if (node.kind === LIST_KIND[change.model]) (change.name === undefined ? whole : alone).add(id);
      if (change.name !== undefined && node.kind === OBJECT_KIND[change.model] && node.name === change.name) whole.add(id);
    }
  }
  const chosen = new Set(alone);
  for (const top of whole) for (const id of subtreeIds(state, top)) chosen.add(id);
  return order.filter((id) => chosen.has(id));
}

export type KeyMove =
  | { type: 'focus'; index: number }
  | { type: 'expand'; id: string }
  | { type: 'collapse'; id: string }
  | { type: 'toggle'; id: string }
  | { type: 'activate'; id: string }
  | { type: 'menu'; id: string };

/** What a key does on the focused row (`at` indexes node rows only). Null for keys the tree leaves alone. */
export function treeKey(key: string, rows: TreeRow[], at: number, expanded: ReadonlySet<string>, shiftKey = false): KeyMove | null {
  const nodeRows = rows.filter((r): r is Extract<TreeRow, { type: 'node' }> => r.type === 'node');
  if (nodeRows.length === 0) return null;
  const i = Math.min(Math.max(at, 0), nodeRows.length - 1);
  const row = nodeRows[i]!;
  const id = row.node.id;
  const expandable = isExpandable(row.node.kind);
  switch (key) {
    case 'ArrowDown':
      return { type: 'focus', index: Math.min(i + 1, nodeRows.length - 1) };
    case 'ArrowUp':
      return { type: 'focus', index: Math.max(i - 1, 0) };
    case 'Home':
      return { type: 'focus', index: 0 };
    case 'End':
      return { type: 'focus', index: nodeRows.length - 1 };
    case 'ArrowRight':
      if (!expandable) return null;
      if (!expanded.has(id)) return { type: 'expand', id };
      if (i + 1 < nodeRows.length && nodeRows[i + 1]!.parentId === id) return { type: 'focus', index: i + 1 };
      return null;
    case 'ArrowLeft': {
      if (expandable && expanded.has(id)) return { type: 'collapse', id };
      if (row.parentId === null) return null;
      const parent = nodeRows.findIndex((r) => r.node.id === row.parentId);
      return parent >= 0 ? { type: 'focus', index: parent } : null;
    }
    case ' ':
      return expandable ? { type: 'toggle', id } : null;
    case 'Enter':
      return { type: 'activate', id };
    case 'ContextMenu':
      return { type: 'menu', id };
    case 'F10':
      return shiftKey ? { type: 'menu', id } : null;
    default:
      return null;
  }
}

/**
 * Type-ahead: the first node row after `at` (wrapping) whose label starts with
 * `typed` (any case); when every typed key is the same letter, cycles through
 * the labels starting with it. -1 when none matches.
 */
export function typeAhead(labels: readonly string[], at: number, typed: string): number {
  if (!typed || labels.length === 0) return -1;
  const q = typed.toLowerCase();
  const same = [...q].every((c) => c === q[0]);
  const prefix = same && q.length > 1 ? q[0]! : q;
  // A growing prefix keeps the current row if it still matches; a new search starts after it.
  const startOffset = q.length > 1 && !same ? 0 : 1;
  for (let k = 0; k < labels.length; k++) {
    const j = (at + startOffset + k) % labels.length;
    if (labels[j]!.toLowerCase().startsWith(prefix)) return j;
  }
  return -1;
}

/** The menu key handling shared by TreeMenu and ActionMenu: the next focused item, or null. */
export function menuKey(key: string, at: number, enabled: readonly boolean[]): number | null {
  const n = enabled.length;
  if (n === 0 || !enabled.some(Boolean)) return null;
  const step = (from: number, dir: 1 | -1) => {
    let j = from;
    for (let k = 0; k < n; k++) {
      j = (j + dir + n) % n;
      if (enabled[j]) return j;
    }
    return from;
  };
  if (key === 'ArrowDown') return step(at, 1);
  if (key === 'ArrowUp') return step(at < 0 ? 0 : at, -1);
  if (key === 'Home') return step(-1, 1);
  if (key === 'End') return step(0, -1);
  return null;
}

/** The model name the explorer's core commands take for a workspace id. */
export function treeModel(workspaceId: string): 'sql' | 'document' | 'vector' | 'graph' | 'cache' | null {
  switch (workspaceId) {
    case 'sql': return 'sql';
    case 'documents': case 'document': return 'document';
    case 'vector': return 'vector';
    case 'graph': return 'graph';
    case 'cache': return 'cache';
    default: return null;
  }
}

/** The engine whose switch decides whether the explorer's root shows. */
export const MODEL_ENGINE: Record<string, string> = { sql: 'sql', document: 'document', vector: 'vector', graph: 'graph', cache: 'cache' };

/** Placement of a menu of `w`×`h` at the pointer, kept 6 px inside the window. */
export function placeMenu(x: number, y: number, w: number, h: number, winW: number, winH: number): { left: number; top: number } {
  const m = 6;
  return {
    left: Math.max(m, Math.min(x, winW - w - m)),
    top: Math.max(m, Math.min(y, winH - h - m)),
  };
}
