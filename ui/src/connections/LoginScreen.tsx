// The login screen: sign-in (no connection yet) and add-server modes.
import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { invoke, isChannelError } from '../platform/channel';
import type {
  ConnectAnswer,
  EnvironmentBadge,
  LoginOutcome,
  ServerProfile,
} from '../platform/commands';
import {
  addressField,
  applyProfile,
  enginesNote,
  firstEmptyField,
  initialForm,
  newRequestId,
  portValue,
  testDisabled,
  transportKind,
  type FocusField,
  type LoginForm,
  type TransportKind,
} from './loginRules';
import './connections.css';

export interface BuildInfo {
  version: string;
  commit: string;
}

const PROTOCOL_NAME = 'kestova';

export interface LoginScreenProps {
  mode: 'sign-in' | 'add-server';
  build: BuildInfo;
  /** After a successful connect, with the new connection set. */
  onConnected(answer: ConnectAnswer): void;
  /** Add-server mode only: back to the workbench. */
  onCancel?(): void;
}

function errorText(e: unknown): string {
  if (isChannelError(e)) return e.message;
  return e instanceof Error ? e.message : String(e);
}

function wasCancelled(e: unknown): boolean {
  return isChannelError(e) && (e.aborted === true || e.code === 'request.aborted');
}

