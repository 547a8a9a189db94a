import { useEffect } from 'react';
import type { ConnectionSummary, JsonValue } from '../platform/commands';
import { focusFirstItem, onMenuKeyDown } from '../components/menuKeys';
import { TlsBadge } from '../components/TlsBadge';
import { usePopover } from '../components/usePopover';
import { connectionName, useConnectionState } from './connection';

function field(v: JsonValue | undefined, name: string): JsonValue | undefined {
  return v && typeof v === 'object' && !Array.isArray(v) ? v[name] : undefined;
}

export function statusTone(c: ConnectionSummary): 'neutral' | 'error' | 'positive' {
  if (c.mock) return 'neutral';
  if (c.status === 'lost') return 'error';
  if (c.health === null || c.health === undefined || typeof c.health !== 'object') return 'neutral';
  return field(c.health, 'ok') === true ? 'positive' : 'error';
}

function TransportBadge({ c }: { c: ConnectionSummary }) {
  return c.mock ? null : <TlsBadge secure={c.secure} />;
}

export function ServerSwitcher({ onAddServer }: { onAddServer: () => void }) {
  const conn = useConnectionState();
  const pop = usePopover();
  const active = conn.active;
  useEffect(() => {
    if (pop.open) focusFirstItem(pop.panelRef.current);
  }, [pop.open, pop.panelRef]);
  if (!active) return null;
  const name = connectionName(active);
  return (
    <div className="scope-item popover-anchor">
      <span className="scope-caption">Connection</span>
      <button
        type="button"
        ref={pop.buttonRef}
        className="scope-button"
        aria-label={`Active server ${name}. Switch or add a server`}
        title={active.mock ? 'Mock data source (offline)' : 'Active connection'}
        aria-expanded={pop.open}
        aria-haspopup="menu"
        onClick={pop.toggle}
      >
        <span className={`status-dot status-${statusTone(active)}`} aria-hidden="true" />
        <span className="mono">{name}</span>
        <TransportBadge c={active} />
        <span aria-hidden="true">▾</span>
      </button>
      {pop.open && (
        <div ref={pop.panelRef} className="popover" role="menu" aria-label="Open connections" onKeyDown={onMenuKeyDown}>
          {conn.summary.connections.map((c) => (
            <div key={c.id} className="menu-row" role="none">
              <button
                type="button"
                role="menuitemradio"
                aria-checked={c.id === conn.summary.activeId}
                className="menu-item"
                onClick={() => {
                  pop.close();
                  void conn.switchTo(c.id);
                }}
              >
                <span className={`status-dot status-${statusTone(c)}`} aria-hidden="true" />
                <span className="menu-main">
                  <span className="mono">{connectionName(c)}</span> <TransportBadge c={c} />
                  <span className="menu-sub">
                    {c.username} · {c.roles.length ? c.roles.join(', ') : 'no role'}
                  </span>
                </span>
                {c.id === conn.summary.activeId && <span aria-hidden="true">✓</span>}
              </button>
              <button
                type="button"
                role="menuitem"
                className="icon-button"
                aria-label={`Close connection ${connectionName(c)}`}
                title="Close this connection"
                onClick={() => void conn.close(c.id)}
              >
                ×
              </button>
            </div>
          ))}
          <button
            type="button"
            role="menuitem"
            className="menu-item"
            onClick={() => {
              pop.close();
              onAddServer();
            }}
          >
            + Add server
          </button>
        </div>
      )}
    </div>
  );
}
