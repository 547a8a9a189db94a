// A nested context menu at the pointer. The explorer's node menus fill it;
// this shell owns placement, focus and keys: arrows wrap, Home/End jump,
// ArrowRight opens a submenu, ArrowLeft closes it, Escape and Tab close all.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { menuKey, placeMenu } from './treeRules';

export interface TreeMenuItem {
  label: string;
  action?: () => void;
  items?: TreeMenuItem[];
  separated?: boolean;
  danger?: boolean;
  disabled?: boolean;
}

interface ListProps {
  items: TreeMenuItem[];
  label: string;
  x: number;
  y: number;
  /** Open upward / to the left of (x, y): submenus next to their item. */
  anchor?: { up: boolean; left: boolean; itemHeight: number; parentWidth: number };
  onCloseAll: () => void;
  /** Closes this level only (submenus): focus goes back to the parent item. */
  onBack?: () => void;
}

function MenuList({ items, label, x, y, anchor, onCloseAll, onBack }: ListProps) {
  const ref = useRef<HTMLDivElement>(null);
  const itemRefs = useRef<(HTMLButtonElement | null)[]>([]);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const [focus, setFocus] = useState(() => items.findIndex((i) => !i.disabled));
  const [open, setOpen] = useState<{ index: number; x: number; y: number; up: boolean; left: boolean; height: number; width: number } | null>(null);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const w = el.offsetWidth;
    const h = el.offsetHeight;
    let left = x;
    let top = y;
    if (anchor) {
      if (anchor.left) left = x - anchor.parentWidth - w;
      if (anchor.up) top = y + anchor.itemHeight - h;
    }
    setPos(placeMenu(left, top, w, h, window.innerWidth, window.innerHeight));
  }, [x, y, anchor]);

  useLayoutEffect(() => {
    if (focus >= 0 && !open) itemRefs.current[focus]?.focus();
  }, [focus, open, pos]);

  const openSub = (index: number) => {
    const el = itemRefs.current[index];
    const menu = ref.current;
    if (!el || !menu) return;
    const r = el.getBoundingClientRect();
    const m = menu.getBoundingClientRect();
    const up = r.top > window.innerHeight / 2;
    const left = m.right + 200 > window.innerWidth;
    setOpen({ index, x: m.right, y: r.top, up, left, height: r.height, width: m.width });
  };

  const run = (item: TreeMenuItem, index: number) => {
    if (item.disabled) return;
    if (item.items) {
      openSub(index);
      return;
    }
    onCloseAll();
    item.action?.();
  };

  return (
    <div
      ref={ref}
      className="tree-menu"
      role="menu"
      aria-label={label}
      style={{ left: pos?.left ?? x, top: pos?.top ?? y, visibility: pos ? 'visible' : 'hidden' }}
      onKeyDown={(e) => {
        if (open) return; // the submenu handles its own keys
        const next = menuKey(e.key, focus, items.map((i) => !i.disabled));
        if (next !== null) {
          e.preventDefault();
          e.stopPropagation();
          setFocus(next);
          return;
        }
        const item = items[focus];
        if (e.key === 'ArrowRight' && item?.items) {
          e.preventDefault();
          e.stopPropagation();
          openSub(focus);
        } else if (e.key === 'ArrowLeft' && onBack) {
          e.preventDefault();
          e.stopPropagation();
          onBack();
        } else if (e.key === 'Escape' || e.key === 'Tab') {
          e.preventDefault();
          e.stopPropagation();
          onCloseAll();
        }
      }}
    >
      {items.map((item, i) => (
        <div key={`${i}-${item.label}`} role="none">
          {item.separated && i > 0 ? <div role="separator" className="tree-menu-sep" /> : null}
          <button
            ref={(el) => {
              itemRefs.current[i] = el;
            }}
            type="button"
            role="menuitem"
            tabIndex={i === focus ? 0 : -1}
            aria-haspopup={item.items ? 'menu' : undefined}
            aria-expanded={item.items ? open?.index === i : undefined}
            aria-disabled={item.disabled || undefined}
            className={item.danger ? 'tree-menu-item danger' : 'tree-menu-item'}
            onClick={() => run(item, i)}
            onMouseEnter={() => {
              if (item.disabled) return;
              setFocus(i);
              if (item.items) openSub(i);
              else setOpen(null);
            }}
          >
            <span>{item.label}</span>
            {item.items ? <span aria-hidden="true">▸</span> : null}
          </button>
        </div>
      ))}
      {open && items[open.index]?.items ? (
        <MenuList
          items={items[open.index]!.items!}
          label={items[open.index]!.label}
          x={open.x}
          y={open.y}
          anchor={{ up: open.up, left: open.left, itemHeight: open.height, parentWidth: open.width }}
          onCloseAll={onCloseAll}
          onBack={() => {
            const at = open.index;
            setOpen(null);
            setFocus(at);
            itemRefs.current[at]?.focus();
          }}
        />
      ) : null}
    </div>
  );
}

export function TreeMenu({ items, label, x, y, onClose }: { items: TreeMenuItem[]; label: string; x: number; y: number; onClose: () => void }) {
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const outside = (e: MouseEvent) => {
      if (!root.current?.contains(e.target as Node)) onClose();
    };
    const close = () => onClose();
    document.addEventListener('mousedown', outside, true);
    window.addEventListener('blur', close);
    window.addEventListener('resize', close);
    return () => {
      document.removeEventListener('mousedown', outside, true);
      window.removeEventListener('blur', close);
      window.removeEventListener('resize', close);
    };
  }, [onClose]);
  return (
    <div ref={root} className="tree-menu-layer">
      <MenuList items={items} label={label} x={x} y={y} onCloseAll={onClose} />
    </div>
  );
}
