// The order of a column read from the core (a sort over every row of a kept
// result), made off the main thread: the column's JSON text goes to a worker,
// which reads it and applies the grid's one sort rule (gridRules.columnOrder),
// and its order comes back as one transferred buffer. Where no worker can be
// started (or it fails to load) the same rule runs here.
import { parseExact } from '../platform/exactJson';
import { columnOrder, type Cell, type SortDirection } from './gridRules';

export interface SortTask {
  id: number;
  text: string;
  direction: SortDirection;
}
export type SortReply = { id: number; order: Int32Array } | { id: number; error: string };

/** The order of a column given as the JSON text of its cells. */
export function orderOfColumnText(text: string, direction: SortDirection): Int32Array {
  const cells = parseExact(text);
  if (!Array.isArray(cells)) throw new Error('the column is not a list');
  return Int32Array.from(columnOrder(cells as Cell[], direction));
}

let worker: Worker | null | undefined;
let nextId = 1;
const pending = new Map<number, { task: SortTask; done: (order: Int32Array) => void; fail: (e: unknown) => void }>();

function startWorker(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = typeof Worker === 'undefined' ? null : new Worker(new URL('./sortWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    worker = null;
  }
  if (!worker) return null;
  worker.onmessage = (e: MessageEvent<SortReply>) => {
    const p = pending.get(e.data.id);
    if (!p) return;
    pending.delete(e.data.id);
    if ('order' in e.data) p.done(e.data.order);
    else p.fail(new Error(e.data.error));
  };
  // A worker that cannot load (a page that forbids it): the sorts it holds,
  // and every later one, run here.
  worker.onerror = (e) => {
    e.preventDefault?.();
    worker?.terminate();
    worker = null;
    const held = [...pending.values()];
    pending.clear();
    for (const p of held) runHere(p.task, p.done, p.fail);
  };
  return worker;
}

function runHere(task: SortTask, done: (order: Int32Array) => void, fail: (e: unknown) => void): void {
  try {
    done(orderOfColumnText(task.text, task.direction));
  } catch (e) {
    fail(e);
  }
}

/** Starts the worker ahead of a first sort (a long result is on screen), when
 *  the page is idle: its start is then not part of the click's wait. */
export function prepareSorts(): void {
  if (worker !== undefined || typeof window === 'undefined') return;
  const idle = (window as { requestIdleCallback?: (f: () => void) => void }).requestIdleCallback ?? ((f: () => void) => setTimeout(f, 200));
  idle(() => void startWorker());
}

/** Payload indices in sorted order for a column's JSON text, without holding up the page. */
export function sortColumnText(text: string, direction: SortDirection): Promise<Int32Array> {
  return new Promise((done, fail) => {
    const task: SortTask = { id: nextId++, text, direction };
    const w = startWorker();
    if (!w) {
      runHere(task, done, fail);
      return;
    }
    pending.set(task.id, { task, done, fail });
    w.postMessage(task);
  });
}
