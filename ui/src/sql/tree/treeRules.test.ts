import { describe, expect, it } from 'vitest';
import type { DataChange } from '../../components/screenRequests';
import type { TreeNode } from '../../platform/commands';
import { LatestRequests } from '../../components/latest';
import { menuKey, placeMenu, reloadOrder, reloadTargets, searchMatches, subtreeIds, treeKey, typeAhead, visibleRows, type ChildState, type TreeState } from './treeRules';
import { objectListGate } from './EngineObjectList';

const n = (id: string, kind: string, label: string): TreeNode => ({ id, kind, label });
const root = n('sql', 'sql', 'SQL');
const schemas = n('sql/schemas', 'schemas', 'Schemas');
const linked = n('sql/linked', 'foreign', 'Linked data');
const pub = n('sql/schemas/public', 'schema', 'public');
const tables = n('sql/schemas/public/tables', 'tables', 'Tables');
const users = n('sql/schemas/public/tables:users', 'table', 'users');
const orders = n('sql/schemas/public/tables:orders', 'table', 'orders');

function tree(expanded: string[], extra: [string, ChildState][] = []): TreeState {
  const children = new Map<string, ChildState>([
    ['sql', { state: 'ready', children: [schemas, linked] }],
    ['sql/schemas', { state: 'ready', children: [pub] }],
    ['sql/schemas/public', { state: 'ready', children: [tables] }],
    ['sql/schemas/public/tables', { state: 'ready', children: [users, orders] }],
    ...extra,
  ]);
  return { roots: [root], children, expanded: new Set(expanded) };
}

const labels = (s: TreeState, kept: Set<string> | null = null) =>
  visibleRows(s, kept).map((r) => (r.type === 'node' ? `${'  '.repeat(r.depth)}${r.node.label}` : `${'  '.repeat(r.depth)}(${r.text})`));

describe('visible rows', () => {
  it('shows children of expanded nodes and a status line for loading, failed and empty nodes', () => {
    const s = tree(['sql', 'sql/schemas', 'sql/linked', 'sql/schemas/public'], [['sql/linked', { state: 'error', message: 'no' }]]);
    expect(labels(s)).toEqual(['SQL', '  Schemas', '    public', '      Tables', '  Linked data', '    (Could not load: no)']);
    const loading = tree(['sql', 'sql/linked'], [['sql/linked', { state: 'loading' }]]);
    expect(labels(loading)).toContain('    (Loading…)');
    const empty = tree(['sql', 'sql/linked'], [['sql/linked', { state: 'ready', children: [] }]]);
    expect(labels(empty)).toContain('    (None)');
    // A reload that keeps its children shows them while it runs.
    const reloading = tree(['sql', 'sql/linked'], [['sql/linked', { state: 'loading', children: [n('sql/linked:doc__a', 'foreign-table', 'doc__a')] }]]);
    expect(labels(reloading)).toContain('    doc__a');
    const rows = visibleRows(tree(['sql']), null);
    expect(rows[1]).toMatchObject({ type: 'node', posinset: 1, setsize: 2, parentId: 'sql' });
  });

  it('search keeps a node whose loaded descendant matches, even if collapsed', () => {
    const s = tree(['sql', 'sql/schemas', 'sql/schemas/public', 'sql/schemas/public/tables']);
    const kept = searchMatches(s, '  USER ');
    expect(labels(s, kept)).toEqual(['SQL', '  Schemas', '    public', '      Tables', '        users']);
    expect(searchMatches(s, ' ')).toBeNull();
    expect(labels(s, searchMatches(s, 'zzz'))).toEqual([]);
  });

  it('refresh reaches the node and everything loaded below; reloads go parents first', () => {
    const s = tree([]);
    expect(subtreeIds(s, 'sql/schemas')).toEqual(['sql/schemas', 'sql/schemas/public', 'sql/schemas/public/tables', users.id, orders.id]);
    const order = reloadOrder(new Map<string, ChildState>([...s.children, ['sql/zz', { state: 'loading' }]]));
    expect(order).toEqual(['sql', 'sql/schemas', 'sql/schemas/public', 'sql/schemas/public/tables']);
  });
});

