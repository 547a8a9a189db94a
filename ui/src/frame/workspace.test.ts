import { describe, expect, it, vi } from 'vitest';

const writes: [string, string][] = [];
vi.mock('./persist', () => ({ storeSet: (k: string, v: string) => writes.push([k, v]), storeRemove: () => {} }));

const { draftKeysOf, loadWorkspace } = await import('./workspace');

describe('loading the stored workspace', () => {
  it('takes drafts from their own keys and moves a draft kept only in the tab list to its key', () => {
    const text = JSON.stringify({
      byConnection: {
        mock: {
          tabs: [
            { id: 'a', title: 'A', kind: 'sql', dirty: true },
            { id: 'b', title: 'B', kind: 'sql', draft: 'SELECT old', dirty: true },
            { id: 'c', title: 'C', kind: 'sql', draft: '' },
          ],
          activeTabId: 'b',
        },
      },
    });
    expect(draftKeysOf(text)).toEqual(['kestova.studio.draft:mock:a', 'kestova.studio.draft:mock:b', 'kestova.studio.draft:mock:c']);
    const by = loadWorkspace(text, { 'kestova.studio.draft:mock:a': 'SELECT new', 'kestova.studio.draft:mock:b': null });
    expect(by.mock!.tabs.map((t) => t.draft)).toEqual(['SELECT new', 'SELECT old', '']);
    expect(writes).toEqual([['kestova.studio.draft:mock:b', 'SELECT old']]);
  });
});
