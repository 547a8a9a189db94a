import { describe, expect, it } from 'vitest';
import { fitSidePanes, MIN_PAGE_WIDTH } from './layoutRules';

const pane = (width: number, open = true) => ({ open, width });

describe('fitSidePanes', () => {
  it.each([
    // room, explorer, inspector, last opened, expected
    ['wide window keeps both', 1440 - 190, pane(290), pane(260), 'explorer', { explorer: true, inspector: true }],
    ['1024: the earlier-opened inspector folds', 1024 - 190, pane(290), pane(260), 'explorer', { explorer: true, inspector: false }],
    ['1024: the inspector just opened stays', 1024 - 190, pane(290), pane(260), 'inspector', { explorer: false, inspector: true }],
    ['closed panes stay closed', 1024 - 190, pane(290, false), pane(260, false), 'explorer', { explorer: false, inspector: false }],
    ['no explorer on this page', 1024 - 190, null, pane(260), 'explorer', { explorer: false, inspector: true }],
    ['too narrow even for one pane', 600, pane(290), pane(260), 'explorer', { explorer: false, inspector: false }],
    ['exactly the minimum left keeps it', MIN_PAGE_WIDTH + 290, pane(290), null, 'explorer', { explorer: true, inspector: false }],
  ] as const)('%s', (_name, room, explorer, inspector, last, expected) => {
    expect(fitSidePanes(room, explorer, inspector, last)).toEqual(expected);
  });
});
