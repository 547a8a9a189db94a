import { describe, expect, it } from 'vitest';
import { applyProfile, enginesNote, initialForm, portValue, testDisabled } from './loginRules';
import type { ServerProfile } from '../platform/commands';

describe('login form rules', () => {
  it('turns the port text into what the core receives', () => {
    const cases: [string, number | null][] = [
      ['8428', 8428],
      [' 9000 ', 9000],
      ['80.5', 80.5],
      ['abc', null],
      ['', 0],
    ];
    for (const [text, want] of cases) expect(portValue(text), text).toBe(want);
  });

  it('fills the form from a saved profile and switches mock off', () => {
    const profile: ServerProfile = {
      id: 'p1',
      label: 'db:9000',
      connection: { host: 'db', port: 9000, tls: true },
      tls: { verify: true },
      environment: 'production',
      readOnly: true,
    };
    const form = applyProfile({ ...initialForm(), mock: true, username: 'typed' }, profile);
    expect(form).toMatchObject({ host: 'db', port: '9000', tls: true, readOnly: true, environment: 'production', mock: false });
    expect(form.username).toBe('typed'); // a profile without a last user name keeps the field
    expect(applyProfile(form, { ...profile, lastUsername: 'ann' }).username).toBe('ann');
  });

  it('writes the engines sentence only for a successful test with engines', () => {
    expect(enginesNote({ outcome: 'ok', label: 'Connected', message: '', elapsedMs: 1, engines: ['sql', 'graph'] })).toBe(
      ' Engines on: sql, graph.',
    );
    expect(enginesNote({ outcome: 'ok', label: 'Connected', message: '', elapsedMs: 1, engines: [] })).toBe('');
    expect(enginesNote({ outcome: 'failed', label: 'Failed', message: '', elapsedMs: 1, engines: ['sql'] })).toBe('');
  });

  it('disables the test while connecting, testing or in mock mode', () => {
    const f = initialForm();
    expect(testDisabled(f, false, false)).toBe(false);
    expect(testDisabled(f, true, false)).toBe(true);
    expect(testDisabled(f, false, true)).toBe(true);
    expect(testDisabled({ ...f, mock: true }, false, false)).toBe(true);
  });
});
