// A context menu of resolved actions, grouped in the availability groups'
// order. Disabled actions stay visible with their reason; focus returns to
// where it was when the menu closes.
import { Fragment, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { groupActions, menuLabel, type EvaluatedAction } from '../../components/availability';
import { menuKey, placeMenu } from './treeRules';

export interface ActionMenuProps<T> {
  actions: readonly EvaluatedAction<T>[];
  target: T;
  label: string;
  x: number;
  y: number;
  onClose: () => void;
}

/** Where a menu opened from the keyboard goes: below the focused element. */
export function menuPointFor(el: Element): { x: number; y: number } {
  const r = el.getBoundingClientRect();
  return { x: r.left, y: r.bottom };
}

export function ActionMenu<T>({ actions, target, label, x, y, onClose }: ActionMenuProps<T>) {
  const ref = useRef<HTMLDivElement>(null);
  const itemRefs = useRef<(HTMLButtonElement | null)[]>([]);
  const returnTo = useRef<Element | null>(typeof document !== 'undefined' ? document.activeElement : null);
  const flat = groupActions(actions).flatMap((g) => g.actions);
  const enabled = flat.length ? flat.map((a) => a.enabled) : [false];
  const [focus, setFocus] = useState(() => enabled.indexOf(true));
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);

  const close = () => {
    onClose();
    const back = returnTo.current as HTMLElement | null;
    if (back && typeof back.focus === 'function') back.focus();
  };
  const closeRef = useRef(close);
  closeRef.current = close;

  useLayoutEffect(() => {
    const el = ref.current;
    if (el) setPos(placeMenu(x, y, el.offsetWidth, el.offsetHeight, window.innerWidth, window.innerHeight));
  }, [x, y]);
  useLayoutEffect(() => {
    if (focus >= 0) itemRefs.current[focus]?.focus();
    else ref.current?.focus();
  }, [focus, pos]);
  useEffect(() => {
    const outside = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) closeRef.current();
    };
    const anyScroll = (e: Event) => {
      if (!ref.current?.contains(e.target as Node)) closeRef.current();
    };
    document.addEventListener('mousedown', outside, true);
    document.addEventListener('scroll', anyScroll, true);
    return () => {
      document.removeEventListener('mousedown', outside, true);
      document.removeEventListener('scroll', anyScroll, true);
    };
  }, []);

  let index = -1;
  return (
    <div
      ref={ref}
      className="tree-menu"
      role="menu"
      aria-label={label}
      tabIndex={-1}
      style={{ left: pos?.left ?? x, top: pos?.top ?? y, visibility: pos ? 'visible' : 'hidden' }}
      onKeyDown={(e) => {
        const next = menuKey(e.key, focus, enabled);
        if (next !== null) {
          e.preventDefault();
          setFocus(next);
        } else if (e.key === 'Escape' || e.key === 'Tab') {
          e.preventDefault();
          e.stopPropagation();
          close();
        }
      }}
    >
      {flat.length === 0 ? (
        <button type="button" role="menuitem" className="tree-menu-item" aria-disabled="true" tabIndex={-1}>
          No actions available here
        </button>
      ) : (
        groupActions(actions).map((g, gi) => (
          <Fragment key={g.group}>
            {gi > 0 ? <div role="separator" className="tree-menu-sep" /> : null}
            {g.actions.map((a) => {
              index += 1;
              const i = index;
              return (
                <button
                  key={a.id}
                  ref={(el) => {
                    itemRefs.current[i] = el;
                  }}
                  type="button"
                  role="menuitem"
                  tabIndex={i === focus ? 0 : -1}
                  aria-disabled={!a.enabled || undefined}
                  className={a.group === 'dangerous' ? 'tree-menu-item danger' : 'tree-menu-item'}
                  onMouseEnter={() => a.enabled && setFocus(i)}
                  onClick={() => {
                    if (!a.enabled) return;
                    close();
                    a.run(target);
                  }}
                >
                  <span className="tree-menu-text">
                    <span>{menuLabel(a)}</span>
                    {!a.enabled && a.reason ? <span className="tree-menu-reason">{a.reason}</span> : null}
                  </span>
                  {a.shortcut ? <kbd className="tree-menu-shortcut">{a.shortcut}</kbd> : null}
                </button>
              );
            })}
          </Fragment>
        ))
      )}
    </div>
  );
}
