import { describe, expect, it } from 'vitest';
import {
  closeTab, draftKey, forgetDatabase, moveTab, newQueryTabTitle, normalizeWorkspace, orphanDrafts, paneKey, parseRecents, parseWorkspace, readPane,
  rememberDatabase, serializeWorkspace, storedDraft, MAX_DRAFT, type ConnectionTabs, type WorkspaceTab,
} from './workspaceRules';

const tab = (id: string, extra: Partial<WorkspaceTab> = {}): WorkspaceTab => ({ id, title: 'Query', kind: 'sql', draft: '', dirty: false, ...extra });
const ids = (c: ConnectionTabs | undefined) => c?.tabs.map((t) => t.id);

describe('stored workspace', () => {
  it('keeps 24 connections of 24 tabs, skipping bad entries one by one', () => {
    const many = Array.from({ length: 30 }, (_, i) => tab(`t${i}`));
    const byConnection: Record<string, unknown> = { '': { tabs: [tab('x')] }, big: { tabs: many, activeTabId: 't29' } };
    for (let i = 0; i < 30; i++) byConnection[`c${i}`] = { tabs: [tab('a')] };
    const ws = normalizeWorkspace({ byConnection });
    expect(Object.keys(ws)).toHaveLength(24);
    expect(ws['']).toBeUndefined();
    expect(ids(ws.big)).toHaveLength(24);
    expect(ws.big!.activeTabId).toBe('t0');
  });

  it.each([
    ['a tab without id', [{ title: 'Q', kind: 'sql' }, tab('ok')], ['ok']],
    ['a tab with an empty id', [{ id: '', title: 'Q', kind: 'sql' }, tab('ok')], ['ok']],
    ['a tab of another kind', [{ id: 'm', title: 'Q', kind: 'mongo' }, tab('ok')], ['ok']],
    ['a tab with a numeric title', [{ id: 'n', title: 3, kind: 'sql' }, tab('ok')], ['ok']],
    ['a repeated id', [tab('a'), tab('a', { title: 'second' }), tab('b')], ['a', 'b']],
    ['a list with nothing valid', [{ id: 1 }], undefined],
  ])('drops %s', (_, tabs, expected) => {
    expect(ids(normalizeWorkspace({ byConnection: { c: { tabs, activeTabId: 'ok' } } }).c)).toEqual(expected);
  });

  it('fills defaults, cuts drafts, and points a bad active id at the first tab', () => {
    const ws = normalizeWorkspace({
      byConnection: { c: { tabs: [{ id: 'a', title: 'A', kind: 'sql', dirty: 'yes' }, tab('b', { draft: 'x'.repeat(150_000) })], activeTabId: 'gone' } },
    });
    expect(ws.c!.activeTabId).toBe('a');
    expect(ws.c!.tabs[0]).toEqual({ id: 'a', title: 'A', kind: 'sql', draft: '', dirty: false });
    expect(ws.c!.tabs[1]!.draft).toHaveLength(100_000);
  });

  it('never throws on unreadable text and stores the tab list without drafts', () => {
    expect(parseWorkspace('{not json')).toEqual({});
    expect(parseWorkspace('[1,2]')).toEqual({});
    expect(parseWorkspace(null)).toEqual({});
    const text = serializeWorkspace({ c: { tabs: [tab('a', { draft: 'secret text', dirty: true })], activeTabId: 'a' } });
    expect(text).not.toContain('secret text');
    expect(parseWorkspace(text)).toEqual({ c: { tabs: [tab('a', { dirty: true })], activeTabId: 'a' } });
  });
});

describe('storedDraft', () => {
  it('cuts a long draft to the limit, never between the halves of a surrogate pair', () => {
    const cases: [string, string][] = [
      ['x'.repeat(MAX_DRAFT), 'x'.repeat(MAX_DRAFT)],
      ['x'.repeat(MAX_DRAFT + 5), 'x'.repeat(MAX_DRAFT)],
      ['x'.repeat(MAX_DRAFT - 1) + '😀y', 'x'.repeat(MAX_DRAFT - 1)],
      ['x'.repeat(MAX_DRAFT - 2) + '😀y', 'x'.repeat(MAX_DRAFT - 2) + '😀'],
      ['x'.repeat(MAX_DRAFT - 1) + 'İ😀', 'x'.repeat(MAX_DRAFT - 1) + 'İ'],
    ];
    for (const [draft, stored] of cases) expect(storedDraft(draft) === stored, `${draft.length} → ${storedDraft(draft).length}`).toBe(true);
  });
});

