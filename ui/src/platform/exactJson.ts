// JSON text in and out of the channel without rounding: integers beyond 2^53
// (ids, counters, 64-bit values) arrive as `bigint` and are written back as the
// same digits. Uses the engine's own parser with the reviver's source text
// (WebKitGTK 2.50 and current Chromium have both it and JSON.rawJSON).

type Reviver = (this: unknown, key: string, value: unknown, context?: { source?: string }) => unknown;
type RawJson = (text: string) => unknown;

const rawJSON = (JSON as unknown as { rawJSON?: RawJson }).rawJSON;

// Only a run of 16 or more digits can be an integer a double cannot hold, so
// every other answer takes the plain (faster) parse.
const LONG_DIGITS = /\d{16}/;
const INTEGER = /^-?\d+$/;

const keepBigIntegers: Reviver = (_key, value, context) => {
  if (typeof value === 'number' && !Number.isSafeInteger(value) && context?.source !== undefined && INTEGER.test(context.source)) {
    return BigInt(context.source);
  }
  return value;
};

/** JSON.parse that keeps integers beyond 2^53 exact as `bigint`. */
export function parseExact(text: string): unknown {
  if (!LONG_DIGITS.test(text)) return JSON.parse(text);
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
