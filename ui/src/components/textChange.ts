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
