// The Graph page's query surface "Cypher": what the query dock offers for the
// graph workspace, and the one way the page's own Query and Find reads are sent.
import { errorMessage } from '../components/clipboard';
import { outcomeFromResult, type QueryOutcome, type QuerySurface } from '../components/querySurface';
import { invoke } from '../platform/channel';
import { checkRead, readGraph, type GraphReadAnswer } from './graphApi';
import { CYPHER_ROWS } from './graphView';

export const CYPHER_ABANDON_NOTE =
  'The bridge has no cancellation route, so the server was never asked to stop and finishes the query either way.';
export const CYPHER_NO_GRAPH =
  'Every Cypher query runs against one named graph, and none is selected. Choose a graph in the Graph workspace; the dock then queries that graph.';
export const CYPHER_NO_SURFACE = 'No Cypher query surface is registered for this workspace, so nothing was sent.';
export const CYPHER_EXAMPLES: readonly string[] = [
  'MATCH (n) RETURN n LIMIT 25',
  "MATCH (n:Person) WHERE n.city = 'Pune' RETURN n.name AS name ORDER BY name LIMIT 50",
  'MATCH (a:Person)-[:KNOWS]->(b:Person) RETURN a.name AS from, b.name AS to LIMIT 50',
  'MATCH (a:Person)-[:KNOWS*1..3]->(b:Person) RETURN DISTINCT b.name AS reachable LIMIT 50',
  'MATCH (n:Person) RETURN count(*) AS people',
];

/** A good run's payload: the graph and Rows result, with the bound and notes the Graph page shows. */
export type CypherPayload = Extract<GraphReadAnswer, { ok: true }>;

let runs = 0;

/** The surface for `graph` on `connection` (absent: the active one); with no graph it cannot run. */
export function cypherSurface(graph: string | null, connection?: string): QuerySurface {
  const base = {
    workspace: 'graph',
    language: 'cypher',
    label: 'Cypher',
    placeholder: `MATCH (n) RETURN n LIMIT ${CYPHER_ROWS}`,
    examples: CYPHER_EXAMPLES,
    resultKind: 'graph',
    cancellation: { kind: 'abandon', note: CYPHER_ABANDON_NOTE },
    validate: async (text: string) => (await checkRead({ mode: 'query', cypher: text })).reason,
  } as const;
  if (!graph) return { ...base, execute: null, unavailable: CYPHER_NO_GRAPH };
  return {
    ...base,
    execute: async ({ text, signal }): Promise<QueryOutcome> => {
      const abandoned: QueryOutcome = { status: 'abandoned', note: CYPHER_ABANDON_NOTE };
      if (signal?.aborted) return abandoned;
      const requestId = `graph-cypher-${Date.now().toString(36)}-${(runs += 1).toString(36)}`;
      // Stop waiting at once; the core drops the reply when it comes.
      const stop = () => void invoke('bridge.cancel', { requestId }).catch(() => undefined);
      signal?.addEventListener('abort', stop);
      const started = performance.now();
      try {
        const answer = await readGraph(graph, { mode: 'query', cypher: text }, { ...(connection === undefined ? {} : { connection }), requestId });
        if (signal?.aborted || (!answer.ok && answer.aborted)) return abandoned;
        if (!answer.ok) return outcomeFromResult(answer, Math.round(performance.now() - started));
        const payload: CypherPayload = answer;
        return { status: 'ok', kind: 'graph', payload, elapsedMs: Math.round(answer.elapsedMs), ...(answer.queryNote ? { note: answer.queryNote } : {}) };
      } catch (e) {
        if (signal?.aborted) return abandoned;
        return { status: 'unreachable', message: errorMessage(e) };
      } finally {
        signal?.removeEventListener('abort', stop);
      }
    },
  };
}
