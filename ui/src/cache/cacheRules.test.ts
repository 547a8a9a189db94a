import { describe, expect, it } from 'vitest';
import { CLEARING_TEXT, Newest, VALUE_KINDS, comingSoonText, kindCapability, lastOpText, notCarriedCount, rowKeyTarget, sizeText, statusFlags, statusSummary, type Listing } from './cacheRules';

const listing = (over: Partial<Listing> = {}): Listing => ({
  namespace: 'n', pattern: '', limit: '100', keys: [], nextCursor: null, scanTruncated: false, scanned: 0, elapsedMs: 0, ...over,
});

describe('cache page rules', () => {
  it('counts the 26 operations the bridge does not carry', () => {
    expect(notCarriedCount()).toBe(26);
    expect(VALUE_KINDS.map((k) => kindCapability(k).comingSoon === undefined)).toEqual([true, false, false, false, false]);
  });

  it('words the coming-soon reasons in plural for kinds and singular for clearing', () => {
    expect(comingSoonText('Lists', true)).toBe(
      'Lists exist in the Kestova cache engine but are not yet exposed through the Studio API as a route of their own. The operations below this browser reach them through the pipeline route.',
    );
    expect(CLEARING_TEXT).toBe(
      'Clearing a namespace exists in the Kestova cache engine but is not yet exposed through the Studio API as a route of its own. The operations below this browser reach it through the pipeline route.',
    );
  });

  it('writes the status line and its flags', () => {
    expect(statusSummary(null)).toBe('No scan yet');
    const one = listing({ keys: [{ key: 'a', ttl: { state: 'none', text: 'no expiry', title: '' } }], scanned: 1200, elapsedMs: 14 });
    expect(statusSummary(one)).toBe('1 key · 1,200 scanned · 14 ms');
    expect(statusSummary(listing({ scanned: null }))).toBe('0 keys · — scanned · 0 ms');
    expect(statusFlags(listing({ scanTruncated: true, nextCursor: '61' })).map((f) => f.text)).toEqual(['scan capped', 'more to scan']);
    expect(statusFlags(listing())).toEqual([]);
    expect(lastOpText({ label: 'Get', ok: false, ms: 1234 })).toBe('Get · failed · 1,234 ms');
    expect(sizeText(12345)).toBe('12,345 B');
  });

  it('moves between rows with the arrow keys and stops at the ends', () => {
    expect(rowKeyTarget('ArrowDown', 0, 3)).toBe(1);
    expect(rowKeyTarget('ArrowDown', 2, 3)).toBe(2);
    expect(rowKeyTarget('ArrowUp', 0, 3)).toBe(0);
    expect(rowKeyTarget('x', 0, 3)).toBeNull();
    expect(rowKeyTarget('ArrowDown', 0, 0)).toBeNull();
  });

  it('keeps only the newest numbered answer', () => {
    const n = new Newest();
    const first = n.take();
    const second = n.take();
    expect(n.isNewest(first)).toBe(false);
    expect(n.isNewest(second)).toBe(true);
    n.drop();
    expect(n.isNewest(second)).toBe(false);
  });
});
