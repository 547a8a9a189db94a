import { describe, expect, it } from 'vitest';
import { dataChangesAfter, peekRequest, postRequest, raiseSignal, signalValue, takeRequest, watchRequests } from './screenRequests';

describe('screen requests', () => {
  it('replaces an untaken request with a newer nonce, and taking empties the slot', () => {
    let changes = 0;
    const stop = watchRequests(() => (changes += 1));
    postRequest('run', { sql: 'SELECT 1' });
    const first = peekRequest('run')!;
    postRequest('run', { sql: 'SELECT 1' });
    const second = takeRequest('run')!;
    expect(second.content).toEqual({ sql: 'SELECT 1' });
    expect(second.nonce).toBeGreaterThan(first.nonce);
    expect(takeRequest('run')).toBeUndefined();
    expect(peekRequest('builder')).toBeUndefined();
    const before = signalValue('dataChanged');
    raiseSignal('dataChanged');
    expect(signalValue('dataChanged')).toBe(before + 1);
    stop();
    expect(changes).toBe(4);
  });

  it('tells a listener which data changes it missed; unknown ones stand as null', () => {
    const seen = signalValue('dataChanged');
    raiseSignal('dataChanged', { connection: 'c1', model: 'vector' });
    raiseSignal('dataChanged');
    raiseSignal('dataChanged', { connection: 'c1', model: 'document', name: 'users' });
    expect(dataChangesAfter(seen)).toEqual([{ connection: 'c1', model: 'vector' }, null, { connection: 'c1', model: 'document', name: 'users' }]);
    expect(dataChangesAfter(signalValue('dataChanged'))).toEqual([]);
    // Past what is remembered, the oldest missed changes are unknown.
    const long = signalValue('dataChanged');
    for (let i = 0; i < 100; i++) raiseSignal('dataChanged', { connection: 'c1', model: 'graph' });
    const missed = dataChangesAfter(long);
    expect(missed[0]).toBeNull();
    expect(missed.length).toBeLessThan(100);
  });
});
