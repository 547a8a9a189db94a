// JSON text in and out of the channel without rounding: integers beyond 2^53
// (ids, counters, 64-bit values) arrive as `bigint` and are written back as the
// same digits. Uses the engine's own parser with the reviver's source text
// (WebKitGTK 2.50 and current Chromium have both it and JSON.rawJSON).

type Reviver = (this: unknown, key: string, value: unknown, context?: { source?: string }) => unknown;
type RawJson = (text: string) => unknown;

const rawJSON = (JSON as unknown as { rawJSON?: RawJson }).rawJSON;

// Only a run of 16 or more digits can be an integer a double cannot hold, so
// every other answer takes the plain (faster) parse.
const LONG_RUN = 16;
const INTEGER = /^-?\d+$/;

const keepBigIntegers: Reviver = (_key, value, context) => {
  if (typeof value === 'number' && !Number.isSafeInteger(value) && context?.source !== undefined && INTEGER.test(context.source)) {
    return BigInt(context.source);
  }
  return value;
};

const isDigit = (code: number) => code >= 48 && code <= 57;

/**
 * Whether `text` holds 16 or more digits in a row. Any such run covers one of
 * every 16th characters, so only those are looked at, and the run around a
 * digit found there is measured; on a large answer this costs a few percent
 * of the parse where a regular expression costs a fifth of it.
 */
export function hasLongDigitRun(text: string): boolean {
  const n = text.length;
  for (let i = LONG_RUN - 1; i < n; i += LONG_RUN) {
    if (!isDigit(text.charCodeAt(i))) continue;
    let first = i;
    while (first > 0 && isDigit(text.charCodeAt(first - 1))) first--;
    let last = i;
    while (last + 1 < n && isDigit(text.charCodeAt(last + 1))) last++;
    if (last - first + 1 >= LONG_RUN) return true;
    // The character after the run is not a digit, so the next run to reach
    // 16 digits covers last + 16.
    i = last;
  }
  return false;
}

/** JSON.parse that keeps integers beyond 2^53 exact as `bigint`. */
export function parseExact(text: string): unknown {
  if (!hasLongDigitRun(text)) return JSON.parse(text);
  return JSON.parse(text, keepBigIntegers as (this: unknown, key: string, value: unknown) => unknown);
}

function writeBigIntegers(_key: string, value: unknown): unknown {
  if (typeof value !== 'bigint') return value;
  // Without rawJSON (an older browser in --serve) the digits go as a string
  // rather than throwing or rounding.
  return rawJSON ? rawJSON(value.toString()) : value.toString();
}

/** JSON.stringify that writes `bigint` values as their exact digits. */
export function stringifyExact(value: unknown, space?: number | string): string {
  try {
    return JSON.stringify(value, null, space);
  } catch (e) {
    // Only a bigint makes the plain form throw; pay for the replacer then.
    if (!(e instanceof TypeError)) throw e;
    return JSON.stringify(value, writeBigIntegers, space);
  }
}
