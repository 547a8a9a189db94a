import { describe, expect, it } from 'vitest';
import { formatElapsed, formatNumber } from './formats';

describe('formatNumber', () => {
  it.each<[number | null | undefined, string]>([
    [0, '0'],
    [999, '999'],
    [1000, '1,000'],
    [1234567.8, '1,234,567'],
    [-1500, '-1,500'],
    [-0.4, '0'],
    [100_000, '100,000'],
    [2 ** 60, '1,152,921,504,606,846,976'],
    [null, '—'],
    [undefined, '—'],
    [Number.NaN, '—'],
    [Number.POSITIVE_INFINITY, '—'],
  ])('%s → %s', (value, text) => {
    expect(formatNumber(value)).toBe(text);
  });
});

describe('formatElapsed', () => {
  it.each<[number | null | undefined, string]>([
    [-5, '0.0s'],
    [Number.NaN, '0.0s'],
    [null, '0.0s'],
    [0, '0.0s'],
    [49, '0.0s'],
    [50, '0.1s'],
    [12_340, '12.3s'],
    [59_940, '59.9s'],
    [59_949, '59.9s'],
    // Rounded to the shown tenth first: a minute, never "60.0s".
    [59_950, '1:00'],
    [60_000, '1:00'],
    [65_000, '1:05'],
    [119_960, '2:00'],
    [3_600_000, '60:00'],
  ])('%s ms → %s', (ms, text) => {
    expect(formatElapsed(ms)).toBe(text);
  });
});
