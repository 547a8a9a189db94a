// The three resizable panes: stored state, pointer dragging and keyboard steps.
import { useCallback, useRef, useState } from 'react';
import { storeSet } from './persist';
import { clampPane, paneKey, PANE_MAX, PANE_MIN, PANES, type PaneId, type PaneState } from './workspaceRules';

export interface Pane {
  layout: PaneState;
  toggle(): void;
  nudge(delta: number): void;
  setSize(size: number, store: boolean): void;
}

export function usePane(id: PaneId, initial: PaneState): Pane {
  const [layout, setLayout] = useState<PaneState>(initial);
  const ref = useRef(layout);
  const set = useCallback(
    (next: PaneState, store: boolean) => {
      ref.current = next;
      setLayout(next);
      if (store) storeSet(PANES[id].key, JSON.stringify(next));
    },
    [id],
  );
  return {
    layout,
    toggle: () => set({ ...ref.current, open: !ref.current.open }, true),
    nudge: (delta) => set({ ...ref.current, width: clampPane(ref.current.width + delta) }, true),
    setSize: (size, store) => set({ ...ref.current, width: clampPane(size) }, store),
  };
}

export function Resizer({ id, pane, label }: { id: PaneId; pane: Pane; label: string }) {
  const side = PANES[id].side;
  const drag = useRef<{ pos: number; size: number } | null>(null);
  const vertical = side !== 'bottom';
  const direction = side === 'left' ? 1 : -1;
  return (
    <div
      className={`resizer resizer-${side}`}
      role="separator"
      aria-label={label}
      aria-orientation={vertical ? 'vertical' : 'horizontal'}
      aria-valuenow={pane.layout.width}
      aria-valuemin={PANE_MIN}
      aria-valuemax={PANE_MAX}
      tabIndex={0}
      onPointerDown={(e) => {
        drag.current = { pos: vertical ? e.clientX : e.clientY, size: pane.layout.width };
        e.currentTarget.setPointerCapture(e.pointerId);
      }}
      onPointerMove={(e) => {
        const d = drag.current;
        if (!d) return;
        const pos = vertical ? e.clientX : e.clientY;
        pane.setSize(d.size + direction * (pos - d.pos), false);
      }}
      onPointerUp={(e) => {
        if (!drag.current) return;
        drag.current = null;
        e.currentTarget.releasePointerCapture(e.pointerId);
        pane.setSize(pane.layout.width, true);
      }}
      onKeyDown={(e) => {
        const next = paneKey(side, e.key, pane.layout.width);
        if (next === null) return;
        e.preventDefault();
        pane.setSize(next, true);
      }}
    />
  );
}