describe('orphaned drafts', () => {
  it('lists stored drafts no kept tab owns: over the limits, invalid, or gone', () => {
    const many = Array.from({ length: 26 }, (_, i) => tab(`t${i}`));
    const text = JSON.stringify({ byConnection: { big: { tabs: many }, c: { tabs: [tab('a'), { id: 'bad', title: 1, kind: 'sql' }] } } });
    const stored = [draftKey('big', 't0'), draftKey('big', 't23'), draftKey('big', 't24'), draftKey('big', 't25'),
      draftKey('c', 'a'), draftKey('c', 'bad'), draftKey('gone', 'x'), 'kestova.studio.theme'];
    expect(orphanDrafts(text, stored)).toEqual([draftKey('big', 't24'), draftKey('big', 't25'), draftKey('c', 'bad'), draftKey('gone', 'x')]);
    const crowded: Record<string, unknown> = {};
    for (let i = 0; i < 25; i++) crowded[`c${i}`] = { tabs: [tab('a')] };
    expect(orphanDrafts(JSON.stringify({ byConnection: crowded }), [draftKey('c0', 'a'), draftKey('c24', 'a')])).toEqual([draftKey('c24', 'a')]);
  });

  it('removes nothing while the tab list is absent or unreadable', () => {
    for (const text of [null, undefined, '', '{broken']) expect(orphanDrafts(text, [draftKey('c', 'a')])).toEqual([]);
  });
});

describe('tab operations', () => {
  const three: ConnectionTabs = { tabs: [tab('a'), tab('b'), tab('c')], activeTabId: 'a' };

  it.each([
    ['closing the active first tab activates the new first', 'a', 'a', ['b', 'c'], 'b'],
    ['closing the active middle tab activates the one before', 'b', 'b', ['a', 'c'], 'a'],
    ['closing another tab keeps the active one', 'a', 'c', ['a', 'b'], 'a'],
  ])('%s', (_, active, close, left, nowActive) => {
    const next = closeTab({ ...three, activeTabId: active }, close)!;
    expect([ids(next), next.activeTabId]).toEqual([left, nowActive]);
  });

  it('removes the entry with its last tab and ignores unknown ids', () => {
    expect(closeTab({ tabs: [tab('a')], activeTabId: 'a' }, 'a')).toBeUndefined();
    expect(closeTab(three, 'zz')).toBe(three);
  });

  it.each([
    ['b', 99, ['a', 'c', 'b']],
    ['b', -3, ['b', 'a', 'c']],
    ['a', 1.7, ['b', 'a', 'c']],
  ])('moves %s to %s', (id, index, order) => {
    expect(ids(moveTab(three, id, index))).toEqual(order);
  });

  it('leaves the list alone for an unknown tab or the same place', () => {
    expect(moveTab(three, 'zz', 0)).toBe(three);
    expect(moveTab(three, 'c', 5)).toBe(three);
  });
});

describe('recent databases', () => {
  it('de-duplicates ignoring case, puts the newest first and keeps 8', () => {
    let r = rememberDatabase({}, 'c', 'sales');
    r = rememberDatabase(r, 'c', ' Sales ');
    expect(r.c).toEqual(['Sales']);
    for (const n of ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h']) r = rememberDatabase(r, 'c', n);
    expect(r.c).toEqual(['h', 'g', 'f', 'e', 'd', 'c', 'b', 'a']);
    expect(rememberDatabase(r, 'c', '   ')).toBe(r);
  });

  it('forgets ignoring case and drops the connection when empty', () => {
    const r = { c: ['Main', 'x'] };
    expect(forgetDatabase(r, 'c', ' main ')).toEqual({ c: ['x'] });
    expect(forgetDatabase({ c: ['x'] }, 'c', 'X')).toEqual({});
    expect(forgetDatabase({}, 'c', 'x')).toEqual({});
  });

  it('reads stored lists leniently', () => {
    expect(parseRecents('{"c":["a"," ",3,"b"],"d":"x"}')).toEqual({ c: ['a', 'b'] });
    expect(parseRecents('nope')).toEqual({});
  });
});

describe('panes', () => {
  it.each([
    ['{"open":false,"width":1000}', { open: false, width: 480 }],
    ['{"open":true,"width":"wide"}', { open: true, width: 290 }],
    ['{"open":"yes","width":100}', { open: true, width: 180 }],
    ['{"width":250.6}', { open: true, width: 251 }],
    ['garbage', { open: true, width: 290 }],
    [null, { open: true, width: 290 }],
  ])('reads %s', (text, state) => {
    expect(readPane(text, true, 290)).toEqual(state);
  });

  it.each([
    ['left', 'ArrowRight', 300, 324],
    ['left', 'ArrowLeft', 190, 180],
    ['right', 'End', 300, 480],
    ['right', 'Home', 300, 180],
    ['bottom', 'ArrowUp', 200, 224],
    ['bottom', 'ArrowDown', 200, 180],
    ['bottom', 'ArrowRight', 200, null],
  ] as const)('%s pane: %s from %s', (side, key, size, expected) => {
    expect(paneKey(side, key, size)).toBe(expected);
  });
});

describe('newQueryTabTitle', () => {
  it.each([
    [[], 'Query 1'],
    [['Query 1'], 'Query 2'],
    // Query 1 was closed: "Query 2" exists, so count + 1 = 2 is taken.
    [['Query 2'], 'Query 3'],
    [['Query 1', 'Query 3'], 'Query 4'],
    [['orders', 'History'], 'Query 3'],
  ])('%j gives %s', (titles, expected) => {
    expect(newQueryTabTitle(titles)).toBe(expected);
  });
});
