// How the frame fits its side panes into the window (no React, no DOM).

/** Below this the page area is too narrow to work in (a grid, a form, an editor). */
export const MIN_PAGE_WIDTH = 440;

export interface SidePane {
  open: boolean;
  width: number;
}

/** Which open side panes are drawn at a given room (window width less the
 *  rail). When the page area would drop below MIN_PAGE_WIDTH, panes fold,
 *  the one opened earlier first, so the pane the user just asked for stays.
 *  Folding is not stored: a wider window brings the pane back. */
export function fitSidePanes(
  room: number,
  explorer: SidePane | null,
  inspector: SidePane | null,
  lastOpened: 'explorer' | 'inspector',
): { explorer: boolean; inspector: boolean } {
  const shown = { explorer: !!explorer?.open, inspector: !!inspector?.open };
  const width = () => (shown.explorer ? explorer!.width : 0) + (shown.inspector ? inspector!.width : 0);
  const order: ('explorer' | 'inspector')[] = lastOpened === 'explorer' ? ['inspector', 'explorer'] : ['explorer', 'inspector'];
  for (const pane of order) {
    if (room - width() >= MIN_PAGE_WIDTH) break;
    shown[pane] = false;
  }
  return shown;
}
