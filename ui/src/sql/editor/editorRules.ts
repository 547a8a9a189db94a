// The SQL editor's rules as plain functions of text and offsets, so each can be
// tested as a table and the editor surface only wires keys to them. Offsets are
// UTF-16 string indices throughout.
import type { TableSchema } from '../../platform/commands';
import { fuzzyMatch } from '../../frame/paletteRules';

// Three word lists on purpose: what is coloured, what is offered and what the
// formatter upper-cases are different sets, and each list serves only its own rule.
const HIGHLIGHT_KEYWORDS = new Set(
  ('SELECT FROM WHERE INSERT INTO VALUES UPDATE SET DELETE CREATE TABLE DROP ALTER INDEX ON AND OR NOT NULL IS IN LIKE ' +
    'BETWEEN ORDER BY GROUP HAVING LIMIT OFFSET UNION ALL INTERSECT EXCEPT JOIN LEFT RIGHT INNER OUTER FULL CROSS USING AS ' +
    'RETURNING DISTINCT COUNT SUM AVG MIN MAX COALESCE NULLIF LENGTH UPPER LOWER ABS PRIMARY KEY FOREIGN REFERENCES UNIQUE ' +
    'DEFAULT CASE WHEN THEN ELSE END ASC DESC BEGIN COMMIT ROLLBACK TRANSACTION START INT INTEGER TEXT BOOL BOOLEAN REAL ' +
    'FLOAT IF EXISTS TRUE FALSE AUTOINCREMENT WITH').split(' '),
);

export const COMPLETION_KEYWORDS: readonly string[] = [
  'SELECT', 'FROM', 'WHERE', 'GROUP BY', 'ORDER BY', 'HAVING', 'LIMIT', 'OFFSET', 'UNION', 'UNION ALL', 'INTERSECT',
  'EXCEPT', 'VALUES', 'INSERT INTO', 'UPDATE', 'SET', 'DELETE FROM', 'CREATE TABLE', 'CREATE INDEX', 'DROP TABLE',
  'DROP INDEX', 'ALTER TABLE', 'INNER JOIN', 'LEFT JOIN', 'RIGHT JOIN', 'FULL JOIN', 'CROSS JOIN', 'JOIN', 'ON', 'USING',
  'AS', 'AND', 'OR', 'NOT', 'IN', 'IS NULL', 'IS NOT NULL', 'LIKE', 'BETWEEN', 'EXISTS', 'DISTINCT', 'ASC', 'DESC',
  'RETURNING', 'PRIMARY KEY', 'FOREIGN KEY', 'REFERENCES', 'DEFAULT', 'UNIQUE', 'CHECK', 'CASE', 'WHEN', 'THEN', 'ELSE',
  'END', 'EXPLAIN COST', 'TRUE', 'FALSE',
];
const COMPLETION_FUNCTIONS: readonly string[] = ['COUNT(', 'SUM(', 'AVG(', 'MIN(', 'MAX(', 'COALESCE(', 'NULLIF(', 'LENGTH(', 'UPPER(', 'LOWER(', 'ABS('];
const COMPLETION_TYPES: readonly string[] = ['INT', 'TEXT', 'BOOL'];
const TABLE_POSITION_WORDS = new Set(['FROM', 'JOIN', 'INTO', 'UPDATE', 'TABLE']);

const FORMATTER_KEYWORDS = new Set(
  ('SELECT FROM WHERE GROUP ORDER BY HAVING LIMIT OFFSET UNION ALL INTERSECT EXCEPT VALUES SET INTO AS ON USING JOIN INNER ' +
    'LEFT RIGHT FULL CROSS OUTER NATURAL AND OR NOT IN IS NULL LIKE BETWEEN EXISTS DISTINCT INSERT UPDATE DELETE CREATE DROP ' +
    'ALTER TABLE INDEX VIEW PRIMARY KEY FOREIGN REFERENCES DEFAULT UNIQUE CHECK ASC DESC RETURNING EXPLAIN COST CASE WHEN ' +
    'THEN ELSE END TRUE FALSE COUNT SUM AVG MIN MAX COALESCE NULLIF LENGTH UPPER LOWER ABS INT TEXT BOOL').split(' '),
);
const FORMATTER_CLAUSE_WORDS = 'SELECT|FROM|WHERE|GROUP|ORDER|HAVING|LIMIT|OFFSET|UNION|INTERSECT|EXCEPT|VALUES|SET|RETURNING';

