// What a model page offers the query dock: a query surface, one per workspace.
// A page registers its surface (again whenever what it queries changes) and may
// run its own queries through it, so the dock and the page send the same thing.

export type QueryOutcome =
  | { status: 'ok'; kind: string; payload: unknown; elapsedMs: number; note?: string }
  | { status: 'error'; message: string; code?: string }
  | { status: 'forbidden'; message: string }
  | { status: 'unreachable'; message: string }
  | { status: 'abandoned'; note: string };

export interface QueryRun {
  text: string;
  database: string | null;
  /** Raised when the caller stops waiting. */
  signal?: AbortSignal;
}

export interface QuerySurface {
  /** The workspace id of the model page that owns it ("sql", "graph", …). */
  workspace: string;
  language: string;
  /** Shown on the dock's first tab. */
  label: string;
  placeholder: string;
  /** Offered while the editor is empty. */
  examples: readonly string[];
  resultKind: string;
  cancellation: { kind: 'abandon'; note: string } | { kind: 'none' };
  /** Null when the model has no query route right now; `unavailable` says why. */
  execute: ((run: QueryRun) => Promise<QueryOutcome>) | null;
  /** Why a text cannot be sent, or null. Asynchronous: the rule may live in the core. */
  validate?: (text: string) => Promise<string | null>;
  unavailable?: string;
}

const surfaces = new Map<string, QuerySurface>();

/** Keeps one surface per workspace: a later registration replaces an earlier one. */
export function registerQuerySurface(surface: QuerySurface): void {
  surfaces.set(surface.workspace, surface);
}

export function querySurfaceFor(workspace: string | null | undefined): QuerySurface | null {
  return workspace ? surfaces.get(workspace) ?? null : null;
}

/** A server answer as an outcome: "ok" with the answer as rows, else the refusal in the server's words. */
export function outcomeFromResult(result: { ok: boolean; error?: string | null; code?: string | null }, elapsedMs: number): QueryOutcome {
  if (result.ok) return { status: 'ok', kind: 'rows', payload: result, elapsedMs };
  const message = result.error || 'The server refused the request.';
  if (result.code === 'perm.denied') return { status: 'forbidden', message };
  return result.code ? { status: 'error', message, code: result.code } : { status: 'error', message };
}
