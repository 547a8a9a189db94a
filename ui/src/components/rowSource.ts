// The rows a grid draws, wherever they are. A long reply stays in the core
// (kept under its reference); the run answers its first rows and the count,
// and the grid asks for the rows around its window as it scrolls. A reply
// that came whole (a small one, or from a page that keeps nothing) is held
// here entire and never asks for anything.
import { sortColumnText } from './columnSort';
import { sortOrder, type Row, type SortState } from './gridRules';

/** Rows a run answers at once; a reply up to this long comes whole. */
export const HEAD_ROWS = 500;
/** Rows asked for in one request when reading in payload order. */
export const BLOCK_ROWS = 100;
/** Rows loaded beyond the drawn window on either side, so a scroll finds them there. */
export const PREFETCH_ROWS = 64;
/** Rows held beyond the first ones; the oldest arrivals go first. */
export const CACHE_ROWS = 20_000;
/** The most rows one request may ask for (the core's bound). */
export const MAX_REQUEST_ROWS = 10_000;
/** Requests on their way at once; a scrollbar drag asks faster than answers come. */
export const MAX_IN_FLIGHT = 2;

export interface RowFetcher {
  /** Rows [offset, offset + count) in payload order. */
  range(offset: number, count: number): Promise<Row[]>;
  /** The rows at these payload indices, in this order. */
  indices(list: number[]): Promise<Row[]>;
  /** One cell of every row, in payload order, as the JSON text of one list
   *  (read where it is sorted, off the main thread). */
  column(column: number): Promise<string>;
}

export type RowRequest = { offset: number; count: number } | { indices: number[] };

/**
 * What to ask for so that the rows at `wanted` (payload indices, in the order
 * they are drawn) are held: in payload order, whole aligned blocks, so
 * neighbouring windows share their requests; in a sorted order, the missing
 * indices themselves. Rows held or already asked for are not asked again.
 */
export function rowRequests(wanted: readonly number[], count: number, missing: (i: number) => boolean, sorted: boolean): RowRequest[] {
  const need = wanted.filter((i) => i >= 0 && i < count && missing(i));
  if (need.length === 0) return [];
  if (sorted) {
    const out: RowRequest[] = [];
    const unique = [...new Set(need)];
    for (let k = 0; k < unique.length; k += MAX_REQUEST_ROWS) out.push({ indices: unique.slice(k, k + MAX_REQUEST_ROWS) });
    return out;
  }
  const blocks = [...new Set(need.map((i) => Math.floor(i / BLOCK_ROWS)))].sort((a, b) => a - b);
  // Neighbouring blocks go as one request: one answer, one redraw.
  const out: { offset: number; count: number }[] = [];
  for (const b of blocks) {
    const last = out[out.length - 1];
    const offset = b * BLOCK_ROWS;
    const rows = Math.min(BLOCK_ROWS, count - offset);
    if (last && last.offset + last.count === offset && last.count + rows <= MAX_REQUEST_ROWS) last.count += rows;
    else out.push({ offset, count: rows });
  }
  return out;
}

/** Payload indices of the drawn positions [start, end) and the rows around them. */
export function wantedRows(start: number, end: number, count: number, order: readonly number[] | null): number[] {
  const from = Math.max(0, start - PREFETCH_ROWS);
  const to = Math.min(count, end + PREFETCH_ROWS);
  const out: number[] = [];
  // The drawn rows first: they are asked for before the ones around them.
  for (let p = Math.max(0, start); p < Math.min(count, end); p++) out.push(order ? order[p]! : p);
  for (let p = from; p < to; p++) if (p < start || p >= end) out.push(order ? order[p]! : p);
  return out;
}

export class RowSource {
  readonly count: number;
  private readonly head: readonly Row[];
  private readonly cache = new Map<number, Row>();
  private readonly asked = new Set<number>();
  private readonly listeners = new Set<() => void>();
  /** Bumped whenever rows arrive or the source fails. */
  version = 0;
  /** Why rows cannot come any more (the core no longer keeps the reply), else null. */
  error: string | null = null;

  private readonly spread: readonly Row[];
  /** The payload indices on screen, as the grid last said. */
  private drawn: ReadonlySet<number> = new Set();
  /** Requests waiting for their turn (`held`: asked for by a reader, never dropped). */
  private queue: { r: RowRequest; indices: readonly number[]; held: boolean; done: () => void }[] = [];
  private inflight = 0;

  /** `spread`: rows from further down that came with the first ones, for measuring. */
  constructor(head: readonly Row[], count: number, private readonly fetcher: RowFetcher | null, spread: readonly Row[] = []) {
    this.head = head;
    this.count = fetcher ? Math.max(head.length, count) : head.length;
    this.spread = spread.length ? [...head, ...spread] : head;
  }

