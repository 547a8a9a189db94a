import { describe, expect, it } from 'vitest';
import { menuKeyTarget } from './menuKeys';

describe('menuKeyTarget', () => {
  it.each([
    ['ArrowDown', 0, 3, 1],
    ['ArrowDown', 2, 3, 0],
    ['ArrowUp', 0, 3, 2],
    ['ArrowDown', -1, 3, 0],
    ['ArrowUp', -1, 3, 2],
    ['Home', 2, 3, 0],
    ['End', 0, 3, 2],
    ['ArrowRight', 0, 3, null],
    ['ArrowDown', -1, 0, null],
  ] as const)('%s from %i of %i → %s', (key, at, n, expected) => {
    expect(menuKeyTarget(key, at, n)).toBe(expected);
  });
});
