// Rules of the login form that run while drawing (no React, no channel).
import type { LoginOutcome, ServerProfile } from '../platform/commands';

export const ENVIRONMENTS: readonly { id: string; label: string }[] = [
  { id: 'local', label: 'Local' },
  { id: 'development', label: 'Development' },
  { id: 'staging', label: 'Staging' },
  { id: 'production', label: 'Production' },
  { id: 'cloud', label: 'Cloud' },
];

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

/** Choosing a saved profile fills the address fields from it. */
export function applyProfile(form: LoginForm, profile: ServerProfile): LoginForm {
  return {
    ...form,
    profileId: profile.id,
    host: profile.connection.host,
    port: String(profile.connection.port),
    environment: ENVIRONMENTS.some((e) => e.id === profile.environment) ? profile.environment : 'development',
    readOnly: profile.readOnly === true,
    tls: profile.connection.tls === true,
    username: profile.lastUsername ?? form.username,
    mock: false,
  };
}

/** The sentence after a successful test's message, or '' when there is none. */
export function enginesNote(result: LoginOutcome): string {
  if (result.outcome !== 'ok' || !result.engines || result.engines.length === 0) return '';
  return ` Engines on: ${result.engines.join(', ')}.`;
}

export function testDisabled(form: LoginForm, connecting: boolean, testing: boolean): boolean {
  return connecting || testing || form.mock;
}
