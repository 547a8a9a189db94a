import { describe, expect, it } from 'vitest';
import { filtersFor } from './saveFilters';

describe('filtersFor', () => {
  it.each([
    ['report.csv', [{ name: 'CSV', extensions: ['csv'] }]],
    ['EXPORT.TOON', [{ name: 'TOON', extensions: ['toon'] }]],
    ['data.xyz', [{ name: 'XYZ', extensions: ['xyz'] }]],
    ['lines.ndjson', [{ name: 'JSON Lines', extensions: ['ndjson'] }]],
    ['archive.tar.sql', [{ name: 'SQL', extensions: ['sql'] }]],
    ['.env', []],
    ['README', []],
    ['trailing.', []],
  ])('%s', (name, own) => {
    expect(filtersFor(name)).toEqual([...own, { name: 'All files', extensions: ['*'] }]);
  });
});
