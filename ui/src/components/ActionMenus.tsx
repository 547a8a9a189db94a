// Action menus: a button that opens a list of actions, and the same list at a
// point (a row's context menu). Items come grouped as the availability rule
// orders them; a disabled item shows why as its title. Up and Down move
// between items, Escape closes and returns focus to the opener.
import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';
import { groupActions, menuLabel, type EvaluatedAction } from './availability';
import { usePopover } from './usePopover';
import './actionMenus.css';

export interface MenuPosition {
  x: number;
  y: number;
}

export interface MenuState {
  label: string;
  at: MenuPosition;
  actions: EvaluatedAction<unknown>[];
  target: unknown;
}

function MenuItems({ actions, target, onDone }: { actions: EvaluatedAction<unknown>[]; target: unknown; onDone: () => void }): ReactNode {
  return groupActions(actions).map((g, gi) => (
    <div key={g.group} role="group" className={gi > 0 ? 'action-menu-group' : undefined}>
      {g.actions.map((a) => (
        <button
          key={a.id}
          type="button"
          role="menuitem"
          className="menu-item"
          disabled={!a.enabled}
          title={a.reason ?? undefined}
          onClick={() => {
            onDone();
            a.run(target);
          }}
        >
          {menuLabel(a)}
        </button>
      ))}
    </div>
  ));
}

/** A menu at a point (a key row's context menu); Escape or a press outside closes it. */
export function ActionMenu({ state, onClose }: { state: MenuState; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const opener = useRef<Element | null>(document.activeElement);
  useEffect(() => {
    const first = ref.current?.querySelector<HTMLButtonElement>('button:not(:disabled)');
    first?.focus();
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        onClose();
        (opener.current as HTMLElement | null)?.focus?.();
      }
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey, true);
    };
  }, [onClose]);
  const x = Math.min(state.at.x, window.innerWidth - 270);
  const y = Math.min(state.at.y, window.innerHeight - 340);
  return (
    <div ref={ref} className="popover action-context-menu" role="menu" aria-label={state.label} style={{ left: Math.max(4, x), top: Math.max(4, y) }} onKeyDown={menuArrows}>
      <MenuItems actions={state.actions} target={state.target} onDone={onClose} />
    </div>
  );
}

export function MenuButton({ label, title, menuLabel: name, actions, target }: {
  label: string;
  title?: string;
  menuLabel: string;
  actions: EvaluatedAction<unknown>[];
  target: unknown;
}) {
  const pop = usePopover<HTMLButtonElement, HTMLDivElement>();
  useEffect(() => {
    if (pop.open) pop.panelRef.current?.querySelector<HTMLButtonElement>('button:not(:disabled)')?.focus();
  }, [pop.open, pop.panelRef]);
  return (
    <span className="popover-anchor">
      <button ref={pop.buttonRef} type="button" aria-haspopup="menu" aria-expanded={pop.open} title={title} onClick={pop.toggle}>
        {label} ▾
      </button>
      {pop.open ? (
        <div ref={pop.panelRef} className="popover action-menu" role="menu" aria-label={name} onKeyDown={menuArrows}>
          <MenuItems actions={actions} target={target} onDone={() => pop.close(true)} />
        </div>
      ) : null}
    </span>
  );
}

/** Up and Down move between a menu's items. */
function menuArrows(e: ReactKeyboardEvent<HTMLDivElement>) {
  if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
  const items = Array.from(e.currentTarget.querySelectorAll<HTMLButtonElement>('[role="menuitem"]'));
  if (items.length === 0) return;
  e.preventDefault();
  const at = items.indexOf(document.activeElement as HTMLButtonElement);
  const next = e.key === 'ArrowDown' ? (at + 1) % items.length : (at - 1 + items.length) % items.length;
  items[next]?.focus();
}
