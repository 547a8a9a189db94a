// How the frame fits its side panes into the window (no React, no DOM).

/** Below this the page area is too narrow to work in (a grid, a form, an editor). */
export const MIN_PAGE_WIDTH = 440;
/** A pane is never drawn narrower than this (the resizer's own minimum). */
export const MIN_PANE_WIDTH = 180;

export interface SidePane {
  open: boolean;
  width: number;
}

type Side = 'explorer' | 'inspector';

/** The drawn width of each open side pane at a given room (window width less
 *  the rail), or null when it is not drawn. When the page area would drop
 *  below MIN_PAGE_WIDTH the panes first narrow (down to MIN_PANE_WIDTH), then
 *  fold; each time the one opened earlier gives way first, so the pane the
 *  user just asked for stays. Nothing of this is stored: a wider window
 *  brings the stored widths back. */
export function fitSidePanes(
  room: number,
  explorer: SidePane | null,
  inspector: SidePane | null,
  lastOpened: Side,
): { explorer: number | null; inspector: number | null } {
  const out: Record<Side, number | null> = {
    explorer: explorer?.open ? explorer.width : null,
    inspector: inspector?.open ? inspector.width : null,
  };
  const order: Side[] = lastOpened === 'explorer' ? ['inspector', 'explorer'] : ['explorer', 'inspector'];
  const over = () => (out.explorer ?? 0) + (out.inspector ?? 0) + MIN_PAGE_WIDTH - room;
  for (const side of order) {
    const w = out[side];
    if (w === null || over() <= 0) continue;
    out[side] = Math.max(MIN_PANE_WIDTH, w - over());
  }
  for (const side of order) {
    if (out[side] === null || over() <= 0) continue;
    out[side] = null;
  }
  return out;
}
