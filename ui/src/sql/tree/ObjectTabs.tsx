// The strip of open objects a model page shows: kind icon, label (also the
// tooltip), a close mark for closable tabs and a "+" button. Arrow keys wrap,
// Home/End jump, Delete closes the focused closable tab.
import { useRef } from 'react';
import { tabKeyTarget } from '../../components/SubTabs';
import { kindIcon } from './treeRules';

export interface ObjectTab {
  id: string;
  label: string;
  kind: string;
  closable?: boolean;
}

export interface ObjectTabsProps {
  tabs: readonly ObjectTab[];
  active: string | null;
  onSelect: (id: string) => void;
  onClose?: (id: string) => void;
  onNew?: () => void;
  label?: string;
  newLabel?: string;
}

export function ObjectTabs({ tabs, active, onSelect, onClose, onNew, label = 'Open objects', newLabel = 'New tab' }: ObjectTabsProps) {
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  const at = Math.max(0, tabs.findIndex((t) => t.id === active));
  return (
    <div className="object-tabs">
      <div
        role="tablist"
        aria-label={label}
        className="object-tabs-list"
        onKeyDown={(e) => {
          if (e.key === 'Delete') {
            const t = tabs[at];
            if (t && t.closable !== false && onClose) {
              e.preventDefault();
              onClose(t.id);
            }
            return;
          }
          const to = tabKeyTarget(e.key, at, tabs.length);
          if (to === null) return;
          e.preventDefault();
          onSelect(tabs[to]!.id);
          refs.current[to]?.focus();
        }}
      >
        {tabs.map((t, i) => (
          <span key={t.id} className="object-tab" data-active={i === at || undefined}>
            <button
              ref={(el) => {
                refs.current[i] = el;
              }}
              type="button"
              role="tab"
              aria-selected={i === at}
              tabIndex={i === at ? 0 : -1}
              title={t.label}
              onClick={() => onSelect(t.id)}
            >
              <span aria-hidden="true" className="object-tab-icon">{kindIcon(t.kind)}</span>
              <span className="object-tab-label">{t.label}</span>
            </button>
            {t.closable !== false && onClose ? (
              <button type="button" className="object-tab-close" tabIndex={-1} aria-label={`Close ${t.label}`} title={`Close ${t.label}`} onClick={() => onClose(t.id)}>
                ×
              </button>
            ) : null}
          </span>
        ))}
      </div>
      {onNew ? (
        <button type="button" className="object-tabs-new" aria-label={newLabel} title={newLabel} onClick={onNew}>
          +
        </button>
      ) : null}
    </div>
  );
}
