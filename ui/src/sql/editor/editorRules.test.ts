import { describe, expect, it } from 'vitest';
import type { TableSchema } from '../../platform/commands';
import {
  autoCloseBracket,
  completeAt,
  currentMatch,
  findMatches,
  findStatus,
  formatSql,
  highlightTokens,
  indentAfterEnter,
  matchBracket,
  rescanTokens,
  scanTokens,
  moveLines,
  replaceAllMatches,
  replaceMatch,
  toggleLineComments,
  wordLists,
} from './editorRules';

// `|` marks the caret, `[` `]` a selection, in the fixtures below.
function caretOf(marked: string): { text: string; caret: number } {
  const caret = marked.indexOf('|');
  return { text: marked.slice(0, caret) + marked.slice(caret + 1), caret };
}

describe('highlightTokens', () => {
  const texts = [
    '',
    'select * from t',
    "SELECT 'it''s', \"q\"\"x\" -- tail\nFROM t /* multi\nline */ WHERE a.b1 = 1.5.2",
    "'unterminated\nstill string",
    '/* open comment',
    '-- only comment',
    'x_1 İ 𝔘 ✓ 12abc (a[b]{c})',
    '\n\n',
  ];
  it.each(texts)('joins back to the exact text: %j', (text) => {
    expect(highlightTokens(text).map((t) => t.text).join('')).toBe(text);
    expect(highlightTokens(text, { pair: text.length > 3 ? [0, 2] : null, errorOffset: 1 }).map((t) => t.text).join('')).toBe(text);
  });

  it('classifies by the first character of each token', () => {
    expect(highlightTokens("select a1, 'x' -- c\n/* d */ 3.14 from")).toEqual([
      { text: 'select', kind: 'keyword' },
      { text: ' ', kind: 'plain' },
      { text: 'a1', kind: 'plain' },
      { text: ', ', kind: 'plain' },
      { text: "'x'", kind: 'string' },
      { text: ' ', kind: 'plain' },
      { text: '-- c', kind: 'comment' },
      { text: '\n', kind: 'plain' },
      { text: '/* d */', kind: 'comment' },
      { text: ' ', kind: 'plain' },
      { text: '3.14', kind: 'number' },
      { text: ' ', kind: 'plain' },
      { text: 'from', kind: 'keyword' },
    ]);
  });

  it.each([
    // text, offset, marked token text
    ['SELECT * FORM t', 9, 'FORM'],
    ['SELECT * FORM t', 8, ' * '],
    ['SELECT * FROM', 99, 'FROM'],
    ['SELECT 1', 8, '1'],
    ['SELECT 1', -1, null],
    ['', 0, null],
  ] as const)('error mark in %j at %i', (text, offset, marked) => {
    const hit = highlightTokens(text, { errorOffset: offset }).filter((t) => t.error);
    expect(hit.map((t) => t.text)).toEqual(marked === null ? [] : [marked]);
  });

  it('draws the pair as separate bracket tokens', () => {
    expect(highlightTokens('f(a)', { pair: [1, 3] })).toEqual([
      { text: 'f', kind: 'plain' },
      { text: '(', kind: 'bracket' },
      { text: 'a', kind: 'plain' },
      { text: ')', kind: 'bracket' },
    ]);
  });
});

