// Action menus: a button that opens a list of actions, and the same list at a
// point (a row's context menu). Items come grouped as the availability rule
// orders them; a disabled item shows why as its title, and with `hints` also
// as a line under it (a disabled item takes no focus, so a title alone never
// reaches the keyboard). Up and Down move between the enabled items, Escape
// closes and returns focus to the opener.
import { useId, useLayoutEffect, useRef, type ReactNode } from 'react';
import { groupActions, menuLabel, type EvaluatedAction } from './availability';
import { onMenuKeyDown } from './menuKeys';
import { usePopover } from './usePopover';
import './actionMenus.css';

export interface MenuPosition {
  x: number;
  y: number;
  /** Where an upward-opening menu ends (the top of the control it came from); else `y`. */
  flipY?: number;
}

export interface MenuState {
  label: string;
  at: MenuPosition;
  actions: EvaluatedAction<unknown>[];
  target: unknown;
  /** Shows a disabled item's reason under it. */
  hints?: boolean;
}

function MenuItems({ actions, target, onDone, hints }: { actions: EvaluatedAction<unknown>[]; target: unknown; onDone: () => void; hints?: boolean }): ReactNode {
  const base = useId();
  return groupActions(actions).map((g, gi) => (
    <div key={g.group} role="group" className={gi > 0 ? 'action-menu-group' : undefined}>
      {g.actions.map((a) => {
        const hint = hints && !a.enabled && a.reason ? `${base}-${a.id}` : undefined;
        const item = (
          <button
            key={a.id}
            type="button"
            role="menuitem"
            className="menu-item"
            disabled={!a.enabled}
            title={a.reason ?? undefined}
            aria-describedby={hint}
            onClick={() => {
              onDone();
              a.run(target);
            }}
          >
            {menuLabel(a)}
          </button>
        );
        if (!hint) return item;
        return (
          <div key={a.id} className="action-menu-hinted">
            {item}
            <span id={hint} className="action-menu-hint muted">{a.reason}</span>
          </div>
        );
      })}
    </div>
  ));
}

/** A menu at a point (a key row's context menu); Escape or a press outside closes it. */
export function ActionMenu({ state, onClose }: { state: MenuState; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const opener = useRef<Element | null>(document.activeElement);
  // Before the menu is painted, so a key pressed the moment it shows reaches it.
  useLayoutEffect(() => {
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
  // Kept inside the window by its measured size: moved left at the right edge,
  // opened upwards (ending at `flipY` when given) at the bottom.
  useLayoutEffect(() => {
    const place = () => {
      const menu = ref.current;
      if (!menu) return;
      const { width, height } = menu.getBoundingClientRect();
      const { x, y, flipY } = state.at;
      menu.style.left = `${Math.max(4, Math.min(x, window.innerWidth - width - 4))}px`;
      menu.style.top = `${y + height <= window.innerHeight - 4 ? y : Math.max(4, (flipY ?? y) - height)}px`;
    };
    place();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, [state.at]);
  return (
    <div ref={ref} className="popover action-context-menu" role="menu" aria-label={state.label} style={{ left: state.at.x, top: state.at.y }} onKeyDown={onMenuKeyDown}>
      <MenuItems actions={state.actions} target={state.target} onDone={onClose} hints={state.hints} />
    </div>
  );
}

export function MenuButton({ label, title, menuLabel: name, actions, target, hints, trigger, panelClass = 'action-menu' }: {
  label: string;
  title?: string;
  menuLabel: string;
  /** The items, or a function giving them, asked only while the menu is open (a menu on every row). */
  actions: EvaluatedAction<unknown>[] | (() => EvaluatedAction<unknown>[]);
  target: unknown;
  hints?: boolean;
  /** The button's own text (then `label` names it for assistive technology); "label ▾" when not given. */
  trigger?: ReactNode;
  panelClass?: string;
}) {
  const pop = usePopover<HTMLButtonElement, HTMLDivElement>();
  useLayoutEffect(() => {
    const panel = pop.panelRef.current;
    if (!pop.open || !panel) return;
    // Opens rightwards from its button unless that runs past the window's edge.
    const place = () => {
      panel.style.left = '';
      panel.style.right = '';
      if (panel.getBoundingClientRect().right > window.innerWidth - 4) {
        panel.style.left = 'auto';
        panel.style.right = '0';
      }
    };
    place();
    panel.querySelector<HTMLButtonElement>('button:not(:disabled)')?.focus();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, [pop.open, pop.panelRef]);
  return (
    <span className="popover-anchor">
      <button ref={pop.buttonRef} type="button" aria-haspopup="menu" aria-expanded={pop.open} aria-label={trigger === undefined ? undefined : label} title={title} onClick={pop.toggle}>
        {trigger ?? `${label} ▾`}
      </button>
      {pop.open ? (
        <div ref={pop.panelRef} className={`popover ${panelClass}`} role="menu" aria-label={name} onKeyDown={onMenuKeyDown}>
          <MenuItems actions={typeof actions === 'function' ? actions() : actions} target={target} onDone={() => pop.close(true)} hints={hints} />
        </div>
      ) : null}
    </span>
  );
}
