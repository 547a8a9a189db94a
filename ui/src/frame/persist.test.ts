import { afterEach, describe, expect, it, vi } from 'vitest';

type Call = { command: string; args: { key: string; value?: string; revision?: number; length?: number; changes?: { from: number; to: number; insert: string }[] } };
const calls: Call[] = [];
let answer: (command: string) => Promise<unknown> = async () => ({ saved: true });

vi.mock('../platform/channel', () => ({
  invoke: (command: string, args: Call['args']) => {
    calls.push({ command, args });
    return answer(command);
  },
}));

const { setWriteFailureHandler, storeRemove, storeSet, storeSetText } = await import('./persist');
const { textChange } = await import('../components/textChange');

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

describe('draft writes by change', () => {
  // A core that keeps one revision per key, as the store does.
  function patchingCore(opts: { refuse?: boolean } = {}) {
    let revision = 0;
    const texts = new Map<string, { text: string; revision: number }>();
    answer = async (command) => {
      const c = calls[calls.length - 1]!;
      const key = c.args.key;
      if (command === 'store.set') {
        texts.set(key, { text: c.args.value!, revision: ++revision });
        return { saved: true, revision };
      }
      const held = texts.get(key);
      if (opts.refuse || !held || held.revision !== c.args.revision || held.text.length !== c.args.length) return { applied: false };
      const [ch] = c.args.changes!;
      texts.set(key, { text: held.text.slice(0, ch!.from) + ch!.insert + held.text.slice(ch!.to), revision: ++revision });
      return { applied: true, saved: true, revision };
    };
    return texts;
  }

  it('sends the whole draft once, then only the change, merging changes typed while a write is out', async () => {
    const texts = patchingCore();
    const base = 'SELECT 1 FROM t -- ' + 'x'.repeat(50);
    storeSetText('draft:p', base);
    await settle();
    storeSetText('draft:p', base + 'a');
    storeSetText('draft:p', base + 'ab');
    await settle();
    storeSetText('draft:p', 'SELECT 12 FROM t -- ' + 'x'.repeat(50) + 'ab');
    await settle();
    expect(calls.map((c) => c.command)).toEqual(['store.set', 'store.patchDraft', 'store.patchDraft']);
    expect(calls[1]!.args.changes).toEqual([{ from: base.length, to: base.length, insert: 'ab' }]);
    expect(calls[2]!.args.changes).toEqual([{ from: 8, to: 8, insert: '2' }]);
    expect(texts.get('draft:p')!.text).toBe('SELECT 12 FROM t -- ' + 'x'.repeat(50) + 'ab');
    // An unchanged text sends nothing.
    storeSetText('draft:p', texts.get('draft:p')!.text);
    await settle();
    expect(calls).toHaveLength(3);
  });

  it('writes the whole draft when the core no longer holds its base', async () => {
    patchingCore();
    storeSetText('draft:q', 'abc');
    await settle();
    const texts = patchingCore({ refuse: true });
    storeSetText('draft:q', 'abcd');
    await settle();
    expect(calls.map((c) => c.command)).toEqual(['store.set', 'store.patchDraft', 'store.set']);
    expect(texts.get('draft:q')!.text).toBe('abcd');
  });

  it('finds the changed stretch in UTF-16 units without splitting a surrogate pair', () => {
    const cases: [string, string, { from: number; to: number; insert: string }][] = [
      ['abc', 'abc', { from: 3, to: 3, insert: '' }],
      ['', '😀', { from: 0, to: 0, insert: '😀' }],
      ['a😀b', 'a😀xb', { from: 3, to: 3, insert: 'x' }],
      ['İa', 'İba', { from: 1, to: 1, insert: 'b' }],
      // Same high surrogate, different low: the whole pair is replaced.
      ['x😀y', 'x😁y', { from: 1, to: 3, insert: '😁' }],
      // Same low surrogate, different high: again the whole pair.
      ['x\uD83D\uDE00', 'x\uD83E\uDE00', { from: 1, to: 3, insert: '\uD83E\uDE00' }],
      ['😀😀', '😀', { from: 2, to: 4, insert: '' }],
      ['aaa', 'aa', { from: 2, to: 3, insert: '' }],
      ['abcdef', 'aXYf', { from: 1, to: 5, insert: 'XY' }],
    ];
    for (const [before, after, expected] of cases) {
      const change = textChange(before, after);
      expect(change, `${before} → ${after}`).toEqual(expected);
      expect(before.slice(0, change.from) + change.insert + before.slice(change.to)).toBe(after);
    }
  });
});
