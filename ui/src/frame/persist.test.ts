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
const { cutTextChanges, textChange } = await import('../components/textChange');

/** Changes in offsets of the text before any of them, in order, as the store applies them. */
function applyChanges(text: string, changes: { from: number; to: number; insert: string }[]): string {
  let out = '';
  let at = 0;
  for (const ch of changes) {
    if (ch.from < at || ch.to < ch.from || ch.to > text.length) throw new Error(`bad change ${JSON.stringify(ch)}`);
    out += text.slice(at, ch.from) + ch.insert;
    at = ch.to;
  }
  return out + text.slice(at);
}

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
      texts.set(key, { text: applyChanges(held.text, c.args.changes!), revision: ++revision });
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

  // A draft is stored cut to its first characters; typing in the middle of one
  // over the cut must not send everything after the caret on every key.
  const CUT = 40;
  const cut = (t: string) => {
    if (t.length <= CUT) return t;
    const c = t.charCodeAt(CUT - 1);
    return t.slice(0, c >= 0xd800 && c <= 0xdbff ? CUT - 1 : CUT);
  };

  it('stores a draft over the cut by the key and what falls off the end', async () => {
    const texts = patchingCore();
    let text = 'SELECT * FROM users WHERE name = 1 AND x > 2 ORDER BY 1;'; // 57 > 40
    storeSetText('draft:c', text, cut);
    await settle();
    const edits: [number, number, string][] = [
      [10, 10, 'a'], // a key typed mid-draft: one character in, one off the end
      [10, 11, ''], // and taken back: the one beyond the cut comes back in
      [50, 50, 'zzz'], // past the cut: nothing stored changes, nothing is sent
      [0, 0, '😀'], // a pair at the front pushes a pair-safe cut
      [5, 45, ''], // a cut that shrinks the draft below the limit
      [3, 3, 'x'.repeat(60)], // a paste that crosses the cut
    ];
    for (const [from, to, insert] of edits) {
      const sent = calls.length;
      text = text.slice(0, from) + insert + text.slice(to);
      storeSetText('draft:c', text, cut);
      await settle();
      expect(texts.get('draft:c')!.text, `${from}-${to} ${insert}`).toBe(cut(text));
      const body = calls.slice(sent).flatMap((c) => c.args.changes ?? []).reduce((n, ch) => n + ch.insert.length, 0);
      expect(body, `${from}-${to} ${insert}`).toBeLessThanOrEqual(insert.length + (to - from) + 2);
      expect(calls.slice(sent).every((c) => c.command === 'store.patchDraft')).toBe(true);
    }
  });

  it('turns any edit of a text over the cut into changes that rebuild the stored cut exactly', () => {
    // Seeded, so a failure comes back the same.
    let seed = 7;
    const rnd = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648) % n);
    const alphabet = ['a', 'b', ' ', '\n', '😀', 'é', ';'];
    let text = Array.from({ length: 60 }, () => alphabet[rnd(alphabet.length)]).join('');
    for (let i = 0; i < 400; i++) {
      const from = rnd(text.length + 1);
      const to = Math.min(text.length, from + (rnd(3) === 0 ? rnd(30) : rnd(2)));
      const insert = Array.from({ length: rnd(3) === 0 ? rnd(25) : rnd(2) }, () => alphabet[rnd(alphabet.length)]).join('');
      // Keep pairs whole, as the editor does.
      const next = (text.slice(0, from) + insert + text.slice(to)).replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '');
      const changes = cutTextChanges(text, next, cut(text), cut(next));
      expect(changes, `edit ${i}`).not.toBeNull();
      expect(applyChanges(cut(text), changes!), `edit ${i}`).toBe(cut(next));
      text = next.length < 30 ? next + 'x'.repeat(40) : next;
    }
  });
});

