import { describe, expect, it } from 'vitest';
import { addressField, applyProfile, enginesNote, firstEmptyField, initialForm, isLocalHost, newRequestId, portValue, testDisabled, transportKind } from './loginRules';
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

describe('transport note', () => {
  it.each([
    ['localhost', true], [' LocalHost ', true], ['127.0.0.1', true], ['127.8.9.10', true], ['::1', true], ['[::1]', true],
    ['app.localhost', true], ['APP.LOCALHOST', true], ['\u00a0localhost\u2003', true], ['', true],
    ['localhost.com', false], ['10.0.0.1', false], ['128.0.0.1', false], ['mylocalhost', false], ['0.0.0.0', false],
    ['::2', false], ['db.example.org', false],
  ])('%j is local: %s', (host, local) => {
    expect(isLocalHost(host)).toBe(local);
    expect(transportKind(host, false)).toBe(local ? 'plaintext-local' : 'plaintext-remote');
    expect(transportKind(host, true)).toBe('tls');
  });
});

describe('where the focus starts and which field an address refusal marks', () => {
  it.each([
    ['every field filled: the password', {}, 'password'],
    ['blank host first', { host: '  ' }, 'host'],
    ['blank port before the user name', { port: '', username: '' }, 'port'],
    ['mock needs no address', { mock: true, host: '' }, 'password'],
    ['mock with no user name', { mock: true, username: '' }, 'username'],
  ] as const)('%s', (_name, change, expected) => {
    expect(firstEmptyField({ ...initialForm(), ...change })).toBe(expected);
  });

  it.each([
    ['address.host', 'host'],
    ['address.port', 'port'],
    ['auth.required', null],
    [undefined, null],
  ] as const)('%s → %s', (code, field) => {
    expect(addressField(code)).toBe(field);
  });

  it('gives every request its own id', () => {
    expect(newRequestId('test')).not.toBe(newRequestId('test'));
  });
});