describe('rescanTokens', () => {
  const pieces = ['select', ' ', 'from', "'", '"', '--', '/*', '*/', '\n', '(', ')', '1', '.', 'x_1', ',', "''", 'İ', '😀'];
  const spansOf = (s: { count: number; starts: Int32Array; kinds: Uint8Array; length: number }) => ({
    length: s.length,
    starts: Array.from(s.starts.subarray(0, s.count)),
    kinds: Array.from(s.kinds.subarray(0, s.count)),
  });
  it('gives what a full scan gives after any edit', () => {
    let seed = 7;
    const rand = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const word = () => Array.from({ length: 1 + rand(4) }, () => pieces[rand(pieces.length)]).join('');
    for (let round = 0; round < 400; round++) {
      const text = Array.from({ length: rand(30) }, word).join('');
      const fromA = rand(text.length + 1);
      const toA = fromA + rand(Math.min(6, text.length - fromA) + 1);
      const insert = rand(3) === 0 ? '' : word();
      const next = text.slice(0, fromA) + insert + text.slice(toA);
      const got = rescanTokens(scanTokens(text), next, fromA, toA, fromA + insert.length);
      expect(spansOf(got), JSON.stringify({ text, fromA, toA, insert })).toEqual(spansOf(scanTokens(next)));
    }
  });
  it('stays exact over a chain of edits, each reusing the spans the last one gave', () => {
    let seed = 11;
    const rand = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const word = () => Array.from({ length: 1 + rand(4) }, () => pieces[rand(pieces.length)]).join('');
    let text = Array.from({ length: 40 }, word).join('');
    let spans = scanTokens(text);
    for (let round = 0; round < 600; round++) {
      const fromA = rand(text.length + 1);
      const toA = fromA + rand(Math.min(8, text.length - fromA) + 1);
      // Mostly typing, sometimes a deletion or a pasted run (which may outgrow the arrays).
      const insert = rand(4) === 0 ? '' : rand(10) === 0 ? Array.from({ length: 30 }, word).join('') : word();
      const next = text.slice(0, fromA) + insert + text.slice(toA);
      spans = rescanTokens(spans, next, fromA, toA, fromA + insert.length);
      expect(spansOf(spans), JSON.stringify({ round, fromA, toA, insert })).toEqual(spansOf(scanTokens(next)));
      text = next.length > 4000 ? next.slice(0, 1000) : next;
      if (text !== next) spans = scanTokens(text);
    }
  });
});

describe('matchBracket', () => {
  it.each([
    // caret-marked text, expected pair
    ['f(a, (b))|', [1, 8]],
    ['f(a, (b)|)', [5, 7]],
    ['|(x)', [0, 2]],
    ['(|)', [0, 1]], // rule 3: opener before the caret, searched forwards
    ['(x|)', [0, 2]], // rule 4: closer at the caret
    ["('(')|", [0, 4]], // the bracket in the string is not counted
    ["'(|)'", null], // inside a string nothing pairs
    ['-- (|)', null],
    ['(]|', null], // other kinds are ignored; no partner means no pair
    [')|(', null], // rule 1 applies and finds nothing: later rules are not tried
    ['[(])|', [1, 3]],
    ['a|b', null],
    ['{[(/* ) */)]}|', [0, 12]],
  ] as const)('%s', (marked, pair) => {
    const { text, caret } = caretOf(marked);
    expect(matchBracket(text, caret)).toEqual(pair);
  });
});

describe('completeAt', () => {
  const tables: TableSchema[] = [
    { table: 'users', primaryKey: 'id', columns: [{ name: 'id', type: 'INT', nullable: false }, { name: 'name', type: '', nullable: true }] },
    { table: 'orders', primaryKey: null, columns: [{ name: 'total', type: 'INT', nullable: true }] },
  ];
  const labels = (marked: string) => {
    const { text, caret } = caretOf(marked);
    return completeAt(text, caret, tables).items.map((i) => i.label);
  };

  it('after a qualifier lists that table only, matched without case', () => {
    const { text, caret } = caretOf('select USERS.|');
    expect(completeAt(text, caret, tables).items).toEqual([
      { label: 'id', kind: 'column', detail: 'users: INT' },
      { label: 'name', kind: 'column', detail: 'users: ?' },
    ]);
    expect(labels('select nope.|')).toEqual([]);
  });

  it('orders candidates by the word before', () => {
    expect(labels('SELECT * FROM |').slice(0, 4)).toEqual(['users', 'orders', 'SELECT', 'FROM']);
    expect(labels('SELECT |').slice(0, 6)).toEqual(['id', 'name', 'total', 'users', 'orders', 'COUNT(']);
    const all = completeAt('', 0, tables).items;
    expect(all).toHaveLength(40);
    expect(all.find((i) => i.kind === 'table')).toEqual({ label: 'users', kind: 'table', detail: '2 columns' });
    expect(completeAt('', 0, tables).items.find((i) => i.label === 'orders')?.detail).toBe('1 column');
  });

  it('ranks by the palette matcher, keeping candidate order for equal scores', () => {
    expect(labels('sel|').slice(0, 1)).toEqual(['SELECT']);
    // "o" scores the same at the start of "orders", "ORDER BY", "OFFSET", "ON", "OR"...: candidate order holds
    expect(labels('select o|').slice(0, 4)).toEqual(['orders', 'ORDER BY', 'OFFSET', 'ON']);
    expect(labels('select zzz|')).toEqual([]);
  });

  it('replaces the whole word and offers nothing inside strings or comments', () => {
    const { text, caret } = caretOf('sel| * from t');
    expect(completeAt(text, caret, tables)).toMatchObject({ range: { start: 0, end: 3 }, prefix: 'sel' });
    const inside = ["select 'abc|", 'select -- |', 'select /* x |', "select 'a' -- c\n'b|"];
    for (const m of inside) expect(labels(m)).toEqual([]);
    expect(labels("select 'a' -- c\n|").length).toBeGreaterThan(0);
    expect(labels('select /* a */ us|')[0]).toBe('users');
  });
});