/** Word lists exposed for tests that check the lists stay apart and complete. */
export const wordLists = { highlight: HIGHLIGHT_KEYWORDS, completion: COMPLETION_KEYWORDS, formatter: FORMATTER_KEYWORDS };

// ---- tokens

export type TokenKind = 'plain' | 'comment' | 'string' | 'number' | 'keyword' | 'bracket';

export interface Token {
  text: string;
  kind: TokenKind;
  error?: boolean;
}

// WORD is plain text too, but a word stays its own token so an error mark covers just that word.
const KIND_CODES: readonly TokenKind[] = ['plain', 'comment', 'string', 'number', 'keyword', 'bracket', 'plain'];
const PLAIN = 0;
const COMMENT = 1;
const STRING = 2;
const NUMBER = 3;
const KEYWORD = 4;
const WORD = 6;

/** Token spans in flat arrays: token i covers [starts[i], starts[i+1]) (the last ends at the text's end). */
export interface TokenSpans {
  count: number;
  starts: Int32Array;
  kinds: Uint8Array;
  length: number;
}

function isDigit(c: number): boolean {
  return c >= 48 && c <= 57;
}
function isWordStart(c: number): boolean {
  return (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;
}
function isWordChar(c: number): boolean {
  return isWordStart(c) || isDigit(c);
}

class SpanBuilder {
  starts: Int32Array;
  kinds: Uint8Array;
  count = 0;
  constructor(capacity: number) {
    this.starts = new Int32Array(Math.max(16, capacity));
    this.kinds = new Uint8Array(this.starts.length);
  }
  push(start: number, kind: number) {
    // Adjacent plain pieces form one run.
    if (kind === PLAIN && this.count > 0 && this.kinds[this.count - 1] === PLAIN) return;
    if (this.count === this.starts.length) this.grow(this.count + 1);
    this.starts[this.count] = start;
    this.kinds[this.count] = kind;
    this.count += 1;
  }
  grow(min: number) {
    const size = Math.max(min, this.starts.length * 2);
    const s = new Int32Array(size);
    s.set(this.starts.subarray(0, this.count));
    this.starts = s;
    const k = new Uint8Array(size);
    k.set(this.kinds.subarray(0, this.count));
    this.kinds = k;
  }
  done(length: number): TokenSpans {
    return { count: this.count, starts: this.starts, kinds: this.kinds, length };
  }
}

/**
 * Scans from `from` (where the scanner has no pending state) to the end, or until
 * `resync(i)` says the rest is already known; returns where it stopped.
 */
function scanFrom(text: string, from: number, out: SpanBuilder, resync?: (i: number) => boolean): number {
  const n = text.length;
  let i = from;
  while (i < n) {
    if (resync && resync(i)) return i;
    const c = text.charCodeAt(i);
    const next = i + 1 < n ? text.charCodeAt(i + 1) : -1;
    if (c === 45 && next === 45) {
      out.push(i, COMMENT);
      const nl = text.indexOf('\n', i + 2);
      i = nl < 0 ? n : nl;
    } else if (c === 47 && next === 42) {
      out.push(i, COMMENT);
      const close = text.indexOf('*/', i + 2);
      i = close < 0 ? n : close + 2;
    } else if (c === 39 || c === 34) {
      out.push(i, STRING);
      const quote = text[i]!;
      let j = i + 1;
      for (;;) {
        const q = text.indexOf(quote, j);
        if (q < 0) {
          j = n;
          break;
        }
        if (text.charCodeAt(q + 1) === c) {
          j = q + 2;
          continue;
        }
        j = q + 1;
        break;
      }
      i = j;
    } else if (isDigit(c)) {
      out.push(i, NUMBER);
      i += 1;
      while (i < n) {
        const d = text.charCodeAt(i);
        if (!isDigit(d) && d !== 46) break;
        i += 1;
      }
    } else if (isWordStart(c)) {
      const start = i;
      i += 1;
      while (i < n && isWordChar(text.charCodeAt(i))) i += 1;
      out.push(start, HIGHLIGHT_KEYWORDS.has(text.slice(start, i).toUpperCase()) ? KEYWORD : WORD);
    } else {
      out.push(i, PLAIN);
      i += 1;
    }
  }
  return n;
}

/** One linear pass over flat arrays, no per-token objects. */
export function scanTokens(text: string): TokenSpans {
  const out = new SpanBuilder(text.length >> 2);
  scanFrom(text, 0, out);
  return out.done(text.length);
}

/**
 * The spans of a text after an edit, from the spans before it: everything before
 * the edit is kept, the scan restarts a token ahead of it and stops as soon as it
 * meets a token start that the old spans already had (shifted), so typing in a long
 * draft costs the size of the edit and its token, not the length of the text.
 * [fromA, toA) is the replaced range in the old text, toB its end in the new one.
 *
 * `old` is used up: its arrays are reused for the answer where they have room, as
 * a fresh pair per keystroke on a long draft is garbage the collector pauses for.
 */
export function rescanTokens(old: TokenSpans, text: string, fromA: number, toA: number, toB: number): TokenSpans {
  const delta = text.length - old.length;
  if (toB - toA !== delta) return scanTokens(text);
  let t = old.count > 0 ? spanAt(old, Math.max(0, fromA - 1)) : 0;
  if (t > 0) t -= 1;
  const restart = t < old.count ? old.starts[t]! : 0;
  // The rescanned stretch goes into a small builder seeded with the token before
  // it, so a plain run there still merges as a full scan would merge it.
  const mid = new SpanBuilder(32);
  if (t > 0) mid.push(old.starts[t - 1]!, old.kinds[t - 1]!);
  const seeded = mid.count;
  let j = t;
  let joinAt = -1;
  scanFrom(text, restart, mid, (i) => {
    if (i < toB) return false;
    const target = i - delta;
    while (j < old.count && old.starts[j]! < target) j += 1;
    if (j >= old.count || old.starts[j] !== target) return false;
    // A plain run right after a plain token would have merged with it in a full scan.
    if (old.kinds[j] === PLAIN && mid.count > 0 && mid.kinds[mid.count - 1] === PLAIN) return false;
    joinAt = j;
    return true;
  });
  const fresh = mid.count - seeded;
  const rest = joinAt < 0 ? 0 : old.count - joinAt;
  const count = t + fresh + rest;
  let starts = old.starts;
  let kinds = old.kinds;
  if (count > starts.length) {
    const size = Math.max(count, starts.length * 2);
    starts = new Int32Array(size);
    kinds = new Uint8Array(size);
    starts.set(old.starts.subarray(0, t));
    kinds.set(old.kinds.subarray(0, t));
    if (rest > 0) {
      starts.set(old.starts.subarray(joinAt, old.count), t + fresh);
      kinds.set(old.kinds.subarray(joinAt, old.count), t + fresh);
    }
  } else if (rest > 0 && joinAt !== t + fresh) {
    starts.copyWithin(t + fresh, joinAt, old.count);
    kinds.copyWithin(t + fresh, joinAt, old.count);
  }
  if (delta !== 0) for (let k = t + fresh; k < count; k++) starts[k] = starts[k]! + delta;
  starts.set(mid.starts.subarray(seeded, mid.count), t);
  kinds.set(mid.kinds.subarray(seeded, mid.count), t);
  return { count, starts, kinds, length: text.length };
}

export function spanEnd(spans: TokenSpans, i: number): number {
  return i + 1 < spans.count ? spans.starts[i + 1]! : spans.length;
}

export function spanKind(spans: TokenSpans, i: number): TokenKind {
  return KIND_CODES[spans.kinds[i]!]!;
}

/** Index of the token whose span contains offset (the last one starting at or before it). */
export function spanAt(spans: TokenSpans, offset: number): number {
  let lo = 0;
  let hi = spans.count - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (spans.starts[mid]! <= offset) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** The span to mark for a reported error offset, or -1. */
export function errorSpan(spans: TokenSpans, offset: number | null | undefined): number {
  if (offset == null || offset < 0 || spans.length === 0 || spans.count === 0) return -1;
  if (offset >= spans.length) return spans.count - 1;
  return spanAt(spans, offset);
}

export type BracketPair = [number, number];

/**
 * The token list as drawn: the pair's two characters become their own "bracket"
 * tokens and the token holding the error offset carries the mark.
 */
export function highlightTokens(text: string, options: { pair?: BracketPair | null; errorOffset?: number | null } = {}): Token[] {
  const spans = scanTokens(text);
  const marked = errorSpan(spans, options.errorOffset);
  const cuts = options.pair ? [...options.pair].sort((a, b) => a - b) : [];
  const out: Token[] = [];
  for (let i = 0; i < spans.count; i++) {
    const start = spans.starts[i]!;
    const end = spanEnd(spans, i);
    const kind = spanKind(spans, i);
    const error = i === marked ? { error: true } : {};
    let at = start;
    for (const cut of cuts) {
      if (cut < start || cut >= end) continue;
      if (cut > at) out.push({ text: text.slice(at, cut), kind, ...error });
      out.push({ text: text[cut]!, kind: 'bracket', ...error });
      at = cut + 1;
    }
    if (end > at) out.push({ text: text.slice(at, end), kind, ...error });
  }
  return out;
}

// ---- bracket pairs

const OPENERS = '([{';
const CLOSERS = ')]}';

/** Whether offset holds a bracket that counts: inside strings and comments nothing does. */
function codeBracket(text: string, spans: TokenSpans, offset: number): string | null {
  if (offset < 0 || offset >= text.length) return null;
  const ch = text[offset]!;
  if (!OPENERS.includes(ch) && !CLOSERS.includes(ch)) return null;
  const k = spans.kinds[spanAt(spans, offset)]!;
  return k === COMMENT || k === STRING ? null : ch;
}

function searchPartner(text: string, spans: TokenSpans, from: number, ch: string): number | null {
  const forward = OPENERS.includes(ch);
  const partner = forward ? CLOSERS[OPENERS.indexOf(ch)]! : OPENERS[CLOSERS.indexOf(ch)]!;
  let depth = 0;
  const step = forward ? 1 : -1;
  // Walk token by token so strings and comments are skipped whole.
  let t = spanAt(spans, from);
  let i = from;
  while (t >= 0 && t < spans.count) {
    const k = spans.kinds[t]!;
    const start = spans.starts[t]!;
    const end = spanEnd(spans, t);
    if (k !== COMMENT && k !== STRING) {
      for (; forward ? i < end : i >= start; i += step) {
        const c = text[i];
        if (c === ch) depth += 1;
        else if (c === partner) {
          depth -= 1;
          if (depth === 0) return i;
        }
      }
    }
    t += step;
    if (t >= 0 && t < spans.count) i = forward ? spans.starts[t]! : spanEnd(spans, t) - 1;
  }
  return null;
}

export function matchBracketIn(text: string, spans: TokenSpans, caret: number): BracketPair | null {
  const before = codeBracket(text, spans, caret - 1);
  const at = codeBracket(text, spans, caret);
  const rules: [string | null, number, boolean][] = [
    [before, caret - 1, false],
    [at, caret, true],
    [before, caret - 1, true],
    [at, caret, false],
  ];
  for (const [ch, offset, opener] of rules) {
    if (ch === null || OPENERS.includes(ch) !== opener) continue;
    const partner = searchPartner(text, spans, offset, ch);
    return partner === null ? null : [Math.min(offset, partner), Math.max(offset, partner)];
  }
  return null;
}

export function matchBracket(text: string, caret: number): BracketPair | null {
  return matchBracketIn(text, scanTokens(text), caret);
}

// ---- completion

export type CompletionKind = 'keyword' | 'function' | 'type' | 'table' | 'column';

export interface CompletionItem {
  label: string;
  kind: CompletionKind;
  detail?: string;
}

export interface Completion {
  range: { start: number; end: number };
  prefix: string;
  items: CompletionItem[];
}

export const COMPLETION_CAP = 40;

function insideStringOrComment(text: string, at: number): boolean {
  let i = 0;
  while (i < at) {
    const c = text[i];
    if (c === '-' && text[i + 1] === '-') {
      const nl = text.indexOf('\n', i + 2);
      if (nl < 0 || nl >= at) return true;
      i = nl + 1;
    } else if (c === '/' && text[i + 1] === '*') {
      const close = text.indexOf('*/', i + 2);
      if (close < 0 || close + 2 > at) return true;
      i = close + 2;
    } else if (c === "'" || c === '"') {
      const q = text.indexOf(c, i + 1);
      if (q < 0 || q >= at) return true;
      i = q + 1;
    } else i += 1;
  }
  return false;
}

function columnDetail(table: string, type: string): string {
  return `${table}: ${type === '' ? '?' : type}`;
}

export function completeAt(text: string, caret: number, tables: readonly TableSchema[]): Completion {
  let start = caret;
  while (start > 0 && isWordChar(text.charCodeAt(start - 1))) start -= 1;
  let end = caret;
  while (end < text.length && isWordChar(text.charCodeAt(end))) end += 1;
  const range = { start, end };
  const prefix = text.slice(start, caret);
  if (insideStringOrComment(text, start)) return { range, prefix, items: [] };

  let candidates: CompletionItem[];
  if (start > 0 && text[start - 1] === '.') {
    let q = start - 1;
    while (q > 0 && isWordChar(text.charCodeAt(q - 1))) q -= 1;
    const name = text.slice(q, start - 1).toLowerCase();
    const table = tables.find((t) => t.table.toLowerCase() === name);
    candidates = table ? table.columns.map((c) => ({ label: c.name, kind: 'column', detail: columnDetail(table.table, c.type) })) : [];
  } else {
    const columns: CompletionItem[] = tables.flatMap((t) => t.columns.map((c) => ({ label: c.name, kind: 'column' as const, detail: columnDetail(t.table, c.type) })));
    const tableItems: CompletionItem[] = tables.map((t) => ({
      label: t.table,
      kind: 'table',
      detail: `${t.columns.length} column${t.columns.length === 1 ? '' : 's'}`,
    }));
    const functions: CompletionItem[] = COMPLETION_FUNCTIONS.map((label) => ({ label, kind: 'function' }));
    const keywords: CompletionItem[] = COMPLETION_KEYWORDS.map((label) => ({ label, kind: 'keyword' }));
    const types: CompletionItem[] = COMPLETION_TYPES.map((label) => ({ label, kind: 'type' }));
    let p = start;
    while (p > 0 && /\s/.test(text[p - 1]!)) p -= 1;
    let w = p;
    while (w > 0 && isWordChar(text.charCodeAt(w - 1))) w -= 1;
    const previous = text.slice(w, p).toUpperCase();
    candidates = TABLE_POSITION_WORDS.has(previous)
      ? [...tableItems, ...keywords, ...columns, ...functions, ...types]
      : [...columns, ...tableItems, ...functions, ...keywords, ...types];
  }
  return { range, prefix, items: rankItems(prefix, candidates).slice(0, COMPLETION_CAP) };
}

function rankItems(prefix: string, candidates: CompletionItem[]): CompletionItem[] {
  if (prefix.trim() === '') return candidates;
  const scored: { item: CompletionItem; score: number }[] = [];
  for (const item of candidates) {
    const m = fuzzyMatch(prefix, item.label);
    if (m) scored.push({ item, score: m.score });
  }
  // Array sort is stable, so equal scores keep the candidate order.
  return scored.sort((a, b) => b.score - a.score).map((s) => s.item);
}

// ---- find and replace

export interface TextMatch {
  start: number;
  end: number;
}

/**
 * Lower-cases without changing length, so offsets found in the folded text are
 * offsets in the original. A character whose lower case is longer (U+0130) is
 * kept as it is.
 */
export function foldCase(text: string): string {
  const lower = text.toLowerCase();
  if (lower.length === text.length) return lower;
  let out = '';
  for (const ch of text) {
    const l = ch.toLowerCase();
    out += l.length === ch.length ? l : ch;
  }
  return out;
}

export function findMatches(text: string, query: string, caseSensitive: boolean): TextMatch[] {
  if (query === '') return [];
  const hay = caseSensitive ? text : foldCase(text);
  const needle = caseSensitive ? query : foldCase(query);
  const out: TextMatch[] = [];
  let i = hay.indexOf(needle);
  while (i >= 0) {
    out.push({ start: i, end: i + needle.length });
    i = hay.indexOf(needle, i + needle.length);
  }
  return out;
}

/** The current match: the kept index when valid, else the first match at or after the caret. */
export function currentMatch(matches: readonly TextMatch[], index: number, caret: number): number {
  if (matches.length === 0) return -1;
  if (index >= 0 && index < matches.length) return index;
  const after = matches.findIndex((m) => m.start >= caret);
  return after < 0 ? 0 : after;
}

export function findStatus(query: string, matches: readonly TextMatch[], index: number): string {
  if (query === '') return '';
  if (matches.length === 0) return 'No results';
  return `${index + 1} of ${matches.length}`;
}

export interface TextEdit {
  text: string;
  start: number;
  end: number;
}

/** Replaces one match; the caret lands after the inserted text, where the next search starts. */
export function replaceMatch(text: string, match: TextMatch, replacement: string): TextEdit {
  const caret = match.start + replacement.length;
  return { text: text.slice(0, match.start) + replacement + text.slice(match.end), start: caret, end: caret };
}

export function replaceAllMatches(text: string, matches: readonly TextMatch[], replacement: string): string {
  let out = '';
  let at = 0;
  for (const m of matches) {
    out += text.slice(at, m.start) + replacement;
    at = m.end;
  }
  return out + text.slice(at);
}

// ---- line commands

interface Line {
  start: number;
  end: number; // before the line feed
}

function lineAt(text: string, offset: number): Line {
  const start = text.lastIndexOf('\n', offset - 1) + 1;
  const nl = text.indexOf('\n', offset);
  return { start, end: nl < 0 ? text.length : nl };
}

function touchedLines(text: string, selStart: number, selEnd: number): Line[] {
  const first = lineAt(text, selStart);
  let last = lineAt(text, selEnd);
  if (last.start !== first.start && selEnd === last.start && selEnd > selStart) last = lineAt(text, selEnd - 1);
  const lines: Line[] = [];
  let l = first;
  for (;;) {
    lines.push(l);
    if (l.start >= last.start) break;
    l = lineAt(text, l.end + 1);
  }
  return lines;
}

function leadingWhite(text: string, from: number, to: number): number {
  let i = from;
  while (i < to && (text[i] === ' ' || text[i] === '\t')) i += 1;
  return i;
}

export function toggleLineComments(text: string, selStart: number, selEnd: number): TextEdit {
  const lines = touchedLines(text, selStart, selEnd);
  const nonBlank = lines.filter((l) => leadingWhite(text, l.start, l.end) < l.end);
  const uncomment = nonBlank.length > 0 && nonBlank.every((l) => text.startsWith('--', leadingWhite(text, l.start, l.end)));
  const edits: { at: number; remove: number; insert: string }[] = [];
  if (uncomment) {
    for (const l of nonBlank) {
      const at = leadingWhite(text, l.start, l.end);
      edits.push({ at, remove: text[at + 2] === ' ' ? 3 : 2, insert: '' });
    }
  } else {
    for (const l of nonBlank.length > 0 ? nonBlank : lines) edits.push({ at: leadingWhite(text, l.start, l.end), remove: 0, insert: '-- ' });
  }
  // An end moves by the edits before it; one inside a removed marker goes to where the marker was.
  // A caret (or the selection's end) sitting exactly where a marker is inserted stays after it.
  const mapOffset = (p: number, stickAfter: boolean) => {
    let delta = 0;
    for (const e of edits) {
      if (e.remove > 0 && p > e.at && p < e.at + e.remove) delta += e.at - p;
      else if (e.at + e.remove < p || (e.at + e.remove === p && (e.remove > 0 || stickAfter))) delta += e.insert.length - e.remove;
    }
    return p + delta;
  };
  let out = '';
  let at = 0;
  for (const e of edits) {
    out += text.slice(at, e.at) + e.insert;
    at = e.at + e.remove;
  }
  out += text.slice(at);
  const caret = selStart === selEnd;
  return { text: out, start: mapOffset(selStart, caret), end: mapOffset(selEnd, true) };
}

/** What Enter inserts, or null when that would be a bare line feed (the editor types it normally). */
export function indentAfterEnter(text: string, caret: number): string | null {
  const line = lineAt(text, caret);
  const indent = text.slice(line.start, leadingWhite(text, line.start, line.end));
  const before = text.slice(line.start, caret).trimEnd();
  const last = before[before.length - 1];
  const extra = last === '(' || last === '[' || last === '{' ? '  ' : '';
  const insert = '\n' + indent + extra;
  return insert === '\n' ? null : insert;
}

const CLOSE_FOR: Record<string, string> = { '(': ')', '[': ']', '{': '}' };

export function autoCloseBracket(text: string, selStart: number, selEnd: number, typed: string): TextEdit | null {
  const closer = CLOSE_FOR[typed];
  if (selStart !== selEnd) {
    if (!closer) return null;
    return { text: text.slice(0, selStart) + typed + text.slice(selStart, selEnd) + closer + text.slice(selEnd), start: selStart + 1, end: selEnd + 1 };
  }
  if (closer) {
    const next = text[selStart];
    if (next !== undefined && !/^[\s)\]},;]$/.test(next)) return null;
    return { text: text.slice(0, selStart) + typed + closer + text.slice(selStart), start: selStart + 1, end: selStart + 1 };
  }
  if (CLOSERS.includes(typed) && text[selStart] === typed) return { text, start: selStart + 1, end: selStart + 1 };
  return null;
}

