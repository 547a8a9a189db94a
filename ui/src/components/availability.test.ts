import { describe, expect, it } from 'vitest';
import {
  agoText, availabilityBadge, availabilityText, disabledReason, evaluateActions, evaluateAvailability, groupActions,
  menuLabel, reportedNumber, type ActionDef, type CapabilityNeed, type Situation,
} from './availability';
import { hasPermission } from './permissions';

const situation = (over: Partial<Situation> = {}): Situation => ({
  isEnabled: (e) => e !== 'document',
  permissions: ['sql_read'],
  readOnly: false,
  ...over,
});

describe('evaluateAvailability', () => {
  it.each<[string, CapabilityNeed, Partial<Situation>, string, string | null, string | null, string]>([
    ['coming soon wins over an engine that is off', { comingSoon: 'Soon.', engine: 'document' }, {},
      'coming-soon', 'Planned, not available in this release. Soon.', 'Coming soon', 'Not available in this release. Soon.'],
    ['elsewhere comes next', { elsewhere: { command: 'kestova backup', reason: 'Use the CLI.' }, engine: 'document' }, {},
      'elsewhere', 'Use the CLI. Run: kestova backup', 'Command line', 'Use the CLI. Run: kestova backup'],
    ['engine off before permission', { engine: 'document', permission: 'document_write' }, {},
      'blocked', 'The document engine is switched off on this server.', 'Engine off', 'The document engine is switched off on this server.'],
    ['an unknown engine kind is named as given', { engine: 'timeseries' }, { isEnabled: () => false },
      'blocked', 'The timeseries engine is switched off on this server.', 'Engine off', 'The timeseries engine is switched off on this server.'],
    ['LLM by its name', { engine: 'llm' }, { isEnabled: () => false },
      'blocked', 'The LLM engine is switched off on this server.', 'Engine off', 'The LLM engine is switched off on this server.'],
    ['missing permission before read-only', { permission: 'sql_write', writes: true }, { readOnly: true },
      'blocked', 'Your role does not hold sql_write.', 'No permission', 'Your role does not hold sql_write.'],
    ['no permissions reported passes, read-only still blocks', { permission: 'sql_write', writes: true }, { permissions: [], readOnly: true },
      'blocked', 'This connection is read-only.', 'Read-only', 'This connection is read-only.'],
    ['admin on a read-only profile is read-only', { permission: 'sql_write', writes: true }, { permissions: ['admin'], readOnly: true },
      'blocked', 'This connection is read-only.', 'Read-only', 'This connection is read-only.'],
    ['reads pass on a read-only connection', { engine: 'sql', permission: 'sql_read' }, { readOnly: true },
      'available', null, null, ''],
  ])('%s', (_, need, over, state, text, badge, reason) => {
    const a = evaluateAvailability(need, situation(over));
    expect([a.state, availabilityText(a), availabilityBadge(a), disabledReason(a)]).toEqual([state, text, badge, reason]);
  });

  it('holds a permission when none are reported, with admin, or with the exact text', () => {
    expect([undefined, [], ['admin'], ['sql_write']].map((p) => hasPermission(p, 'sql_write'))).toEqual([true, true, true, true]);
    expect(hasPermission(['sql_read'], 'sql_write')).toBe(false);
  });
});

describe('evaluateActions', () => {
  const run = () => {};
  const definitions: ActionDef<string>[] = [
    { id: 'drop', label: (t) => `Drop ${t}`, group: 'dangerous', confirm: 'typed', capability: { writes: true }, run },
    { id: 'edit', label: 'Edit', group: 'data', disabled: (t) => (t === 'locked' ? 'Locked.' : null), run },
    { id: 'hidden', label: 'Hidden', group: 'open', applies: () => false, run },
    { id: 'open', label: 'Open', group: 'open', run },
    { id: 'docs', label: 'Docs', group: 'data', capability: { engine: 'document' }, disabled: () => 'never asked', run },
  ];

  it('drops what does not apply, sorts by group and resolves labels and reasons', () => {
    const out = evaluateActions(definitions, 'locked', situation({ readOnly: true }));
    expect(out.map((a) => [a.id, a.label, a.enabled, a.reason, menuLabel(a)])).toEqual([
      ['open', 'Open', true, null, 'Open'],
      ['edit', 'Edit', false, 'Locked.', 'Edit'],
      ['docs', 'Docs', false, 'The document engine is switched off on this server.', 'Docs'],
      ['drop', 'Drop locked', false, 'This connection is read-only.', 'Drop locked…'],
    ]);
    expect(groupActions(out).map((g) => [g.group, g.actions.length])).toEqual([['open', 1], ['data', 2], ['dangerous', 1]]);
  });
});

describe('reported values', () => {
  it.each([
    [1234567.9, '1,234,567'],
    [-1234.5, '-1,234'],
    [-0.4, '0'],
    [999, '999'],
  ])('%s displays as %s', (n, text) => {
    expect(reportedNumber(n)).toEqual({ reported: true, text });
  });

  it('reports non-finite numbers as not reported with the note', () => {
    expect(reportedNumber(NaN, 'Not counted yet')).toEqual({ reported: false, note: 'Not counted yet' });
    expect(reportedNumber(Infinity)).toEqual({ reported: false });
  });

  it.each([
    [59_400, '59s ago'],
    [59_600, '1m ago'],
    [-5_000, '0s ago'],
    [3_599_000, '59m ago'],
    [3_600_000, '1h ago'],
    [86_400_000 * 3 + 5, '3d ago'],
  ])('%s ms ago reads %s', (diff, text) => {
    expect(agoText(1_000_000_000_000 - diff, 1_000_000_000_000)).toBe(text);
  });
});
