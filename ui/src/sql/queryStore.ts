// History and library as the console keeps them: read once from the core's
// store, written back on every change (a failed write only leaves the list in
// memory). A run's history goes to the connection the run started on.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { addToHistory, historyKey, LIBRARY_KEY, readHistory, readLibrary, type HistoryEntry, type SavedQuery } from '../components/queryLibrary';
import { invoke } from '../platform/channel';

const histories = new Map<string, HistoryEntry[]>();
let library: SavedQuery[] | null = null;
const watchers = new Set<() => void>();

function changed(): void {
  for (const w of [...watchers]) w();
}

// Writes wait a moment and keep only the newest value per key, so a script of
// thousands of statements writes its history a few times, not once per step.
const waiting = new Map<string, unknown>();
let timer: ReturnType<typeof setTimeout> | null = null;

function flush(): void {
  timer = null;
  changed();
  for (const [key, value] of waiting) void invoke('store.set', { key, value: JSON.stringify(value) }).catch(() => {});
  waiting.clear();
}

function write(key: string, value: unknown): void {
  waiting.set(key, value);
  timer ??= setTimeout(flush, 200);
}

// A page being closed still gets its last entries written.
if (typeof window !== 'undefined') window.addEventListener('pagehide', () => timer !== null && flush());

async function read(key: string): Promise<string | null> {
  try {
    return (await invoke('store.snapshot', { keys: [key] }))[key] ?? null;
  } catch {
    return null;
  }
}

export async function loadHistory(connection: string | null): Promise<HistoryEntry[]> {
  const key = historyKey(connection);
  const have = histories.get(key);
  if (have) return have;
  const list = readHistory(await read(key));
  if (!histories.has(key)) {
    histories.set(key, list);
    changed();
  }
  return histories.get(key)!;
}

export async function recordHistory(connection: string | null, entry: HistoryEntry): Promise<void> {
  const key = historyKey(connection);
  const next = addToHistory(await loadHistory(connection), entry);
  histories.set(key, next);
  // Pages redraw with the writes, so a long script does not redraw per step.
  write(key, next);
}

export function clearHistory(connection: string | null): void {
  const key = historyKey(connection);
  histories.set(key, []);
  write(key, []);
  changed();
}

export async function loadLibrary(): Promise<SavedQuery[]> {
  if (library) return library;
  const list = readLibrary(await read(LIBRARY_KEY));
  if (!library) {
    library = list;
    changed();
  }
  return library;
}

/** The library changes on a user's action, so it is written at once. */
export function storeLibrary(list: SavedQuery[]): void {
  library = list;
  void invoke('store.set', { key: LIBRARY_KEY, value: JSON.stringify(list) }).catch(() => {});
  changed();
}

function subscribe(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

// Each hook follows its own list, so a page that shows only the library does
// not redraw while a script fills the history.
const NO_HISTORY: readonly HistoryEntry[] = [];
const NO_QUERIES: readonly SavedQuery[] = [];

export function useHistory(connection: string | null): readonly HistoryEntry[] {
  const key = historyKey(connection);
  const list = useSyncExternalStore(subscribe, () => histories.get(key));
  useEffect(() => void loadHistory(connection), [connection]);
  return list ?? NO_HISTORY;
}

export function useLibrary(): readonly SavedQuery[] {
  const list = useSyncExternalStore(subscribe, () => library);
  const [, setAsked] = useState(false);
  useEffect(() => {
    void loadLibrary().then(() => setAsked(true));
  }, []);
  return list ?? NO_QUERIES;
}
