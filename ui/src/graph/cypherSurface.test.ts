import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: { command: string; args: Record<string, unknown> }[] = [];
let answer: () => Promise<unknown> = async () => null;
vi.mock('../platform/channel', () => ({
  invoke: (command: string, args: Record<string, unknown>) => {
    calls.push({ command, args });
    return command === 'graph.read' ? answer() : Promise.resolve({ reason: args.request && (args.request as { cypher: string }).cypher === 'MATCH (n) SET n.x = 1 RETURN n' ? '`SET` is refused' : null });
  },
}));

const { cypherSurface, CYPHER_ABANDON_NOTE, CYPHER_NO_GRAPH } = await import('./cypherSurface');
const { outcomeFromResult, querySurfaceFor, registerQuerySurface } = await import('../components/querySurface');

const good = {
  ok: true, graph: { nodes: [], edges: [] }, bound: { truncated: false, warnings: [] }, summary: '0 nodes, 0 edges', hidden: 0, drawLimit: 500,
  labels: [], request: { mode: 'query', cypher: 'MATCH (n) RETURN n' }, note: null, result: { columns: ['n'], rows: [] }, queryNote: '0 rows.',
  path: null, elapsedMs: 12.4,
};

beforeEach(() => {
  calls.length = 0;
});

describe('outcome of a server answer', () => {
  it.each([
    [{ ok: false, error: 'no', code: 'perm.denied' }, { status: 'forbidden', message: 'no' }],
    [{ ok: false, error: 'bad query', code: 'query.invalid' }, { status: 'error', message: 'bad query', code: 'query.invalid' }],
    [{ ok: false, error: '', code: null }, { status: 'error', message: 'The server refused the request.' }],
  ])('%j', (result, outcome) => {
    expect(outcomeFromResult(result, 5)).toEqual(outcome);
  });

  it('an accepted answer is rows with the answer as payload', () => {
    expect(outcomeFromResult({ ok: true }, 7)).toEqual({ status: 'ok', kind: 'rows', payload: { ok: true }, elapsedMs: 7 });
  });
});

describe('the Cypher surface', () => {
  it('describes itself to the dock and, with no graph, cannot run', () => {
    const s = cypherSurface(null);
    expect(s).toMatchObject({ workspace: 'graph', language: 'cypher', label: 'Cypher', placeholder: 'MATCH (n) RETURN n LIMIT 100', resultKind: 'graph' });
    expect(s.cancellation).toEqual({ kind: 'abandon', note: CYPHER_ABANDON_NOTE });
    expect(s.examples).toHaveLength(5);
    expect(s.execute).toBeNull();
    expect(s.unavailable).toBe(CYPHER_NO_GRAPH);
  });

  it('a later registration replaces the earlier one', () => {
    registerQuerySurface(cypherSurface(null));
    registerQuerySurface(cypherSurface('social'));
    expect(querySurfaceFor('graph')?.execute).not.toBeNull();
    expect(querySurfaceFor(null)).toBeNull();
    expect(querySurfaceFor('documents')).toBeNull();
  });

  it('validates with the read-only check', async () => {
    const s = cypherSurface('social');
    expect(await s.validate!('MATCH (n) SET n.x = 1 RETURN n')).toBe('`SET` is refused');
    expect(await s.validate!('MATCH (n) RETURN n')).toBeNull();
  });

  it('runs the text against its graph and hands back the graph with the dock note', async () => {
    answer = async () => good;
    const outcome = await cypherSurface('social', 'c1').execute!({ text: 'MATCH (n) RETURN n', database: null });
    expect(calls[0]).toMatchObject({ command: 'graph.read', args: { connection: 'c1', graph: 'social', request: { mode: 'query', cypher: 'MATCH (n) RETURN n' } } });
    expect(outcome).toMatchObject({ status: 'ok', kind: 'graph', elapsedMs: 12, note: '0 rows.' });
    expect(outcome.status === 'ok' && (outcome.payload as typeof good).result).toEqual({ columns: ['n'], rows: [] });
  });

  it.each([
    ['a refusal by role', async () => ({ ok: false, error: 'denied', code: 'perm.denied', inputError: false, aborted: false }), { status: 'forbidden', message: 'denied' }],
    ['a refusal', async () => ({ ok: false, error: 'OPTIONAL MATCH is refused', code: null, inputError: true, aborted: false }), { status: 'error', message: 'OPTIONAL MATCH is refused' }],
    ['a transport failure', async () => Promise.reject(new Error('connection refused')), { status: 'unreachable', message: 'connection refused' }],
  ])('%s', async (_, reply, outcome) => {
    answer = reply;
    expect(await cypherSurface('social').execute!({ text: 'MATCH (n) RETURN n', database: null })).toEqual(outcome);
  });

  it('abandoning stops waiting and asks the core to drop the reply', async () => {
    let release: (v: unknown) => void = () => undefined;
    answer = () => new Promise((ok) => (release = ok));
    const controller = new AbortController();
    const pending = cypherSurface('social').execute!({ text: 'MATCH (n) RETURN n', database: null, signal: controller.signal });
    controller.abort();
    release(good);
    expect(await pending).toEqual({ status: 'abandoned', note: CYPHER_ABANDON_NOTE });
    const read = calls.find((c) => c.command === 'graph.read')!;
    expect(calls.find((c) => c.command === 'bridge.cancel')?.args).toEqual({ requestId: read.args.requestId });
  });
});
