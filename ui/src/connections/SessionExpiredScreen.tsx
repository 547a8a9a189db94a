// Shown instead of the workbench while the active connection is "lost".
import { useState, type FormEvent } from 'react';
import { invoke, isChannelError } from '../platform/channel';
import type { ConnectionSetSummary, ConnectionSummary } from '../platform/commands';
import './connections.css';

export interface SessionExpiredScreenProps {
  connection: ConnectionSummary;
  /** After a successful re-login, with the new connection set. */
  onReconnected(summary: ConnectionSetSummary): void;
  /** "Log out": the frame disconnects the active connection. */
  onLogout(): void;
}

export function SessionExpiredScreen({ connection, onReconnected, onLogout }: SessionExpiredScreenProps) {
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const reconnect = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      const summary = await invoke('connections.reauth', { id: connection.id, password });
      setPassword('');
      onReconnected(summary);
    } catch (err) {
      setPassword('');
      setError(isChannelError(err) ? err.message : String(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <main className="expired" data-testid="session-expired">
      <form className="login-form" onSubmit={reconnect} autoComplete="off">
        <h1>Session expired</h1>
        <p className="login-lead">
          Your session expired. Enter the password to reconnect — your open tabs and editor content are preserved.
        </p>
        <p className="expired-server">
          {connection.tls ? (
            <span className="badge badge-ok" role="img" title="Encrypted transport (https)" aria-label="Encrypted (TLS)">
              <span aria-hidden="true">🔒</span> TLS
            </span>
          ) : (
            <span className="badge badge-warn" role="img" title="Plaintext transport (http) — unencrypted" aria-label="Plaintext (not encrypted)">
              <span aria-hidden="true">⚠</span> plaintext
            </span>
          )}{' '}
          {connection.host}:{connection.port}
        </p>
        <p className="expired-user">signed in as {connection.username}</p>
        <label className="login-field">
          <span>Password</span>
          {/* autocomplete off and outside any login form the browser recognises: never offered for saving */}
          <input
            type="password"
            value={password}
            autoFocus
            autoComplete="off"
            data-lpignore="true"
            onChange={(e) => setPassword(e.target.value)}
          />
        </label>
        <div className="login-buttons">
          <button type="submit" className="primary" disabled={busy}>
            {busy ? 'Reconnecting…' : 'Reconnect'}
          </button>
          <button type="button" onClick={onLogout}>
            Log out
          </button>
        </div>
        {error && (
          <p className="login-error" role="alert" data-testid="login-error">
            Error: {error}
          </p>
        )}
      </form>
    </main>
  );
}
