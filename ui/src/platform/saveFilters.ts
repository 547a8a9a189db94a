import type { SaveFilter } from './commands';

const FILTER_NAMES: Record<string, string> = {
  csv: 'CSV',
  json: 'JSON',
  jsonl: 'JSON Lines',
  ndjson: 'JSON Lines',
  sql: 'SQL',
  txt: 'Text',
  toon: 'TOON',
};

export const ALL_FILES: SaveFilter = { name: 'All files', extensions: ['*'] };

/** The extension after the last ".", lower-cased; none when the name has no
 *  "." or its only "." is the first character (".env"). */
export function extensionOf(name: string): string | null {
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return null;
  const ext = name.slice(dot + 1).toLowerCase();
  return ext.length > 0 ? ext : null;
}

export function filtersFor(name: string): SaveFilter[] {
  const ext = extensionOf(name);
  if (!ext) return [ALL_FILES];
  return [{ name: FILTER_NAMES[ext] ?? ext.toUpperCase(), extensions: [ext] }, ALL_FILES];
}
