// Single-slot mailboxes through which one screen asks another to act. Posting
// replaces what was not taken yet; the nonce makes a repeated request new.
import { useSyncExternalStore } from 'react';

export interface OperationRequest { entryId: string; values?: Record<string, unknown> }
export interface BuilderRequest { tab: string; seed?: unknown }
/** Posted through explorerRequests.ts, which holds the rule of who takes it. */
export interface BrowseRequest { model: 'document' | 'vector' | 'graph'; name: string; connection: string }
export interface RunRequest { sql: string }

interface Slots {
  operation: OperationRequest;
  builder: BuilderRequest;
  browse: BrowseRequest;
  run: RunRequest;
}

export type MailboxName = keyof Slots;
export interface Posted<T> { content: T; nonce: number }

let nonce = 0;
let version = 0;
const slots: { [K in MailboxName]?: Posted<Slots[K]> } = {};
const signals = { queryTool: 0, dataChanged: 0 };
const watchers = new Set<() => void>();

function changed(): void {
  version += 1;
  for (const w of [...watchers]) w();
}

export function postRequest<K extends MailboxName>(name: K, content: Slots[K]): void {
  nonce += 1;
  (slots as Record<MailboxName, Posted<unknown> | undefined>)[name] = { content, nonce };
  changed();
}

/** Returns the waiting request and empties the slot. */
export function takeRequest<K extends MailboxName>(name: K): Posted<Slots[K]> | undefined {
  const posted = slots[name] as Posted<Slots[K]> | undefined;
  if (!posted) return undefined;
  delete slots[name];
  changed();
  return posted;
}

export function peekRequest<K extends MailboxName>(name: K): Posted<Slots[K]> | undefined {
  return slots[name] as Posted<Slots[K]> | undefined;
}

/** What a data change touched: a model's object list on a connection, or with
 *  `name` one object of it. A change raised without one touched anything. */
export interface DataChange {
  connection: string;
  model: 'sql' | 'document' | 'vector' | 'graph' | 'cache';
  name?: string;
}

// The latest data changes by signal value, so a listener that missed a few learns what they were.
const CHANGE_LOG_SIZE = 64;
const changeLog: { at: number; change: DataChange | null }[] = [];

export function raiseSignal(name: keyof typeof signals, change?: DataChange): void {
  signals[name] += 1;
  if (name === 'dataChanged') {
    changeLog.push({ at: signals.dataChanged, change: change ?? null });
    if (changeLog.length > CHANGE_LOG_SIZE) changeLog.shift();
  }
  changed();
}

/** The data changes raised after signal value `seen`; null stands for one whose scope is unknown. */
export function dataChangesAfter(seen: number): (DataChange | null)[] {
  const missing = signals.dataChanged - seen;
  const known = changeLog.filter((e) => e.at > seen).map((e) => e.change);
  // Changes older than the log: nothing says what they touched.
  return known.length < missing ? [null, ...known] : known;
}

export function signalValue(name: keyof typeof signals): number {
  return signals[name];
}

export function watchRequests(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

/** Re-renders the caller on every change of any mailbox or signal. */
export function useRequestsVersion(): number {
  return useSyncExternalStore(watchRequests, () => version, () => version);
}

export function useDataChanged(): number {
  return useSyncExternalStore(watchRequests, () => signals.dataChanged, () => signals.dataChanged);
}

/** Asks the SQL console to run `sql`: a new query tab holds it, the console
 *  runs it (through its write guard) once the text is in its editor. */
export function runInConsole(
  open: (opts: { title: string; draft: string }) => unknown,
  navigate: (route: { page: string; param: string | null }) => void,
  title: string,
  sql: string,
): void {
  postRequest('run', { sql });
  open({ title, draft: sql });
  raiseSignal('queryTool');
  navigate({ page: 'sql', param: null });
}
