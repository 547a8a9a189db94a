// Arrow keys in a menu (role "menu"): Up and Down move between its items and
// wrap around, Home and End jump to the first and last. Tab leaves the menu
// as usual; Escape is the popover's.
import type { KeyboardEvent } from 'react';

const ITEM = '[role="menuitem"], [role="menuitemradio"], [role="menuitemcheckbox"]';

function items(menu: HTMLElement): HTMLElement[] {
  return [...menu.querySelectorAll<HTMLElement>(ITEM)].filter((el) => !(el as HTMLButtonElement).disabled);
}

/** The item index a key moves to from `at` among `n`, or null for other keys. */
export function menuKeyTarget(key: string, at: number, n: number): number | null {
  if (n === 0) return null;
  if (key === 'ArrowDown') return at < 0 ? 0 : (at + 1) % n;
  if (key === 'ArrowUp') return at < 0 ? n - 1 : (at - 1 + n) % n;
  if (key === 'Home') return 0;
  if (key === 'End') return n - 1;
  return null;
}

export function onMenuKeyDown(e: KeyboardEvent<HTMLElement>): void {
  const list = items(e.currentTarget);
  const at = list.indexOf(document.activeElement as HTMLElement);
  const to = menuKeyTarget(e.key, at, list.length);
  if (to === null) return;
  e.preventDefault();
  list[to]?.focus();
}

/** Puts the focus on the menu's first item (in a choice of one, the chosen one) once it opens. */
export function focusFirstItem(menu: HTMLElement | null): void {
  if (!menu) return;
  const list = items(menu);
  const checked = list.find((el) => el.getAttribute('role') === 'menuitemradio' && el.getAttribute('aria-checked') === 'true');
  (checked ?? list[0])?.focus();
}
