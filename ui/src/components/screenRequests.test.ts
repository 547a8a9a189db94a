import { describe, expect, it } from 'vitest';
import { peekRequest, postRequest, raiseSignal, signalValue, takeRequest, watchRequests } from './screenRequests';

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
});
