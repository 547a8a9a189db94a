// What the cache page shows besides the core's answers: the engine's value
// kinds and their operations, the status line, and which answer is current.
import type { ActionGroup, CapabilityNeed } from '../components/availability';
import { formatNumber } from '../components/formats';
import type { CacheKeyRow } from '../platform/commands';

export type KindId = 'string' | 'list' | 'set' | 'hash' | 'stream';

export interface KindOp {
  op: string;
  label: string;
  group: ActionGroup;
  writes: boolean;
  route: string | null;
}

export interface ValueKind {
  id: KindId;
  label: string;
  singular: string;
  summary: string;
  ops: KindOp[];
}

const op = (o: string, label: string, group: ActionGroup, writes: boolean, route: string | null = null): KindOp => ({ op: o, label, group, writes, route });

export const VALUE_KINDS: readonly ValueKind[] = [
  {
    id: 'string',
    label: 'Strings',
    singular: 'String',
    summary: 'A key holding one UTF-8 value, with an optional expiry. The only kind the Studio API reaches.',
    ops: [
      op('Get', 'Get value', 'open', false, '/cache/get'),
      op('Exists', 'Check existence', 'open', false, '/cache/exists'),
      op('Ttl', 'Read TTL', 'open', false, '/cache/ttl'),
      op('Set', 'Set value', 'data', true, '/cache/set'),
      op('SetNx', 'Set if absent', 'data', true, '/cache/setnx'),
      op('Incr', 'Increment', 'data', true, '/cache/incr'),
      op('Expire', 'Set expiry', 'data', true, '/cache/expire'),
      op('Persist', 'Remove expiry', 'data', true, '/cache/persist'),
      op('Delete', 'Delete key', 'dangerous', true, '/cache/delete'),
    ],
  },
  {
    id: 'list',
    label: 'Lists',
    singular: 'List',
    summary: 'An ordered sequence of values, pushed and popped at either end.',
    ops: [
      op('LPush', 'Push to the head (LPUSH)', 'data', true),
      op('RPush', 'Push to the tail (RPUSH)', 'data', true),
      op('LPop', 'Pop from the head (LPOP)', 'data', true),
      op('RPop', 'Pop from the tail (RPOP)', 'data', true),
      op('LRange', 'Read a range (LRANGE)', 'open', false),
      op('LLen', 'Count entries (LLEN)', 'open', false),
      op('LIndex', 'Read by index (LINDEX)', 'open', false),
    ],
  },
  {
    id: 'set',
    label: 'Sets',
    singular: 'Set',
    summary: 'An unordered collection of distinct members.',
    ops: [
      op('SAdd', 'Add a member (SADD)', 'data', true),
      op('SRem', 'Remove a member (SREM)', 'data', true),
      op('SIsMember', 'Test membership (SISMEMBER)', 'open', false),
      op('SCard', 'Count members (SCARD)', 'open', false),
      op('SMembers', 'List members (SMEMBERS)', 'open', false),
    ],
  },
  {
    id: 'hash',
    label: 'Hashes',
    singular: 'Hash',
    summary: 'A key holding named fields, each with its own value.',
    ops: [
      op('HSet', 'Set a field (HSET)', 'data', true),
      op('HGet', 'Read a field (HGET)', 'open', false),
      op('HDel', 'Delete a field (HDEL)', 'data', true),
      op('HGetAll', 'Read every field (HGETALL)', 'open', false),
      op('HExists', 'Test a field (HEXISTS)', 'open', false),
      op('HLen', 'Count fields (HLEN)', 'open', false),
    ],
  },
  {
    id: 'stream',
    label: 'Streams',
    singular: 'Stream',
    summary: 'An append-only log of entries, read by range or by offset, with consumer groups.',
    ops: [
      op('XAdd', 'Append an entry (XADD)', 'data', true),
      op('XLen', 'Count entries (XLEN)', 'open', false),
      op('XRange', 'Read a range (XRANGE)', 'open', false),
      op('XRead', 'Read from an offset (XREAD)', 'open', false),
      op('XDel', 'Delete an entry (XDEL)', 'data', true),
      op('XTrim', 'Trim the stream (XTRIM)', 'data', true),
      op('XGroup', 'Manage consumer groups (XGROUP)', 'data', true),
    ],
  },
];

