// Sorts a column off the main thread (see columnSort.ts).
import { orderOfColumnText, type SortReply, type SortTask } from './columnSort';

const scope = self as unknown as { onmessage: ((e: MessageEvent<SortTask>) => void) | null; postMessage: (m: SortReply, transfer?: Transferable[]) => void };

scope.onmessage = (e) => {
  const { id, text, direction } = e.data;
  try {
    const order = orderOfColumnText(text, direction);
    scope.postMessage({ id, order }, [order.buffer]);
  } catch (err) {
    scope.postMessage({ id, error: err instanceof Error ? err.message : String(err) });
  }
};
