import { describe, expect, it } from 'vitest';
import { tabKeyTarget } from './SubTabs';

describe('tabKeyTarget', () => {
  it.each<[string, number, number, number | null]>([
    ['ArrowRight', 0, 3, 1],
    ['ArrowRight', 2, 3, 0], // wraps to the first
    ['ArrowLeft', 0, 3, 2], // wraps to the last
    ['ArrowLeft', 2, 3, 1],
    ['Home', 2, 3, 0],
    ['End', 0, 3, 2],
    ['Enter', 1, 3, null],
    ['ArrowRight', 0, 0, null],
  ])('%s from %i of %i → %s', (key, at, n, to) => {
    expect(tabKeyTarget(key, at, n)).toBe(to);
  });
});