describe('keys', () => {
  const s = tree(['sql', 'sql/schemas', 'sql/schemas/public', 'sql/schemas/public/tables']);
  const rows = visibleRows(s, null);
  // Node rows: 0 SQL, 1 Schemas, 2 public, 3 Tables, 4 users, 5 orders, 6 Linked data
  it.each([
    ['ArrowDown', 0, { type: 'focus', index: 1 }],
    ['ArrowDown', 6, { type: 'focus', index: 6 }],
    ['ArrowUp', 0, { type: 'focus', index: 0 }],
    ['Home', 4, { type: 'focus', index: 0 }],
    ['End', 1, { type: 'focus', index: 6 }],
    ['ArrowRight', 6, { type: 'expand', id: 'sql/linked' }],
    ['ArrowRight', 3, { type: 'focus', index: 4 }],
    ['ArrowRight', 4, { type: 'expand', id: users.id }],
    ['ArrowLeft', 3, { type: 'collapse', id: tables.id }],
    ['ArrowLeft', 5, { type: 'focus', index: 3 }],
    ['ArrowLeft', 6, { type: 'focus', index: 0 }],
    [' ', 1, { type: 'toggle', id: schemas.id }],
    ['Enter', 4, { type: 'activate', id: users.id }],
    ['ContextMenu', 4, { type: 'menu', id: users.id }],
    ['a', 4, null],
  ] as const)('%s on row %i', (key, at, want) => {
    expect(treeKey(key, rows, at, s.expanded)).toEqual(want);
  });
  it('Shift+F10 opens the menu; F10 alone does not; a leaf has nothing to open', () => {
    expect(treeKey('F10', rows, 2, s.expanded, true)).toEqual({ type: 'menu', id: pub.id });
    expect(treeKey('F10', rows, 2, s.expanded, false)).toBeNull();
    const leafRows = visibleRows({ roots: [n('c', 'column', 'id')], children: new Map(), expanded: new Set() }, null);
    expect(treeKey('ArrowRight', leafRows, 0, new Set())).toBeNull();
    expect(treeKey(' ', leafRows, 0, new Set())).toBeNull();
  });

  it('type-ahead finds the next label with the typed prefix and cycles on a repeated letter', () => {
    const names = ['orders', 'order_items', 'users', 'Owners', 'staff'];
    expect(typeAhead(names, 0, 'u')).toBe(2);
    expect(typeAhead(names, 0, 'o')).toBe(1);
    expect(typeAhead(names, 1, 'o')).toBe(3);
    expect(typeAhead(names, 3, 'o')).toBe(0);
    expect(typeAhead(names, 0, 'order_')).toBe(1);
    expect(typeAhead(names, 1, 'order')).toBe(1);
    expect(typeAhead(names, 0, 'oo')).toBe(1);
    expect(typeAhead(names, 0, 'x')).toBe(-1);
  });

  it('menus wrap, skip disabled items and jump with Home and End', () => {
    const enabled = [true, false, true, true];
    expect(menuKey('ArrowDown', 0, enabled)).toBe(2);
    expect(menuKey('ArrowDown', 3, enabled)).toBe(0);
    expect(menuKey('ArrowUp', 0, enabled)).toBe(3);
    expect(menuKey('ArrowUp', 2, enabled)).toBe(0);
    expect(menuKey('Home', 3, [false, true, true])).toBe(1);
    expect(menuKey('End', 0, [true, true, false])).toBe(1);
    expect(menuKey('ArrowDown', 0, [false, false])).toBeNull();
    expect(menuKey('x', 0, enabled)).toBeNull();
  });

  it('a menu stays 6 px inside the window', () => {
    expect(placeMenu(1000, 700, 200, 150, 1024, 640)).toEqual({ left: 818, top: 484 });
    expect(placeMenu(-5, 2, 200, 150, 1024, 640)).toEqual({ left: 6, top: 6 });
    expect(placeMenu(100, 100, 200, 150, 1024, 640)).toEqual({ left: 100, top: 100 });
  });
});

describe('request numbering', () => {
  it('only the newest ticket of a key is current; a reset makes all stale', () => {
    const l = new LatestRequests();
    const a1 = l.begin('a');
    const b1 = l.begin('b');
    const a2 = l.begin('a');
    expect(l.isLatest('a', a1)).toBe(false);
    expect(l.isLatest('a', a2)).toBe(true);
    expect(l.isLatest('b', b1)).toBe(true);
    l.reset();
    expect(l.isLatest('a', a2)).toBe(false);
    expect(l.isLatest('a', l.begin('a'))).toBe(true);
  });
});

