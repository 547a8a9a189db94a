import { describe, expect, it } from 'vitest';
import { hasLongDigitRun, parseExact, stringifyExact } from './exactJson';

describe('exact JSON on the channel', () => {
  it('keeps integers beyond 2^53 as bigint and everything else as JSON.parse does', () => {
    const cases: Array<[string, unknown]> = [
      ['{"id":18446744073709551615}', { id: 18446744073709551615n }],
      ['[9007199254740993,-9007199254740993,9007199254740991]', [9007199254740993n, -9007199254740993n, 9007199254740991]],
      ['{"a":1.5,"b":1e300,"c":12345678901234567890.5,"d":0}', { a: 1.5, b: 1e300, c: 12345678901234567890.5, d: 0 }],
      // Digits inside a string stay a string.
      ['{"s":"18446744073709551615"}', { s: '18446744073709551615' }],
      ['{"ok":true,"result":{"nested":[{"n":123456789012345678901}]}}', { ok: true, result: { nested: [{ n: 123456789012345678901n }] } }],
    ];
    for (const [text, value] of cases) expect(parseExact(text)).toEqual(value);
    expect(() => parseExact('{"a":')).toThrow(SyntaxError);
  });

  it('writes bigint back as the same digits', () => {
    const text = '{"id":18446744073709551615,"list":[-9007199254740993,1.25,"x"],"n":null}';
    expect(stringifyExact(parseExact(text))).toBe(text);
    expect(stringifyExact({ a: 1 }, 2)).toBe('{\n  "a": 1\n}');
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(() => stringifyExact(cyclic)).toThrow(TypeError);
  });

  it('finds a run of 16 digits wherever it starts, and only such a run', () => {
    const run = '1234567890123456';
    for (let lead = 0; lead <= 40; lead++) {
      for (const trail of ['', ',', 'x9']) {
        const pad = lead ? '1a'.repeat(lead).slice(-lead) : ''; // digits in it, never next to the run
        expect(hasLongDigitRun(pad + run + trail), `lead ${lead} trail "${trail}"`).toBe(true);
        expect(hasLongDigitRun(pad + run.slice(1) + trail), `lead ${lead} trail "${trail}"`).toBe(false);
      }
    }
    // Runs of 15 next to each other, split by one character, are not one run.
    expect(hasLongDigitRun(Array.from({ length: 20 }, () => run.slice(1)).join('.'))).toBe(false);
    expect(hasLongDigitRun(Array.from({ length: 20 }, () => run.slice(1)).join('.') + '.' + run)).toBe(true);
    expect(hasLongDigitRun('')).toBe(false);
  });
});
