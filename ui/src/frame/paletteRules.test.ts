import { describe, expect, it } from 'vitest';
import { fuzzyMatch, rankCommands } from './paletteRules';

describe('fuzzyMatch', () => {
  it.each([
    // query, text, score, ranges
    ['gtd', 'Go to Dashboard', 19, [[0, 1], [3, 4], [6, 7]]],
    ['go', 'Go to Dashboard', 1 + 6 + 2 + 8, [[0, 2]]],
    ['  GO ', 'Go to Dashboard', 17, [[0, 2]]],
    ['sql', 'Go to SQL Console', 1 + 6 + 8 + 8 - 4, [[6, 9]]],
    // camel hump: "C" after a lower-case letter earns 4, not 6
    ['c', 'openConsole', 1 + 4 - 4, [[4, 5]]],
    ['', 'anything', 0, []],
  ] as const)('%s in %s', (query, text, score, ranges) => {
    expect(fuzzyMatch(query, text)).toEqual({ score, ranges });
  });

  it('refuses when the query is not used up, and compares letters case-insensitively', () => {
    expect(fuzzyMatch('xyz', 'Go to Dashboard')).toBeNull();
    expect(fuzzyMatch('dg', 'Go to Dashboard')).toBeNull();
    expect(fuzzyMatch('DASH', 'go to dashboard')).not.toBeNull();
  });
});

describe('rankCommands', () => {
  const commands = [
    { id: 'a', title: 'Go to Dashboard', keywords: ['dashboard'] },
    { id: 'b', title: 'Keyboard shortcuts', keywords: ['cheat sheet', 'keys', '?', 'shortcuts', 'help'] },
    { id: 'c', title: 'Toggle theme (light / dark)', keywords: ['theme'] },
    { id: 'd', title: 'Check health', keywords: [] },
  ];

  it('keeps every command in order for a blank query', () => {
    expect(rankCommands('  ', commands).map((r) => r.command.id)).toEqual(['a', 'b', 'c', 'd']);
  });

  it('lists a keyword-only match without highlight after title matches', () => {
    const ranked = rankCommands('cheat', commands);
    const kb = ranked.find((r) => r.command.id === 'b')!;
    expect(kb.match).toEqual({ score: 41 - 1000, ranges: [] });
    expect(ranked[ranked.length - 1]!.command.id).toBe('b');
    expect(ranked.slice(0, -1).every((r) => r.match.ranges.length > 0)).toBe(true);
  });

  it('orders by score, equal scores keeping the declared order', () => {
    const same = [
      { id: 'x', title: 'Go alpha', keywords: [] },
      { id: 'y', title: 'Go beta', keywords: [] },
      { id: 'z', title: 'xGo', keywords: [] },
    ];
    expect(rankCommands('go', same).map((r) => r.command.id)).toEqual(['x', 'y', 'z']);
  });
});