export const NAMESPACE_OPS: readonly KindOp[] = [
  op('Keys', 'Refresh keys', 'utility', false, '/cache/keys'),
  op('Export', 'Export namespace', 'io', false, '/cache/export'),
  op('Import', 'Import entries', 'io', true, '/cache/import'),
  op('ClearNamespace', 'Flush namespace', 'dangerous', true),
];

/** Why an operation without a route cannot run yet. */
export function comingSoonText(name: string, plural: boolean): string {
  const [is, it] = plural ? ['are', 'them'] : ['is', 'it'];
  const exists = plural ? 'exist' : 'exists';
  const its = plural ? 'their' : 'its';
  return `${name} ${exists} in the Kestova cache engine but ${is} not yet exposed through the Studio API as a route of ${its} own. The operations below this browser reach ${it} through the pipeline route.`;
}

export const CLEARING_TEXT = comingSoonText('Clearing a namespace', false);

export function hasRoute(kind: ValueKind): boolean {
  return kind.ops.some((o) => o.route !== null);
}

/** The capability of an operation: with a route, the engine and its permission; else coming soon. */
export function opCapability(o: KindOp, kindText: string): CapabilityNeed {
  if (o.route === null) return { comingSoon: kindText };
  return { engine: 'cache', permission: o.writes ? 'cache_write' : 'cache_read', writes: o.writes };
}

export function kindCapability(kind: ValueKind): CapabilityNeed {
  return hasRoute(kind) ? { engine: 'cache', permission: 'cache_read' } : { comingSoon: comingSoonText(kind.label, true) };
}

/** Operations the bridge does not carry: those of kinds without routes, and namespace operations without one. */
export function notCarriedCount(): number {
  let n = 0;
  for (const k of VALUE_KINDS) if (!hasRoute(k)) n += k.ops.length;
  return n + NAMESPACE_OPS.filter((o) => o.route === null).length;
}

// ---- the listing and the status line

/** The keys shown with the scan they came from: "Load more" continues this scan, never the fields' current text. */
export interface Listing {
  namespace: string;
  pattern: string;
  limit: string;
  keys: CacheKeyRow[];
  nextCursor: string | null;
  scanTruncated: boolean;
  scanned: number | null;
  elapsedMs: number;
}

export interface LastOp {
  label: string;
  ok: boolean;
  ms: number;
}

export function shownNamespace(ns: string): string {
  return ns === '' ? 'default' : ns;
}

export interface StatusFlag {
  text: string;
  title: string;
}

export function statusSummary(listing: Listing | null): string {
  if (!listing) return 'No scan yet';
  const n = listing.keys.length;
  return [`${formatNumber(n)} ${n === 1 ? 'key' : 'keys'}`, `${formatNumber(listing.scanned)} scanned`, `${formatNumber(listing.elapsedMs)} ms`].join(' · ');
}

export function statusFlags(listing: Listing | null): StatusFlag[] {
  const flags: StatusFlag[] = [];
  if (listing?.scanTruncated) {
    flags.push({ text: 'scan capped', title: 'The server stopped scanning before it covered the namespace. Narrow the pattern to reach the rest.' });
  }
  if (listing?.nextCursor) flags.push({ text: 'more to scan', title: 'A cursor came back — Load more continues it' });
  return flags;
}

export function lastOpText(op: LastOp): string {
  return `${op.label} · ${op.ok ? 'ok' : 'failed'} · ${formatNumber(op.ms)} ms`;
}

export function sizeText(bytes: number | undefined): string {
  return typeof bytes === 'number' ? `${formatNumber(bytes)} B` : '—';
}

/** The row a Down or Up key moves to, or null for other keys. */
export function rowKeyTarget(key: string, at: number, n: number): number | null {
  if (n === 0) return null;
  if (key === 'ArrowDown') return Math.min(n - 1, at + 1);
  if (key === 'ArrowUp') return Math.max(0, at - 1);
  if (key === 'Home') return 0;
  if (key === 'End') return n - 1;
  return null;
}

/**
 * Numbers requests of one kind so only the newest answer is used: an answer
 * for a namespace or key the user has since left never shows.
 */
export class Newest {
  private n = 0;
  take(): number {
    return ++this.n;
  }
  isNewest(ticket: number): boolean {
    return ticket === this.n;
  }
  /** Makes every answer in flight stale. */
  drop(): void {
    this.n++;
  }
}