export function moveLines(text: string, selStart: number, selEnd: number, direction: 'up' | 'down'): TextEdit | null {
  const first = lineAt(text, selStart);
  const last = lineAt(text, selEnd);
  const block = text.slice(first.start, last.end);
  if (direction === 'up') {
    if (first.start === 0) return null;
    const prev = lineAt(text, first.start - 1);
    const neighbour = text.slice(prev.start, prev.end);
    const shift = neighbour.length + 1;
    return { text: text.slice(0, prev.start) + block + '\n' + neighbour + text.slice(last.end), start: selStart - shift, end: selEnd - shift };
  }
  if (last.end >= text.length) return null;
  const next = lineAt(text, last.end + 1);
  const neighbour = text.slice(next.start, next.end);
  const shift = neighbour.length + 1;
  return { text: text.slice(0, first.start) + neighbour + '\n' + block + text.slice(next.end), start: selStart + shift, end: selEnd + shift };
}

// ---- formatting

const MASKED = /'(?:[^']|'')*(?:'|$)|"(?:[^"]|"")*(?:"|$)|--[^\n]*|\/\*[\s\S]*?(?:\*\/|$)/g;
const CLAUSE_BREAK = new RegExp(`(?<=\\S)[ \\t]+(?=(?:${FORMATTER_CLAUSE_WORDS})(?![A-Za-z0-9_]))`, 'g');

/** Changes only white space and keyword case; strings and comments come back as they were. */
export function formatSql(text: string): string {
  if (text.trim() === '') return text;
  const regions: string[] = [];
  // The placeholder's marker character is chosen so the text itself can never hold it.
  const mark = text.includes('\u0000') ? pickMarker(text) : '\u0000';
  let s = text.replace(MASKED, (m) => {
    regions.push(m);
    return `${mark}${regions.length - 1}${mark}`;
  });
  s = s.replace(/[A-Za-z_][A-Za-z0-9_]*/g, (w) => {
    const upper = w.toUpperCase();
    return FORMATTER_KEYWORDS.has(upper) ? upper : w;
  });
  s = s.replace(/[ \t]+/g, ' ');
  s = s.replace(/;[ \t]*/g, ';\n\n');
  s = s.replace(CLAUSE_BREAK, '\n');
  s = s.replace(/^[ \t]+|[ \t]+$/gm, '');
  s = s.replace(/\n{3,}/g, '\n\n');
  s = s.replace(/^\n+|\n+$/g, '');
  const back = new RegExp(`${mark}(\\d+)${mark}`, 'g');
  return s.replace(back, (_, n: string) => regions[Number(n)]!);
}

function pickMarker(text: string): string {
  for (let c = 0xe000; c < 0xf8ff; c++) {
    const ch = String.fromCharCode(c);
    if (!text.includes(ch)) return ch;
  }
  return '\u0000';
}