export function LoginScreen({ mode, build, onConnected, onCancel }: LoginScreenProps) {
  const [form, setForm] = useState<LoginForm>(initialForm);
  const [profiles, setProfiles] = useState<ServerProfile[]>([]);
  const [envBadges, setEnvBadges] = useState<EnvironmentBadge[]>([]);
  const [showPassword, setShowPassword] = useState(false);
  const [connecting, setConnecting] = useState(false);
  const [testing, setTesting] = useState(false);
  const [testResult, setTestResult] = useState<LoginOutcome | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [vaultMessage, setVaultMessage] = useState<string | null>(null);
  const [fieldError, setFieldError] = useState<{ field: 'host' | 'port'; text: string } | null>(null);
  const [cancelNote, setCancelNote] = useState<string | null>(null);
  const passwordId = useId();
  const hostErrorId = useId();
  const portErrorId = useId();
  const running = useRef<{ id: string; kind: 'connect' | 'test' } | null>(null);
  const fields = useRef<Partial<Record<FocusField, HTMLInputElement | null>>>({});
  const touched = useRef(false);

  useEffect(() => {
    let live = true;
    invoke('connections.profiles', {})
      .then((a) => {
        if (!live) return;
        setProfiles(a.profiles);
        setEnvBadges(a.environments);
        // The last server used comes first: after a restart the form starts on
        // it, unless the user has already begun typing.
        const last = a.profiles[0];
        let next = form;
        if (last && !touched.current) {
          next = applyProfile(form, last);
          setForm(next);
        }
        if (!touched.current) fields.current[firstEmptyField(next)]?.focus();
      })
      .catch(() => {
        if (live && !touched.current) fields.current[firstEmptyField(form)]?.focus();
      });
    return () => {
      live = false;
    };
    // Once, at opening: later changes are the user's.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Asked at opening, so "Keep me signed in" is never offered where it cannot work.
  useEffect(() => {
    let live = true;
    invoke('connections.vault', {})
      .then((a) => {
        if (!live) return;
        setVaultMessage(a.available ? null : a.message);
        if (!a.available) setForm((f) => (f.keep ? { ...f, keep: false } : f));
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  // Any change to what was asked makes the earlier answer stale.
  const clearOutcome = () => {
    setTestResult(null);
    setError(null);
    setFieldError(null);
    setCancelNote(null);
  };

  const set = <K extends keyof LoginForm>(key: K, value: LoginForm[K]) => {
    touched.current = true;
    clearOutcome();
    setForm((f) => ({ ...f, [key]: value }));
  };

  const chooseProfile = (id: string) => {
    touched.current = true;
    const p = profiles.find((x) => x.id === id);
    clearOutcome();
    if (!p) {
      setForm((f) => ({ ...f, profileId: '' }));
      return;
    }
    setForm((f) => applyProfile(f, p));
  };

  const cancelRunning = () => {
    const r = running.current;
    if (!r) return;
    running.current = null;
    void invoke('bridge.cancel', { requestId: r.id }).catch(() => {});
    if (r.kind === 'connect') setConnecting(false);
    else setTesting(false);
    setCancelNote(r.kind === 'connect' ? 'Connecting was cancelled.' : 'The test was cancelled.');
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (connecting) return;
    clearOutcome();
    const mine = { id: newRequestId('connect'), kind: 'connect' as const };
    running.current = mine;
    setConnecting(true);
    try {
      const answer = await invoke('connections.connect', {
        host: form.host,
        port: portValue(form.port),
        tls: form.tls,
        username: form.username,
        password: form.password,
        mock: form.mock,
        keep: form.keep && !form.mock && !vaultMessage,
        environment: form.environment,
        readOnly: form.readOnly,
        requestId: mine.id,
      });
      if (running.current !== mine) return; // cancelled meanwhile
      setForm((f) => ({ ...f, password: '' }));
      onConnected(answer);
    } catch (err) {
      if (running.current !== mine || wasCancelled(err)) return;
      const field = addressField(isChannelError(err) ? err.code : undefined);
      if (field) {
        setFieldError({ field, text: errorText(err) });
        fields.current[field]?.focus();
      } else {
        setError(errorText(err));
      }
    } finally {
      if (running.current === mine) {
        running.current = null;
        setConnecting(false);
      }
    }
  };

  const test = async () => {
    clearOutcome();
    const mine = { id: newRequestId('test'), kind: 'test' as const };
    running.current = mine;
    setTesting(true);
    try {
      const outcome = await invoke('connections.test', {
        host: form.host,
        port: portValue(form.port),
        tls: form.tls,
        username: form.username,
        password: form.password,
        requestId: mine.id,
      });
      if (running.current === mine) setTestResult(outcome);
    } catch (err) {
      if (running.current === mine && !wasCancelled(err)) {
        setTestResult({ outcome: 'failed', label: 'Failed', message: errorText(err), elapsedMs: 0 });
      }
    } finally {
      if (running.current === mine) {
        running.current = null;
        setTesting(false);
      }
    }
  };

  const production = form.environment === 'production' && !form.mock;
  const prodBadge = envBadges.find((b) => b.id === 'production');
  const addServer = mode === 'add-server';

  const hostInvalid = fieldError?.field === 'host';
  const portInvalid = fieldError?.field === 'port';
  const busy = connecting || testing;

  return (
    <div className="login" data-testid="login-screen" data-mode={mode}>
      <aside className="login-brand" aria-label="About Kestova Studio">
        <p className="login-mark">Kestova Studio</p>
        <p className="login-tagline">One database kernel, five data models.</p>
        <ul>
          <li>SQL, documents, cache, vectors and graphs behind one protocol</li>
          <li>One sign-in, one set of roles, one backup story</li>
          <li>Query, browse and operate every model from one place</li>
        </ul>
      </aside>

      <main className="login-main">
      <form className="login-form" onSubmit={submit} noValidate aria-labelledby="login-heading">
        <h1 id="login-heading">{addServer ? 'Add a server' : 'Kestova Studio'}</h1>
        <p className="login-lead">{addServer ? 'Connect to another server.' : 'Sign in to a Kestova server.'}</p>

        <fieldset>
          <legend>Server</legend>
          {profiles.length > 0 && (
            <label className="login-field">
              <span>Recent servers</span>
              <select value={form.profileId} disabled={form.mock} onChange={(e) => chooseProfile(e.target.value)}>
                <option value="">Choose a saved server…</option>
                {profiles.map((p) => (
                  <option key={p.id} value={p.id}>
                    {p.label}
                  </option>
                ))}
              </select>
            </label>
          )}
          <div className="login-row">
            <label className="login-field login-host">
              <span>Bridge host</span>
              <input
                ref={(el) => {
                  fields.current.host = el;
                }}
                value={form.host}
                disabled={form.mock}
                onChange={(e) => set('host', e.target.value)}
                autoComplete="off"
                spellCheck={false}
                aria-invalid={hostInvalid || undefined}
                aria-describedby={hostInvalid ? hostErrorId : undefined}
              />
            </label>
            <label className="login-field login-port">
              <span>Bridge port</span>
              <input
                ref={(el) => {
                  fields.current.port = el;
                }}
                value={form.port}
                disabled={form.mock}
                inputMode="numeric"
                onChange={(e) => set('port', e.target.value)}
                autoComplete="off"
                aria-invalid={portInvalid || undefined}
                aria-describedby={portInvalid ? portErrorId : undefined}
              />
            </label>
          </div>
          {fieldError && (
            <p className="login-field-error" id={fieldError.field === 'host' ? hostErrorId : portErrorId} data-testid="field-error">
              {fieldError.text}
            </p>
          )}
          <label className="login-field">
            <span>Environment</span>
            <select value={form.environment} disabled={form.mock} onChange={(e) => set('environment', e.target.value)}>
              {/* The core's list of environments, read with the profiles. */}
              {(envBadges.length ? envBadges : [{ id: form.environment, label: form.environment }]).map((env) => (
                <option key={env.id} value={env.id}>
                  {env.label}
                </option>
              ))}
            </select>
          </label>
          {production && (
            <p className="login-production" data-testid="production-warning">
              <span className="badge badge-error" title={prodBadge?.hint}>
                {prodBadge?.label ?? 'Production'}
              </span>{' '}
              You have labelled this server production. The label is a reminder for you — it grants nothing and restricts
              nothing. The server decides what this session may do.
            </p>
          )}
          <label className="login-check login-mock">
            <input
              type="checkbox"
              checked={form.mock}
              onChange={(e) => {
                set('mock', e.target.checked);
              }}
            />
            Use mock data (no server required)
          </label>
        </fieldset>

        <fieldset>
          <legend>Account</legend>
          <label className="login-field">
            <span>Username</span>
            <input
              ref={(el) => {
                fields.current.username = el;
              }}
              value={form.username}
              onChange={(e) => set('username', e.target.value)}
              autoComplete="username"
            />
          </label>
          <div className="login-field">
            <label htmlFor={passwordId}>Password</label>
            <span className="login-password">
              <input
                id={passwordId}
                ref={(el) => {
                  fields.current.password = el;
                }}
                type={showPassword ? 'text' : 'password'}
                value={form.password}
                onChange={(e) => set('password', e.target.value)}
                autoComplete="current-password"
              />
              <button
                type="button"
                aria-label={showPassword ? 'Hide password' : 'Show password'}
                onClick={() => setShowPassword((v) => !v)}
              >
                {showPassword ? 'Hide' : 'Show'}
              </button>
            </span>
          </div>
        </fieldset>

        <label className="login-check">
          <input
            type="checkbox"
            checked={form.keep && !vaultMessage}
            disabled={form.mock || !!vaultMessage}
            onChange={(e) => set('keep', e.target.checked)}
          />
          Keep me signed in on this device
        </label>
        {form.keep && !form.mock && !vaultMessage && (
          <p className="login-note">
            A reload will not ask for your password again. Studio keeps the session, not the password; it ends when you log
            out or the server expires it. Do not use this on a shared computer.
          </p>
        )}
        {vaultMessage && !form.mock && (
          <p className="login-note login-warn" data-testid="vault-unavailable">
            {vaultMessage}
          </p>
        )}

        <label className="login-check">
          <input type="checkbox" checked={form.tls} disabled={form.mock} onChange={(e) => set('tls', e.target.checked)} />
          Use TLS (connect over <code>https</code>)
        </label>

        {!form.mock && <TransportNote kind={transportKind(form.host, form.tls)} />}

        <details className="login-more">
          <summary>More options</summary>
          <label className="login-check">
            <input
              type="checkbox"
              checked={form.readOnly}
              disabled={form.mock}
              onChange={(e) => set('readOnly', e.target.checked)}
            />
            Treat this connection as read-only
          </label>
          <p className="login-note">
            A guard rail for you, not a permission. It hides destructive actions in Studio; the server decides what your role
            may actually do.
          </p>
        </details>

        <div className="login-buttons">
          <button type="submit" className="primary" disabled={connecting}>
            {connecting ? 'Connecting…' : 'Connect'}
          </button>
          <button
            type="button"
            title="Try the connection without opening a session"
            disabled={testDisabled(form, connecting, testing)}
            onClick={() => void test()}
          >
            {testing ? 'Testing…' : 'Test connection'}
          </button>
          {busy && (
            <button type="button" onClick={cancelRunning} data-testid="login-cancel-running">
              {connecting ? 'Cancel connecting' : 'Cancel test'}
            </button>
          )}
          {addServer && (
            <button type="button" onClick={() => onCancel?.()}>
              Cancel
            </button>
          )}
        </div>

        {/* Always present, so a screen reader announces the result when it arrives. */}
        <div role="status" aria-live="polite" className="login-status">
          {testResult && (
            <p className="login-test" data-testid="test-result" data-outcome={testResult.outcome}>
              <span className={testResult.outcome === 'ok' ? 'badge badge-ok' : 'badge badge-error'}>{testResult.label}</span>{' '}
              {testResult.message}
              {enginesNote(testResult)}
            </p>
          )}
          {cancelNote && <p className="login-note-plain" data-testid="cancel-note">{cancelNote}</p>}
        </div>

        {error && (
          <p className="login-error" role="alert" data-testid="login-error">
            Error: {error}
          </p>
        )}

        <footer className="login-footer">
          <p>Your password is sent once to authenticate and is never stored by Studio. Your browser may offer to save it.</p>
          <p>
            Studio {build.version} · build <code>{build.commit}</code> · protocol {PROTOCOL_NAME}
          </p>
        </footer>
      </form>
      </main>
    </div>
  );
}

function TransportNote({ kind }: { kind: TransportKind }) {
  if (kind === 'tls') {
    return (
      <p className="login-transport" data-testid="transport-note" data-kind={kind}>
        <span aria-hidden="true">🔒</span> Encrypted — this connection uses TLS (<code>https</code>).
      </p>
    );
  }
  if (kind === 'plaintext-remote') {
    return (
      <p className="login-transport login-warn" role="alert" data-testid="transport-note" data-kind={kind}>
        <span aria-hidden="true">⚠</span> Plaintext (<code>http</code>) to a non-local host — your password and every query
        are sent unencrypted. Enable TLS.
      </p>
    );
  }
  return (
    <p className="login-transport" data-testid="transport-note" data-kind={kind}>
      <span aria-hidden="true">ℹ</span> Plaintext (<code>http</code>) — fine for the local dev bridge; enable TLS for a remote
      server.
    </p>
  );
}
