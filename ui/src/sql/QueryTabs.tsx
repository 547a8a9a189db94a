// The strip of query tabs: one Tab stop per tab (the close mark is reached by
// Delete), arrows move between tabs, the strip scrolls sideways instead of
// wrapping, and the tab menu offers the bulk closes.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { TabsApi, TabView } from '../components/studio';

interface Menu {
  tabId: string;
  x: number;
  y: number;
}

export function QueryTabs({ tabs, onNew }: { tabs: TabsApi; onNew: () => void }) {
  const strip = useRef<HTMLDivElement>(null);
  const refs = useRef(new Map<string, HTMLDivElement>());
  const [renaming, setRenaming] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [dragging, setDragging] = useState<string | null>(null);
  const list = tabs.tabs;

  useEffect(() => {
    if (tabs.activeTabId) refs.current.get(tabs.activeTabId)?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [tabs.activeTabId, list.length]);

  // A vertical wheel scrolls the strip sideways.
  useEffect(() => {
    const el = strip.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
      el.scrollLeft += e.deltaY;
      e.preventDefault();
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, []);

  const focusTab = (id: string | undefined) => {
    if (id) requestAnimationFrame(() => refs.current.get(id)?.focus());
  };

  const close = (t: TabView) => {
    if (t.dirty) {
      tabs.activateTab(t.id);
      setConfirming(t.id);
      return;
    }
    const at = list.findIndex((x) => x.id === t.id);
    tabs.closeTab(t.id);
    focusTab(list[at + 1]?.id ?? list[at - 1]?.id);
  };

  const closeMany = (ids: string[]) => {
    // Bulk closes leave tabs with unsaved changes open.
    for (const id of ids) if (!list.find((t) => t.id === id)?.dirty) tabs.closeTab(id);
  };

  const onKey = (e: KeyboardEvent<HTMLDivElement>, t: TabView, at: number) => {
    const mod = e.ctrlKey || e.metaKey;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      tabs.activateTab(t.id);
    } else if ((e.key === 'ArrowLeft' || e.key === 'ArrowRight') && mod && e.shiftKey) {
      e.preventDefault();
      const to = at + (e.key === 'ArrowLeft' ? -1 : 1);
      if (to >= 0 && to < list.length) tabs.moveTab(t.id, to);
      focusTab(t.id);
    } else if (e.key === 'ArrowLeft' || e.key === 'ArrowRight' || e.key === 'Home' || e.key === 'End') {
      e.preventDefault();
      const n = list.length;
      const to = e.key === 'Home' ? 0 : e.key === 'End' ? n - 1 : (at + (e.key === 'ArrowLeft' ? -1 : 1) + n) % n;
      const next = list[to];
      if (next) {
        tabs.activateTab(next.id);
        focusTab(next.id);
      }
    } else if (e.key === 'Delete') {
      e.preventDefault();
      close(t);
    } else if (e.key === 'F2') {
      e.preventDefault();
      setRenaming(t.id);
    } else if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) {
      e.preventDefault();
      const r = e.currentTarget.getBoundingClientRect();
      setMenu({ tabId: t.id, x: r.left, y: r.bottom });
    }
  };

  const menuTab = menu ? list.find((t) => t.id === menu.tabId) : undefined;
  const menuAt = menuTab ? list.indexOf(menuTab) : -1;
  const others = list.filter((t) => t.id !== menu?.tabId).map((t) => t.id);
  const right = list.slice(menuAt + 1).map((t) => t.id);
  const left = list.slice(0, Math.max(0, menuAt)).map((t) => t.id);
  const confirmTab = confirming ? list.find((t) => t.id === confirming) : undefined;

  return (
    <div className="query-tabs-bar">
      <div className="query-tabs" role="tablist" aria-label="Query tabs" ref={strip}>
        {list.map((t, at) => {
          const active = t.id === tabs.activeTabId;
          return (
            <div
              key={t.id}
              ref={(el) => {
                if (el) refs.current.set(t.id, el);
                else refs.current.delete(t.id);
              }}
              className="query-tab"
              role="tab"
              tabIndex={0}
              aria-selected={active}
              data-active={active || undefined}
              title={t.dirty ? `${t.title} — unsaved changes` : t.title}
              draggable={renaming !== t.id}
              onDragStart={(e) => {
                setDragging(t.id);
                e.dataTransfer.effectAllowed = 'move';
              }}
              onDragOver={(e) => {
                if (dragging && dragging !== t.id) e.preventDefault();
              }}
              onDrop={(e) => {
                e.preventDefault();
                if (dragging) tabs.moveTab(dragging, at);
                setDragging(null);
              }}
              onDragEnd={() => setDragging(null)}
              onClick={() => tabs.activateTab(t.id)}
              onDoubleClick={() => setRenaming(t.id)}
              onKeyDown={(e) => e.target === e.currentTarget && onKey(e, t, at)}
              onContextMenu={(e) => {
                e.preventDefault();
                setMenu({ tabId: t.id, x: e.clientX, y: e.clientY });
              }}
            >
              <span className="query-tab-icon" aria-hidden="true">⌨</span>
              {t.dirty && (
                <span className="query-tab-dirty" title="Unsaved changes" aria-label="Unsaved changes">
                  •
                </span>
              )}
              {renaming === t.id ? (
                <input
                  className="query-tab-rename"
                  aria-label="Tab title"
                  defaultValue={t.title}
                  autoFocus
                  onClick={(e) => e.stopPropagation()}
                  onBlur={(e) => {
                    const title = e.currentTarget.value.trim();
                    if (title) tabs.renameTab(t.id, title);
                    setRenaming(null);
                  }}
                  onKeyDown={(e) => {
                    e.stopPropagation();
                    if (e.key === 'Enter') e.currentTarget.blur();
                    if (e.key === 'Escape') {
                      e.currentTarget.value = t.title;
                      e.currentTarget.blur();
                      focusTab(t.id);
                    }
                  }}
                />
              ) : (
                <span className="query-tab-title">{t.title}</span>
              )}
              {/* A control nested in a tab is one screen readers cannot reach properly; the close
                  mark is for the mouse, Delete and the tab's menu close it from the keyboard. */}
              <span
                className="query-tab-close"
                aria-hidden="true"
                title={`Close ${t.title}`}
                onClick={(e) => {
                  e.stopPropagation();
                  close(t);
                }}
              >
                ×
              </span>
            </div>
          );
        })}
      </div>
      <button type="button" className="query-tab-new" aria-label="New query tab" title="New query tab" onClick={onNew}>
        +
      </button>
      {confirmTab && (
        <div className="query-tab-confirm" role="alertdialog" aria-label={`Discard changes to ${confirmTab.title}?`}>
          <span>Discard changes?</span>
          <button
            type="button"
            onClick={() => {
              tabs.closeTab(confirmTab.id);
              setConfirming(null);
            }}
          >
            Discard
          </button>
          <button type="button" autoFocus onClick={() => setConfirming(null)}>
            Keep
          </button>
        </div>
      )}
      {menu && menuTab && (
        <TabMenu
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          items={[
            { label: 'Close', run: () => close(menuTab) },
            ...(others.length ? [{ label: 'Close others', run: () => closeMany(others) }] : []),
            ...(right.length ? [{ label: 'Close tabs to the right', run: () => closeMany(right) }] : []),
            ...(left.length ? [{ label: 'Close tabs to the left', run: () => closeMany(left) }] : []),
            { label: 'Close all', run: () => closeMany(list.map((t) => t.id)) },
            { label: 'Rename…', run: () => setRenaming(menuTab.id), separator: true },
            { label: 'New query tab', run: onNew },
          ]}
        />
      )}
    </div>
  );
}

