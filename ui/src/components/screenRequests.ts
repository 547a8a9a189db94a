// Single-slot mailboxes through which one screen asks another to act. Posting
// replaces what was not taken yet; the nonce makes a repeated request new.
import { useSyncExternalStore } from 'react';

export interface OperationRequest { entryId: string; values?: Record<string, unknown> }
export interface BuilderRequest { tab: string; seed?: unknown }
export interface BrowseRequest { model: 'document' | 'vector' | 'graph'; name: string }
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

export function raiseSignal(name: keyof typeof signals): void {
  signals[name] += 1;
  changed();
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
