// Display pieces for unavailable actions and the object inspector.
import { SubTabs } from './SubTabs';
import { useRef, useState, type ReactNode } from 'react';
import {
  agoText, availabilityBadge, availabilityText, availabilityTone, evaluateActions, menuLabel, reportedNumber,
  type ActionDef, type Availability, type BadgeTone, type CapabilityNeed, type EvaluatedAction, type Reported, type Situation,
} from './availability';

export function StatusBadge({ tone, children, title }: { tone: BadgeTone; children: ReactNode; title?: string }) {
  return (
    <span className={`badge badge-${tone}`} title={title}>
      {children}
    </span>
  );
}

export function CapabilityPanel({ heading, availability, children }: { heading: string; availability: Availability; children?: ReactNode }) {
  const badge = availabilityBadge(availability);
  return (
    <section className="capability-panel" aria-label={heading}>
      <h3>
        {heading} {badge && <StatusBadge tone={availabilityTone(availability)}>{badge}</StatusBadge>}
      </h3>
      {availabilityText(availability) && <p>{availabilityText(availability)}</p>}
      {availability.state === 'elsewhere' && (
        <pre>
          <code>{availability.command}</code>
        </pre>
      )}
      {children}
    </section>
  );
}

export function BlockedSlot({ label, availability }: { label: string; availability: Availability }) {
  const badge = availabilityBadge(availability);
  return (
    <div className="blocked-slot" data-testid="blocked-slot">
      <span className="blocked-label">{label}</span>
      {badge && <StatusBadge tone={availabilityTone(availability)}>{badge}</StatusBadge>}
      <span className="blocked-text">{availabilityText(availability)}</span>
    </div>
  );
}

export function EmptyState({ title, hint, action }: { title: string; hint?: string; action?: { label: string; run: () => void } }) {
  return (
    <div className="empty-state">
      <p className="empty-title">{title}</p>
      {hint && <p className="muted">{hint}</p>}
      {action && (
        <button type="button" className="link-button" onClick={action.run}>
          {action.label}
        </button>
      )}
    </div>
  );
}

/** A small "?" that explains the control beside it. */
export function TooltipHint({ text }: { text: string }) {
  return (
    <span className="tooltip-hint" role="img" aria-label={text} title={text} tabIndex={0}>
      ?
    </span>
  );
}

/** The inspector's section strip: the shared tab strip under its own name. */
export function SectionTabs({ label, tabs, selected, onSelect }: { label: string; tabs: { id: string; label: string }[]; selected: string; onSelect: (id: string) => void }) {
  return <SubTabs tabs={tabs} active={selected} onSelect={onSelect} label={label} />;
}

export interface InspectorAction {
  id: string;
  label: string;
  tone?: 'positive' | 'neutral' | 'danger';
  capability?: CapabilityNeed;
  confirm?: string;
  unavailableReason?: string | null;
  run: () => void;
}

export interface InspectorDescriptor {
  kindLabel: string;
  name: string;
  infoTitle: string;
  info: { id: string; label: string; value: Reported }[];
  actions: InspectorAction[];
}

export interface InspectorSection {
  id: string;
  label: string;
  count?: number;
  render: () => ReactNode;
}

function ActionButton({ action }: { action: EvaluatedAction<null> }) {
  const label = menuLabel(action);
  if (action.availability.state !== 'available') return <BlockedSlot label={label} availability={action.availability} />;
  return (
    <button
      type="button"
      className={action.group === 'dangerous' ? 'action-button danger' : 'action-button'}
      disabled={!action.enabled}
      title={action.enabled ? undefined : action.reason ?? undefined}
      onClick={() => action.run(null)}
    >
      {label}
    </button>
  );
}

