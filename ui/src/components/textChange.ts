// The one stretch in which two versions of a text differ: what a draft write
// sends to the core, and how the editor takes a text changed outside it.
import type { TextChange } from '../platform/commands';

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/** The one stretch in which `before` and `after` differ, never splitting a
 *  surrogate pair (the core keeps UTF-8, where half a pair does not exist). */
export function textChange(before: string, after: string): TextChange {
  const max = Math.min(before.length, after.length);
  let head = 0;
  while (head < max && before.charCodeAt(head) === after.charCodeAt(head)) head++;
  if (head > 0 && isHigh(before.charCodeAt(head - 1))) head--;
  let tail = 0;
  while (tail < max - head && before.charCodeAt(before.length - 1 - tail) === after.charCodeAt(after.length - 1 - tail)) tail++;
  if (tail > 0 && isLow(before.charCodeAt(before.length - tail))) tail--;
  return { from: head, to: before.length - tail, insert: after.slice(head, after.length - tail) };
}

/**
 * The changes that turn a stored text into the next one when what is stored is
 * a cut of a longer text (a draft kept to its first characters): `before` and
 * `after` are the whole texts, `storedBefore` and `storedAfter` their cuts.
 * A key typed in the middle of a draft over the cut shifts everything after it
 * by one character; as one stretch that is half the draft sent per key, here it
 * is the key and the character that falls off the end. Offsets are those of
 * `storedBefore`, in order. Null when the stored texts are not cuts of the
 * whole ones (the caller then sends one stretch).
 */
export function cutTextChanges(before: string, after: string, storedBefore: string, storedAfter: string): TextChange[] | null {
  const s = storedBefore.length;
  const target = storedAfter.length;
  if (!before.startsWith(storedBefore) || !after.startsWith(storedAfter)) return null;
  const c = textChange(before, after);
  // An edit past the stored part: what is stored changes only if more of the text now fits.
  if (c.from >= s) return target === s ? [] : target > s ? [{ from: s, to: s, insert: storedAfter.slice(s) }] : [{ from: target, to: s, insert: '' }];
  const to = Math.min(c.to, s);
  // Where the stored text stands after the first change: a prefix of `after` this long.
  const headEnd = c.from + c.insert.length;
  const reached = headEnd + (s - to);
  // The cut falls inside what was put in (a long paste): the stored text ends there.
  if (target < headEnd) return [target < c.from ? { from: target, to: s, insert: '' } : { from: c.from, to: s, insert: storedAfter.slice(c.from) }];
  const changes: TextChange[] = [{ from: c.from, to, insert: c.insert }];
  if (target < reached) changes.push({ from: to + (target - headEnd), to: s, insert: '' });
  else if (target > reached) changes.push({ from: s, to: s, insert: storedAfter.slice(reached) });
  return changes;
}