describe('engine object list gate', () => {
  it('unsupported when the engine is off, forbidden without the read permission', () => {
    expect(objectListGate('document', false, [])).toEqual({ state: 'unsupported' });
    expect(objectListGate('vector', true, ['document_read'])).toEqual({ state: 'forbidden' });
    expect(objectListGate('graph', true, ['graph_read'])).toEqual({ state: 'idle' });
    expect(objectListGate('graph', true, ['admin'])).toEqual({ state: 'idle' });
    expect(objectListGate('graph', true, null)).toEqual({ state: 'idle' });
  });
});

describe('which nodes a data change reloads', () => {
  const named = (id: string, kind: string, name: string): TreeNode => ({ id, kind, label: name, name });
  const docs = n('documents', 'documents', 'Documents');
  const list = n('documents/collections', 'collections', 'Collections');
  const docLinked = n('documents/linked', 'foreign', 'Linked data');
  const a = named('documents/collections:a', 'collection', 'a');
  const b = named('documents/collections:b', 'collection', 'b');
  const aIx = n('documents/collections:a/indexes', 'collection-indexes', 'Indexes');
  const bIx = n('documents/collections:b/indexes', 'collection-indexes', 'Indexes');
  const nodes = [docs, list, docLinked, a, b, aIx, bIx];
  const ready = (...c: TreeNode[]): ChildState => ({ state: 'ready', children: c });
  const docTree = {
    children: new Map<string, ChildState>([
      ['documents', ready(list, docLinked)],
      ['documents/collections', ready(a, b)],
      ['documents/linked', ready()],
      ['documents/collections:a', ready(aIx)],
      ['documents/collections:b', ready(bIx)],
      ['documents/collections:a/indexes', ready()],
      ['documents/collections:b/indexes', { state: 'loading' }],
    ]),
  };
  const sqlTree = tree([]);
  const byId = (id: string) => [...nodes, root, schemas, linked, pub, tables, users, orders].find((x) => x.id === id);
  const c = (model: DataChange['model'], name?: string, connection = 'c1'): DataChange => ({ connection, model, ...(name ? { name } : {}) });
  const everyDoc = ['documents', 'documents/linked', 'documents/collections', 'documents/collections:a', 'documents/collections:b', 'documents/collections:a/indexes'];

  it.each<[string, 'sql' | 'document', (DataChange | null)[], string[]]>([
    ['a change of unknown scope reloads everything loaded', 'document', [null], everyDoc],
    ['created or dropped collections: the list, what is under it, and the linked tables', 'document', [c('document')],
      ['documents/linked', 'documents/collections', 'documents/collections:a', 'documents/collections:b', 'documents/collections:a/indexes']],
    ['an import into one collection (it may be new): the list, the linked tables and that collection only', 'document', [c('document', 'a')],
      ['documents/linked', 'documents/collections', 'documents/collections:a', 'documents/collections:a/indexes']],
    ['another connection: nothing', 'document', [c('document', undefined, 'c2')], []],
    ['another model: nothing', 'document', [c('vector'), c('graph', 'g'), c('sql')], []],
    ['a vector change on the SQL explorer: its linked tables only', 'sql', [c('vector')], ['sql/linked']],
    ['a cache change on the SQL explorer: nothing', 'sql', [c('cache')], []],
    ['an SQL change on the SQL explorer: everything loaded', 'sql', [c('sql')], ['sql', 'sql/linked', 'sql/schemas', 'sql/schemas/public', 'sql/schemas/public/tables']],
    ['missed changes add up', 'document', [c('document', 'a'), c('document', 'b')],
      ['documents/linked', 'documents/collections', 'documents/collections:a', 'documents/collections:b', 'documents/collections:a/indexes']],
  ])('%s', (_, model, changes, expected) => {
    const state = model === 'sql' ? { children: new Map([...sqlTree.children, ['sql/linked', ready()] as [string, ChildState]]) } : docTree;
    expect(reloadTargets(state, byId, { model, connection: 'c1' }, changes)).toEqual(expected);
  });
});
