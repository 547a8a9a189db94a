// Rules of the login form that run while drawing (no React, no channel).
import type { LoginOutcome, ServerProfile } from '../platform/commands';

export interface LoginForm {
  profileId: string;
  host: string;
  port: string;
  environment: string;
  username: string;
  password: string;
  keep: boolean;
  tls: boolean;
  readOnly: boolean;
  mock: boolean;
}

export function initialForm(): LoginForm {
  return {
    profileId: '',
    host: '127.0.0.1',
    port: '8428',
    // What the initial host "127.0.0.1" infers to.
    environment: 'local',
    username: 'admin',
    password: '',
    keep: false,
    tls: false,
    readOnly: false,
    mock: false,
  };
}

/** The port text as a number, the way the form hands it on: anything that is
 *  not a number reaches the core as null and fails there with its message. */
export function portValue(text: string): number | null {
  const n = Number(text.trim());
  return Number.isFinite(n) ? n : null;
}

/** Choosing a saved profile fills the address fields from it (the core has
 *  already put the profile's environment in its list). */
export function applyProfile(form: LoginForm, profile: ServerProfile): LoginForm {
  return {
    ...form,
    profileId: profile.id,
    host: profile.connection.host,
    port: String(profile.connection.port),
    environment: profile.environment,
    readOnly: profile.readOnly === true,
    tls: profile.connection.tls === true,
    username: profile.lastUsername ?? form.username,
    mock: false,
  };
}

export type TransportKind = 'tls' | 'plaintext-remote' | 'plaintext-local';

/** Whether the host names this machine: localhost and its subdomains, the
 *  loopback addresses (127.0.0.0/8, ::1). Blank counts as local (nothing to warn about yet). */
export function isLocalHost(host: string): boolean {
  const h = host.trim().toLowerCase();
  if (h === '' || h === 'localhost' || h === '127.0.0.1' || h === '::1' || h === '[::1]') return true;
  return h.endsWith('.localhost') || h.startsWith('127.');
}

/** The note under the address fields, drawn as the host and TLS are typed. */
export function transportKind(host: string, tls: boolean): TransportKind {
  if (tls) return 'tls';
  return isLocalHost(host) ? 'plaintext-local' : 'plaintext-remote';
}

/** The sentence after a successful test's message, or '' when there is none. */
export function enginesNote(result: LoginOutcome): string {
  if (result.outcome !== 'ok' || !result.engines || result.engines.length === 0) return '';
  return ` Engines on: ${result.engines.join(', ')}.`;
}

export function testDisabled(form: LoginForm, connecting: boolean, testing: boolean): boolean {
  return connecting || testing || form.mock;
}

/** The fields in the order the form shows them, for the first empty one. */
export type FocusField = 'host' | 'port' | 'username' | 'password';

/** Where the focus starts: the first empty field (the mock needs no address),
 *  else the password, the one thing a returning user always types. */
export function firstEmptyField(form: LoginForm): FocusField {
  const order: FocusField[] = form.mock ? ['username', 'password'] : ['host', 'port', 'username', 'password'];
  return order.find((k) => form[k].trim() === '') ?? 'password';
}

/** The field an address refusal of the core belongs to ("address.host" /
 *  "address.port"), or null for any other failure. */
export function addressField(code: string | undefined): 'host' | 'port' | null {
  if (code === 'address.host') return 'host';
  if (code === 'address.port') return 'port';
  return null;
}

let requestCounter = 0;
/** An id for a connect or test, so a Cancel can name it. */
export function newRequestId(kind: string): string {
  requestCounter += 1;
  return `login-${kind}-${Date.now().toString(36)}-${requestCounter.toString(36)}`;
}