describe('find and replace', () => {
  it.each([
    ['aaa', 'a', false, [[0, 1], [1, 2], [2, 3]]],
    ['aaaa', 'aa', false, [[0, 2], [2, 4]]],
    ['select x', 'SELECT', false, [[0, 6]]],
    ['select x', 'SELECT', true, []],
    ['x', '', false, []],
    // U+0130 lower-cases to two characters; folding must not move later matches
    ['İ ab İ AB', 'ab', false, [[2, 4], [7, 9]]],
    ['İstanbul İSTANBUL', 'İstanbul', false, [[0, 8], [9, 17]]],
    ['𐐀x 𐐨X', '𐐨x', false, [[0, 3], [4, 7]]],
  ] as const)('%j finds %j (case %s)', (text, query, cs, expected) => {
    expect(findMatches(text, query, cs).map((m) => [m.start, m.end])).toEqual(expected);
  });

  it('resolves the current match from the caret and reports status', () => {
    const matches = findMatches('a b a b a', 'a', false);
    expect(currentMatch(matches, -1, 3)).toBe(1);
    expect(currentMatch(matches, -1, 99)).toBe(0);
    expect(currentMatch(matches, 7, 0)).toBe(0);
    expect(findStatus('a', matches, 1)).toBe('2 of 3');
    expect(findStatus('', [], -1)).toBe('');
    expect(findStatus('q', [], -1)).toBe('No results');
  });

  it('searches on after the inserted text, never matching it again', () => {
    let text = 'a a';
    let caret = 0;
    const seen: string[] = [];
    for (let step = 0; step < 4; step++) {
      const matches = findMatches(text, 'a', false);
      const i = currentMatch(matches, -1, caret);
      if (i < 0 || matches[i]!.start < caret) break; // wrapped: every original match is done
      const edit = replaceMatch(text, matches[i]!, 'aa');
      text = edit.text;
      caret = edit.start;
      seen.push(text);
    }
    expect(seen).toEqual(['aa a', 'aa aa']);
    expect(replaceAllMatches('a-A-a', findMatches('a-A-a', 'a', false), 'bb')).toBe('bb-bb-bb');
  });
});

describe('toggleLineComments', () => {
  it.each([
    // text, selection, expected text, expected selection
    ['  a\n\n  -- b', [0, 10], '  -- a\n\n  -- -- b', [0, 16]],
    ['-- a\n--b', [0, 8], 'a\nb', [0, 3]],
    ['-- a\n--b', [0, 7], 'a\nb', [0, 2]],
    ['select 1', [3, 3], '-- select 1', [6, 6]],
    ['-- select 1', [1, 1], 'select 1', [0, 0]], // inside the marker: goes to where it was
    ['a\nb\nc', [0, 2], '-- a\nb\nc', [0, 5]], // ends at a line start: that line is left out
    ['  \n\t', [0, 4], '  -- \n\t-- ', [0, 10]], // all blank: every touched line
    ['x\n  --  y', [2, 9], 'x\n   y', [2, 6]], // only one space after the marker goes
  ] as const)('%j', (text, [s, e], expected, [es, ee]) => {
    expect(toggleLineComments(text, s, e)).toEqual({ text: expected, start: es, end: ee });
  });
});

