// Rows of a reply the core keeps, read a window at a time (see components/rowSource).
import type { RowFetcher } from '../components/rowSource';
import type { Row } from '../components/gridRules';
import { invoke, invokeResultText } from './channel';

const asRows = (list: unknown[]): Row[] => list.map((r) => (Array.isArray(r) ? r : []));

export function keptRowFetcher(resultRef: string): RowFetcher {
  return {
    range: async (offset, count) => asRows((await invoke('results.rows', { resultRef, offset, count })).rows),
    indices: async (indices) => asRows((await invoke('results.rows', { resultRef, indices })).rows),
    column: (column) => invokeResultText('results.column', { resultRef, column }),
  };
}

/** The core may forget the reply: its tab closed or shows another. */
export function freeKeptResult(resultRef: string): void {
  void invoke('results.free', { resultRef }).catch(() => {});
}