interface MenuItem {
  label: string;
  run: () => void;
  separator?: boolean;
}

function TabMenu({ x, y, items, onClose }: { x: number; y: number; items: MenuItem[]; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    ref.current?.querySelector<HTMLButtonElement>('button')?.focus();
    const away = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) onClose();
    };
    document.addEventListener('mousedown', away);
    return () => document.removeEventListener('mousedown', away);
  }, [onClose]);
  return (
    <div
      ref={ref}
      className="query-tab-menu"
      role="menu"
      aria-label="Tab menu"
      style={{ left: Math.min(x, window.innerWidth - 220), top: Math.min(y, window.innerHeight - 260) }}
      onKeyDown={(e) => {
        const buttons = [...(ref.current?.querySelectorAll<HTMLButtonElement>('button') ?? [])];
        const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
        if (e.key === 'Escape') {
          e.preventDefault();
          onClose();
        } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
          e.preventDefault();
          const n = buttons.length;
          buttons[(at + (e.key === 'ArrowDown' ? 1 : -1) + n) % n]?.focus();
        }
      }}
    >
      {items.map((it) => (
        <div key={it.label}>
          {it.separator && <hr />}
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              onClose();
              it.run();
            }}
          >
            {it.label}
          </button>
        </div>
      ))}
    </div>
  );
}
