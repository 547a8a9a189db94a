import { describe, expect, it } from 'vitest';
import { buildFragment, fragmentNamesPage, pageEntry, parseFragment, PAGES, RAIL_GROUPS } from './routes';

describe('routes', () => {
  it.each([
    ['', 'dashboard', null],
    ['#', 'dashboard', null],
    ['#/', 'dashboard', null],
    ['#/graph/social%2Fweek', 'graph', 'social/week'],
    ['#graph', 'graph', null],
    ['#/graph/', 'graph', null],
    ['#/sql/a/b', 'sql', 'a/b'],
    ['#/nosuchpage/x', 'dashboard', null],
    ['#/%73ql', 'sql', null],
    // broken escapes are kept as typed rather than failing
    ['#/graph/%E0%A4%A', 'graph', '%E0%A4%A'],
    ['#/%zz', 'dashboard', null],
    ['#/documents/100%', 'documents', '100%'],
  ])('%s → %s %s', (fragment, page, param) => {
    expect(parseFragment(fragment)).toEqual({ page, param });
  });

  it('builds fragments that parse back to the same route', () => {
    for (const route of [
      { page: 'graph', param: 'social/week' },
      { page: 'cache', param: 'a b#c?d%' },
      { page: 'dashboard', param: null },
    ] as const) {
      expect(parseFragment(buildFragment(route))).toEqual(route);
    }
    expect(buildFragment({ page: 'graph', param: 'social/week' })).toBe('#/graph/social%2Fweek');
    expect(buildFragment({ page: 'sql', param: '' })).toBe('#/sql');
  });

  it('knows at start which fragments name a page', () => {
    expect(fragmentNamesPage('#/health')).toBe(true);
    expect(fragmentNamesPage('#health/x')).toBe(true);
    expect(fragmentNamesPage('')).toBe(false);
    expect(fragmentNamesPage('#/nosuchpage/x')).toBe(false);
  });

  it('has 18 pages, every rail item is a page, and unknown ids fall back to the dashboard', () => {
    expect(PAGES).toHaveLength(18);
    const railIds = RAIL_GROUPS.flatMap((g) => g.items.map((i) => i.id));
    expect(new Set(railIds).size).toBe(18);
    expect(pageEntry('nope').id).toBe('dashboard');
  });
});
