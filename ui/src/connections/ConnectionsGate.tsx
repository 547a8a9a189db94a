// Chooses what fills the window from the connection set: the login screen,
// the session-expired screen, the add-server screen, or the workbench.
import { useState, type ReactNode } from 'react';
import type { ConnectionSetSummary } from '../platform/commands';
import { LoginScreen, type BuildInfo } from './LoginScreen';
import { SessionExpiredScreen } from './SessionExpiredScreen';

export interface ConnectionsGateProps {
  loaded: boolean;
  summary: ConnectionSetSummary;
  accept(summary: ConnectionSetSummary): void;
  disconnect(): Promise<void> | void;
  addServerOpen?: boolean;
  onAddServerClose?(): void;
  build: BuildInfo;
  children: ReactNode;
}

export function ConnectionsGate(props: ConnectionsGateProps) {
  const { loaded, summary, accept, disconnect, addServerOpen, onAddServerClose, build, children } = props;
  const [keptNotice, setKeptNotice] = useState<string | null>(null);
  if (!loaded) {
    return (
      <main className="boot" data-testid="boot" data-phase="starting">
        <p>{summary.connecting ? 'Connecting…' : 'Starting…'}</p>
      </main>
    );
  }
  const active = summary.connections.find((c) => c.id === summary.activeId) ?? null;
  const connected = (answer: ConnectionSetSummary & { keptMessage?: string }) => {
    setKeptNotice(answer.keptMessage ?? null);
    accept(answer);
    onAddServerClose?.();
  };
  if (!active) return <LoginScreen mode="sign-in" build={build} onConnected={connected} />;
  if (active.status === 'lost') {
    return <SessionExpiredScreen connection={active} onReconnected={accept} onLogout={() => void disconnect()} />;
  }
  if (addServerOpen) {
    return <LoginScreen mode="add-server" build={build} onConnected={connected} onCancel={onAddServerClose} />;
  }
  return (
    <>
      {keptNotice && (
        <p className="login-warn" role="status" data-testid="kept-notice">
          {keptNotice}
        </p>
      )}
      {children}
    </>
  );
}
