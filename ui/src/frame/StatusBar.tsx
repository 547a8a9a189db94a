import { useSession } from '../components/studio';
import type { JsonValue } from '../platform/commands';
import { BUILD_INFO } from './buildInfo';
import { connectionAddress } from './connection';

type Obj = { [key: string]: JsonValue };
const asObj = (v: JsonValue | undefined): Obj | null => (v && typeof v === 'object' && !Array.isArray(v) ? v : null);

function grouped(n: number): string {
  const [whole, frac] = String(n).split('.');
  const digits = whole!.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return frac ? `${digits}.${frac}` : digits;
}

function shown(value: JsonValue | undefined, unit?: string): string | null {
  if (typeof value === 'number') return Number.isFinite(value) ? `${grouped(value)}${unit ? ` ${unit}` : ''}` : null;
  if (typeof value === 'string') return value.trim() === '' ? null : unit ? `${value} ${unit}` : value;
  return null;
}

function enabledModules(modules: JsonValue | undefined): number | undefined {
  if (Array.isArray(modules)) return modules.filter((m) => asObj(m)?.enabled === true || typeof m === 'string').length;
  const o = asObj(modules);
  if (o) return Object.values(o).filter((v) => v === true || asObj(v)?.enabled === true).length;
  return undefined;
}

export function StatusBar({ onShortcuts }: { onShortcuts: () => void }) {
  const { connection: c } = useSession();
  const health = asObj(c.health);
  const caps = asObj(c.capabilities);
  const metrics = asObj(health?.metrics);
  const version = shown(c.serverVersion ?? undefined) ?? shown(caps?.version) ?? shown(health?.version);
  const stats: { label: string; value: string | null; title: string }[] = [
    { label: 'Node', value: shown(health?.nodeId), title: 'Server node id (/health)' },
    { label: 'Region', value: shown(health?.regionId), title: 'Server region id (/health)' },
    { label: 'Latency p50', value: shown(metrics?.latencyP50Ms, 'ms'), title: 'Server request latency, 50th percentile — bucket resolution, all requests' },
    { label: 'p95', value: shown(metrics?.latencyP95Ms, 'ms'), title: 'Server request latency, 95th percentile — bucket resolution, all requests' },
    { label: 'Engines', value: shown(enabledModules(health?.modules)), title: 'Engines enabled on this server (/health)' },
  ];
  return (
    <footer className="statusbar" role="contentinfo" aria-label="Status bar">
      <div className="status-left">
        <span className="status-dot status-positive" title="Connected">
          <span className="visually-hidden">Connected</span>
        </span>
        <span>Kestova</span>
        {version && <span title="Server version">v{version}</span>}
        {c.secure && (
          <span role="img" title="TLS" aria-label="TLS secured">
            🔒
          </span>
        )}
        <span className="mono status-address" title={connectionAddress(c)} data-testid="status-address">
          {connectionAddress(c)}
        </span>
      </div>
      <div className="status-middle">
        {stats.map((s) => (
          <span key={s.label} className="stat" title={s.title}>
            <span className="stat-label">{s.label}</span>{' '}
            {s.value === null ? <span role="img" aria-label="not reported">—</span> : <span>{s.value}</span>}
          </span>
        ))}
      </div>
      <div className="status-right">
        <span className="status-user">
          {c.username} · {c.roles.length ? c.roles.join(', ') : 'no role'}
        </span>
        <span title={`Studio build ${BUILD_INFO.version} (${BUILD_INFO.commit})`}>Studio {BUILD_INFO.version}</span>
        <button type="button" className="link-button" title="Keyboard shortcuts" onClick={onShortcuts}>
          Shortcuts <kbd>?</kbd>
        </button>
      </div>
    </footer>
  );
}