describe('indentAfterEnter and autoCloseBracket', () => {
  it.each([
    ['    VALUES (|', '\n      '],
    ['  a|', '\n  '],
    ['a [ |', '\n  '],
    ['a|', null],
    ['\tx { |y', '\n\t  '],
  ] as const)('Enter in %j', (marked, insert) => {
    const { text, caret } = caretOf(marked);
    expect(indentAfterEnter(text, caret)).toBe(insert);
  });

  it.each([
    // text, sel, typed, result or null
    ['x', [0, 0], '(', null],
    ['a', [1, 1], '(', { text: 'a()', start: 2, end: 2 }],
    ['a ,', [2, 2], '[', { text: 'a [],', start: 3, end: 3 }],
    ['a)', [1, 1], ')', { text: 'a)', start: 2, end: 2 }],
    ['a]', [1, 1], ')', null],
    ['abc', [0, 3], '{', { text: '{abc}', start: 1, end: 4 }],
    ['abc', [0, 3], ')', null],
    ['a', [1, 1], 'x', null],
  ] as const)('%j %j typing %s', (text, [s, e], typed, result) => {
    expect(autoCloseBracket(text, s, e, typed)).toEqual(result);
  });
});

describe('moveLines', () => {
  it.each([
    ['a\nb\nc', [2, 2], 'up', { text: 'b\na\nc', start: 0, end: 0 }],
    ['a\nb\nc', [2, 2], 'down', { text: 'a\nc\nb', start: 4, end: 4 }],
    ['a\nbb\ncc\nd', [3, 6], 'up', { text: 'bb\ncc\na\nd', start: 1, end: 4 }],
    ['a\nb', [0, 0], 'up', null],
    ['a\nb', [2, 3], 'down', null],
    ['a\nb\n', [0, 0], 'down', { text: 'b\na\n', start: 2, end: 2 }],
  ] as const)('%j %j %s', (text, [s, e], dir, result) => {
    expect(moveLines(text, s, e, dir)).toEqual(result);
  });
});

describe('formatSql', () => {
  it.each([
    ['select a,b from t where x=1;select 1', 'SELECT a,b\nFROM t\nWHERE x=1;\n\nSELECT 1'],
    ["select 'a from b'  ,  x from t", "SELECT 'a from b' , x\nFROM t"],
    ['select 1 -- from here\nfrom t', 'SELECT 1 -- from here\nFROM t'],
    ['  \n', '  \n'],
    ['insert into t values (1) returning id', 'INSERT INTO t\nVALUES (1)\nRETURNING id'],
    ['select x from (select 1) union all select 2', 'SELECT x\nFROM (SELECT 1)\nUNION ALL\nSELECT 2'],
    ['update t set a = 1 /* keep   this */ where id = 2;\n\n\n;', 'UPDATE t\nSET a = 1 /* keep   this */\nWHERE id = 2;\n\n;'],
    ['select selected, fromage from t', 'SELECT selected, fromage\nFROM t'],
    ['select "un""closed from', 'SELECT "un""closed from'],
    ['select \u00000\u0000 from t', 'SELECT \u00000\u0000\nFROM t'],
  ])('%j', (text, expected) => {
    expect(formatSql(text)).toBe(expected);
  });
});

describe('word lists', () => {
  it('keep their own sizes and differ on purpose', () => {
    expect(wordLists.highlight.size).toBe(86);
    expect(wordLists.completion).toHaveLength(58);
    expect(wordLists.formatter.size).toBe(79);
    expect(wordLists.highlight.has('BEGIN') && !wordLists.formatter.has('BEGIN')).toBe(true);
    expect(wordLists.formatter.has('NATURAL') && !wordLists.highlight.has('NATURAL')).toBe(true);
  });
});