  /** Every row is here: sorts and samples need no request. */
  get complete(): boolean {
    return this.head.length >= this.count;
  }

  /** The row at a payload index, or undefined while it has not arrived. */
  row(i: number): Row | undefined {
    return i < this.head.length ? this.head[i] : this.cache.get(i);
  }

  /** The rows that came first (every row when complete). */
  first(): readonly Row[] {
    return this.head;
  }

  /** The first rows and the ones spread over the rest: what column widths are measured on. */
  sample(): readonly Row[] {
    return this.spread;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getVersion = (): number => this.version;

  /**
   * Asks for the rows at these payload indices that are neither held nor
   * asked for. The first `drawn` of them (all by default) are the rows on
   * screen: only rows arriving there redraw the grid, so answers for a window
   * the grid has already left (a scrollbar drag) are kept without a redraw.
   */
  want(wanted: readonly number[], sorted: boolean, drawn: number = wanted.length): Promise<void> {
    this.drawn = new Set(drawn >= wanted.length ? wanted : wanted.slice(0, drawn));
    if (this.complete || !this.fetcher || this.error) return Promise.resolve();
    // Requests still waiting for their turn that hold none of these rows are
    // for a window the grid has left: they never go.
    const now = new Set(wanted);
    this.queue = this.queue.filter((q) => {
      if (q.held || q.indices.some((i) => now.has(i))) return true;
      for (const i of q.indices) this.asked.delete(i);
      q.done();
      return false;
    });
    const requests = rowRequests(wanted, this.count, (i) => this.row(i) === undefined && !this.asked.has(i), sorted);
    return this.enqueue(requests, false);
  }

  /** Resolves once the rows at these indices are held (or cannot come). */
  async ensure(indices: readonly number[]): Promise<void> {
    const missing = indices.filter((i) => this.row(i) === undefined);
    if (missing.length === 0 || !this.fetcher || this.error) return;
    await this.enqueue([{ indices: [...new Set(missing)] }], true);
  }

  /** Newest first: the window on screen now goes before the ones asked for earlier. */
  private enqueue(requests: RowRequest[], held: boolean): Promise<void> {
    const waits = requests.map((r) => {
      const indices = 'indices' in r ? r.indices : Array.from({ length: r.count }, (_, k) => r.offset + k);
      for (const i of indices) this.asked.add(i);
      return new Promise<void>((done) => this.queue.push({ r, indices, held, done }));
    });
    // The new requests move to the front, in their own order.
    if (requests.length) this.queue = [...this.queue.slice(-requests.length), ...this.queue.slice(0, -requests.length)];
    this.pump();
    return Promise.all(waits).then(() => undefined);
  }

  private pump(): void {
    if (this.error) {
      // Nothing more can come: whatever waits is done.
      for (const q of this.queue.splice(0)) {
        for (const i of q.indices) this.asked.delete(i);
        q.done();
      }
      return;
    }
    while (this.inflight < MAX_IN_FLIGHT && this.queue.length) {
      const q = this.queue.shift()!;
      this.inflight++;
      void this.send(q.r, q.indices).finally(() => {
        this.inflight--;
        q.done();
        this.pump();
      });
    }
  }

  /** Payload indices in the sorted order (the grid's one sort rule), over every row. */
  async sortOrder(sort: SortState | null): Promise<number[] | null> {
    if (!sort) return null;
    if (this.complete || !this.fetcher) return sortOrder(this.head, sort);
    const text = await this.fetcher.column(sort.column);
    return Array.from(await sortColumnText(text, sort.direction));
  }

  private async send(r: RowRequest, indices: readonly number[]): Promise<void> {
    const fetcher = this.fetcher!;
    let seen = false;
    try {
      const rows = 'indices' in r ? await fetcher.indices(r.indices) : await fetcher.range(r.offset, r.count);
      indices.forEach((i, k) => {
        const row = rows[k];
        if (row !== undefined && i >= this.head.length) this.cache.set(i, row);
        if (!seen && this.drawn.has(i)) seen = true;
      });
      this.evict();
    } catch (e) {
      this.error = e && typeof e === 'object' && typeof (e as { message?: unknown }).message === 'string' ? (e as { message: string }).message : 'the rows could not be read';
      seen = true;
    } finally {
      for (const i of indices) this.asked.delete(i);
    }
    if (!seen) return;
    this.version++;
    for (const l of [...this.listeners]) l();
  }

  private evict(): void {
    let over = this.cache.size - CACHE_ROWS;
    if (over <= 0) return;
    for (const key of this.cache.keys()) {
      if (over-- <= 0) break;
      this.cache.delete(key);
    }
  }
}
