// Tab strips: SubTabs for sections of a page, BottomViewer for a tabbed
// viewer with actions. Arrow keys, Home and End move between tabs; only the
// active tab is in the focus order.
import { useRef, type ReactNode } from 'react';
import { formatNumber } from './formats';

export interface TabItem {
  id: string;
  label: ReactNode;
  count?: number | null;
}

/** The tab a key moves to from `at` among `n`, or null for other keys. */
export function tabKeyTarget(key: string, at: number, n: number): number | null {
  if (n === 0) return null;
  if (key === 'ArrowRight') return (at + 1) % n;
  if (key === 'ArrowLeft') return (at - 1 + n) % n;
  if (key === 'Home') return 0;
  if (key === 'End') return n - 1;
  return null;
}

function TabRow({ tabs, active, onSelect, label }: { tabs: readonly TabItem[]; active: string; onSelect: (id: string) => void; label: string }) {
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  const at = Math.max(0, tabs.findIndex((t) => t.id === active));
  return (
    <div
      className="section-tabs"
      role="tablist"
      aria-label={label}
      onKeyDown={(e) => {
        const to = tabKeyTarget(e.key, at, tabs.length);
        if (to === null) return;
        e.preventDefault();
        onSelect(tabs[to]!.id);
        refs.current[to]?.focus();
      }}
    >
      {tabs.map((t, i) => (
        <button
          key={t.id}
          ref={(el) => {
            refs.current[i] = el;
          }}
          type="button"
          role="tab"
          aria-selected={i === at}
          tabIndex={i === at ? 0 : -1}
          onClick={() => onSelect(t.id)}
        >
          {t.label}
          {typeof t.count === 'number' && Number.isFinite(t.count) ? ` (${formatNumber(t.count)})` : null}
        </button>
      ))}
    </div>
  );
}

export function SubTabs({ tabs, active, onSelect, label = 'Object sections' }: { tabs: readonly TabItem[]; active: string; onSelect: (id: string) => void; label?: string }) {
  return <TabRow tabs={tabs} active={active} onSelect={onSelect} label={label} />;
}

export interface ViewerView {
  id: string;
  label: ReactNode;
  content: ReactNode;
}

export function BottomViewer({ views, active, onSelect, actions, label = 'Viewer' }: {
  views: readonly ViewerView[];
  active: string;
  onSelect: (id: string) => void;
  actions?: ReactNode;
  label?: string;
}) {
  const current = views.find((v) => v.id === active) ?? views[0];
  return (
    <div className="bottom-viewer">
      <div className="bottom-viewer-head">
        <TabRow tabs={views} active={current?.id ?? ''} onSelect={onSelect} label={`${label} views`} />
        {actions ? <div className="bottom-viewer-actions">{actions}</div> : null}
      </div>
      <div className="bottom-viewer-body" role="tabpanel">{current?.content}</div>
    </div>
  );
}
