import { describe, expect, it } from 'vitest';
import { startDensity, startTheme } from './theme';

describe('appearance at start', () => {
  it.each([
    // root set by the entry document, stored, system prefers light → theme, stored
    ['light', 'dark', false, 'light', true],
    ['dark', null, true, 'dark', false],
    [null, 'light', false, 'light', true],
    [null, 'dark', true, 'dark', true],
    [null, 'purple', true, 'light', false],
    [null, null, false, 'dark', false],
    ['sepia', null, false, 'dark', false],
  ] as const)('root %s, stored %s, system light %s → %s', (root, stored, light, theme, isStored) => {
    expect(startTheme(root, stored, light)).toEqual({ theme, stored: isStored });
  });

  it.each([['compact', 'compact'], ['comfortable', 'comfortable'], ['COMPACT', 'comfortable'], [null, 'comfortable']] as const)(
    'density stored %s → %s',
    (stored, density) => {
      expect(startDensity(stored)).toBe(density);
    },
  );
});
