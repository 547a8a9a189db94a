// Sending the requests of one run and reading their answers. No React here:
// the console calls these and keeps what they answer per query tab.
import { errorMessage } from '../components/clipboard';
import type { QueryResult } from '../components/resultRules';
import { HEAD_ROWS } from '../components/rowSource';
import { invoke, invokeKept } from '../platform/channel';
import type { JsonValue, RunPlanAnswer } from '../platform/commands';
import { answerError, answerOk, DEFAULT_ROW_CAP, outcomeText, type PlannedRequest, type ScriptStep } from './consoleRules';

export interface RunSettings {
  format: 'native' | 'json' | 'toon';
  maxRows: number | null | undefined;
  cacheTtlMs: number | null | undefined;
}

/** One run in flight: the connection it was started on and how to stop it. */
export class RunHandle {
  cancelled = false;
  private requestId: string | null = null;
  constructor(readonly connection: string) {}

  nextRequestId(): string {
    const bytes = new Uint8Array(12);
    crypto.getRandomValues(bytes);
    this.requestId = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
    return this.requestId;
  }

  cancel(): void {
    this.cancelled = true;
    if (this.requestId) void invoke('bridge.cancel', { requestId: this.requestId }).catch(() => {});
  }
}

/** The body of one request: the row cap and cache TTL go only with reads. */
export function requestArgs(req: PlannedRequest, settings: RunSettings, explain: boolean): { [key: string]: JsonValue } {
  const args: { [key: string]: JsonValue } = { sql: req.text, format: settings.format };
  if (req.read && !explain) {
    if (settings.cacheTtlMs !== undefined) args.cacheTtlMs = settings.cacheTtlMs;
    args.maxRows = settings.maxRows === undefined ? DEFAULT_ROW_CAP : settings.maxRows;
  }
  return args;
}

/** Sends one request on the run's connection and reads it as a step. */
export async function sendRequest(handle: RunHandle, req: PlannedRequest, n: number, settings: RunSettings, explain: boolean): Promise<ScriptStep & { cancelled: boolean }> {
  const started = performance.now();
  const base = { n, sql: req.text, start: req.start, label: req.label, structure: req.structure };
  try {
    const answer = await invokeKept('bridge.call', {
      connection: handle.connection,
      op: 'sql',
      args: requestArgs(req, settings, explain),
      requestId: handle.nextRequestId(),
      // A long result stays in the core; its first rows come now, the rest as the grid scrolls.
      head: HEAD_ROWS,
    });
    const result = answer.result as QueryResult;
    const ok = answerOk(result);
    const step = { ...base, ok, ms: performance.now() - started, result, error: ok ? null : answerError(result), outcome: '', cancelled: false } as ScriptStep & { cancelled: boolean };
    if (answer.resultRef !== undefined) step.resultRef = answer.resultRef;
    step.outcome = outcomeText(step);
    return step;
  } catch (e) {
    const cancelled = handle.cancelled;
    const error = cancelled ? 'cancelled' : errorMessage(e);
    return { ...base, ok: false, ms: performance.now() - started, result: null, error, outcome: error, cancelled };
  }
}

/** The requests of a plan, read a page at a time as the run reaches them: a
 *  long script's statements never come to the page in one answer. */
export class PlanRequests {
  private page: PlannedRequest[];
  private from = 0;
  constructor(private readonly plan: RunPlanAnswer) {
    this.page = plan.requests;
  }

  get count(): number {
    return this.plan.count;
  }

  async at(i: number): Promise<PlannedRequest> {
    if (i < this.from || i >= this.from + this.page.length) {
      const next = this.plan.planId ? await invoke('sql.planPage', { planId: this.plan.planId, from: i }) : null;
      if (!next || next.from !== i || !next.requests.length) throw new Error('The statements of this run are no longer held; run it again.');
      this.page = next.requests;
      this.from = next.from;
    }
    return this.page[i - this.from]!;
  }
}

/** How many kept answers are let go per task: a script's thousands of them at
 *  once would hold the page for seconds, one request each. */
const FREE_SLICE = 32;
const toFree: string[] = [];
let freeing = false;

/** Lets the core forget answers a few at a time, each slice in a task of its own. */
export function freeKeptResultsPaced(refs: Iterable<string>, free: (ref: string) => void): void {
  for (const ref of refs) toFree.push(ref);
  if (freeing || !toFree.length) return;
  freeing = true;
  const slice = () => {
    for (const ref of toFree.splice(0, FREE_SLICE)) free(ref);
    if (toFree.length) setTimeout(slice, 0);
    else freeing = false;
  };
  slice();
}
