import { afterEach, describe, expect, it, vi } from 'vitest';

const calls: { command: string; args: { key: string; value?: string } }[] = [];
let answer: (command: string) => Promise<unknown> = async () => ({ saved: true });

vi.mock('../platform/channel', () => ({
  invoke: (command: string, args: { key: string; value?: string }) => {
    calls.push({ command, args });
    return answer(command);
  },
}));

const { setWriteFailureHandler, storeRemove, storeSet } = await import('./persist');

const settle = () => new Promise((r) => setTimeout(r, 120));

afterEach(() => {
  calls.length = 0;
  answer = async () => ({ saved: true });
});

describe('store writes', () => {
  it('coalesces a burst into one write per key with the last value', async () => {
    for (let i = 1; i <= 5; i++) storeSet('draft:a', 'x'.repeat(i));
    storeSet('other', '1');
    storeRemove('other');
    await settle();
    expect(calls).toEqual([
      { command: 'store.set', args: { key: 'draft:a', value: 'xxxxx' } },
      { command: 'store.remove', args: { key: 'other' } },
    ]);
  });

  it('keeps a later value of a key behind the write still in flight', async () => {
    let release: () => void = () => {};
    answer = () => new Promise((r) => (release = () => r({ saved: true })));
    storeSet('k', 'first');
    await settle();
    storeSet('k', 'second');
    await settle();
    expect(calls.map((c) => c.args.value)).toEqual(['first']);
    answer = async () => ({ saved: true });
    release();
    await settle();
    expect(calls.map((c) => c.args.value)).toEqual(['first', 'second']);
  });

  it('reports the first failed write once, refused or thrown', async () => {
    const heard: string[] = [];
    setWriteFailureHandler((m) => heard.push(m));
    answer = async () => ({ saved: false, message: 'disk full' });
    storeSet('a', '1');
    await settle();
    answer = async () => {
      throw { name: 'Error', message: 'gone' };
    };
    storeSet('b', '2');
    await settle();
    expect(heard).toEqual(['disk full']);
  });
});
