import { describe, expect, it } from 'vitest';
import { fitSidePanes, MIN_PAGE_WIDTH } from './layoutRules';

const pane = (width: number, open = true) => ({ open, width });

describe('fitSidePanes', () => {
  it.each([
    // room, explorer, inspector, last opened, expected drawn widths
    ['wide window keeps both as stored', 1440 - 190, pane(290), pane(300), 'explorer', { explorer: 290, inspector: 300 }],
    ['the earlier-opened inspector narrows first', 1280 - 190, pane(290), pane(480), 'explorer', { explorer: 290, inspector: 360 }],
    ['1024: the inspector narrows to its minimum, then the explorer', 1024 - 190, pane(290), pane(300), 'explorer', { explorer: 214, inspector: 180 }],
    ['the pane just opened keeps its width longest', 1024 - 190, pane(290), pane(300), 'inspector', { explorer: 180, inspector: 214 }],
    ['closed panes stay closed', 1024 - 190, pane(290, false), pane(300, false), 'explorer', { explorer: null, inspector: null }],
    ['no explorer on this page', 1024 - 190, null, pane(300), 'explorer', { explorer: null, inspector: 300 }],
    ['too narrow for two: the earlier one folds', 440 + 180 + 100, pane(290), pane(300), 'explorer', { explorer: 180, inspector: null }],
    ['too narrow even for one', 500, pane(290), pane(300), 'explorer', { explorer: null, inspector: null }],
    ['exactly the minimum left keeps it', MIN_PAGE_WIDTH + 290, pane(290), null, 'explorer', { explorer: 290, inspector: null }],
  ] as const)('%s', (_name, room, explorer, inspector, last, expected) => {
    expect(fitSidePanes(room, explorer, inspector, last)).toEqual(expected);
  });
});