export function ObjectInspector({
  descriptor, situation, sections = [], onRefresh, onOpenInWorkspace, onClose, recentQueries, now = Date.now(),
}: {
  descriptor: InspectorDescriptor;
  situation: Situation;
  sections?: InspectorSection[];
  onRefresh?: () => void;
  onOpenInWorkspace?: () => void;
  onClose?: () => void;
  recentQueries?: { items: { text: string; ts: number }[]; onOpen?: (text: string) => void; onViewAll?: () => void };
  now?: number;
}) {
  const [section, setSection] = useState('summary');
  const title = `${descriptor.kindLabel}: ${descriptor.name}`;
  const definitions: ActionDef<null>[] = descriptor.actions.map((a) => {
    const definition: ActionDef<null> = { id: a.id, label: a.label, group: a.tone === 'danger' ? 'dangerous' : 'data', confirm: a.confirm ?? 'none', run: a.run };
    if (a.capability) definition.capability = a.capability;
    if (a.unavailableReason) {
      const reason = a.unavailableReason;
      definition.disabled = () => reason;
    }
    return definition;
  });
  const actions = evaluateActions(definitions, null, situation);
  const tabs = [
    { id: 'summary', label: 'Summary' },
    ...sections.map((s) => ({ id: s.id, label: s.count === undefined ? s.label : `${s.label} (${(reportedNumber(s.count) as { text?: string }).text ?? s.count})` })),
  ];
  const current = sections.find((s) => s.id === section);
  return (
    <section className="object-inspector" aria-label={title}>
      <div className="inspector-head">
        <h2>{title}</h2>
        {onRefresh && (
          <button type="button" className="icon-button" aria-label="Refresh" title="Refresh" onClick={onRefresh}>↻</button>
        )}
        {onOpenInWorkspace && (
          <button type="button" className="icon-button" aria-label="Open in workspace" title="Open in workspace" onClick={onOpenInWorkspace}>↗</button>
        )}
        {onClose && (
          <button type="button" className="icon-button" aria-label="Close inspector" title="Close inspector" onClick={onClose}>×</button>
        )}
      </div>
      <SectionTabs label="Inspector sections" tabs={tabs} selected={section} onSelect={setSection} />
      {current ? (
        current.render()
      ) : (
        <>
          <div className="card">
            <h3>{descriptor.infoTitle}</h3>
            <dl className="info-rows">
              {descriptor.info.map((row) => (
                <div key={row.id} className="info-row">
                  <dt>{row.label}</dt>
                  <dd>
                    {row.value.reported ? (
                      row.value.text
                    ) : (
                      <span aria-label="not reported" title={row.value.note}>—</span>
                    )}
                  </dd>
                </div>
              ))}
            </dl>
          </div>
          <div className="card">
            <h3>Quick Actions</h3>
            <div role="group" aria-label="Quick Actions" className="action-row">
              {actions.filter((a) => a.group !== 'dangerous').map((a) => (
                <ActionButton key={a.id} action={a} />
              ))}
            </div>
            <div className="action-row">
              {actions.filter((a) => a.group === 'dangerous').map((a) => (
                <ActionButton key={a.id} action={a} />
              ))}
            </div>
          </div>
          {recentQueries && (
            <div className="card">
              <h3>
                Recent Queries{' '}
                {recentQueries.onViewAll && (
                  <button type="button" className="link-button" onClick={recentQueries.onViewAll}>View all</button>
                )}
              </h3>
              {recentQueries.items.length === 0 ? (
                <EmptyState title="No recent queries" />
              ) : (
                <ul>
                  {recentQueries.items.map((q, i) => (
                    <li key={i}>
                      {recentQueries.onOpen ? (
                        <button type="button" className="link-button mono" onClick={() => recentQueries.onOpen!(q.text)}>{q.text}</button>
                      ) : (
                        <span className="mono">{q.text}</span>
                      )}{' '}
                      <span className="muted">{agoText(q.ts, now)}</span>
                    </li>
                  ))}
                </ul>
              )}
            </div>
          )}
        </>
      )}
    </section>
  );
}
