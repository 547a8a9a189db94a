import { Dialog } from '../components/Dialog';

export interface ShortcutGroup {
  label: string;
  rows: { keys: string[]; description: string }[];
}

export const SHORTCUT_GROUPS: ShortcutGroup[] = [
  {
    label: 'Global',
    rows: [
      { keys: ['Ctrl / ⌘', 'K'], description: 'Open the command palette' },
      { keys: ['?'], description: 'Show this keyboard-shortcuts sheet' },
      { keys: ['Esc'], description: 'Close an open dialog, menu or palette' },
    ],
  },
  {
    label: 'Command palette',
    rows: [
      { keys: ['↑ / ↓'], description: 'Move between commands' },
      { keys: ['Home / End'], description: 'Jump to the first / last command' },
      { keys: ['Enter'], description: 'Run the highlighted command' },
    ],
  },
  {
    label: 'Query tabs',
    rows: [
      { keys: ['← / →'], description: 'Switch to the previous / next tab' },
      { keys: ['Home / End'], description: 'Jump to the first / last tab' },
      { keys: ['Ctrl / ⌘', 'Shift', '← / →'], description: 'Move the current tab left / right' },
      { keys: ['F2'], description: 'Rename the current tab' },
      { keys: ['Delete'], description: 'Close the current tab' },
    ],
  },
  {
    label: 'SQL editor',
    rows: [
      { keys: ['Ctrl / ⌘', 'Enter'], description: 'Run the selection, or the statement under the cursor' },
      { keys: ['Ctrl / ⌘', 'Shift', 'Enter'], description: 'Run every statement in the editor' },
      { keys: ['Ctrl', 'Space'], description: 'Schema-aware completion at the cursor' },
      { keys: ['Ctrl / ⌘', 'F'], description: 'Find / replace in the editor' },
      { keys: ['Ctrl / ⌘', 'Shift', 'F'], description: 'Format the SQL (keywords + clause line breaks)' },
      { keys: ['Ctrl / ⌘', '/'], description: 'Toggle line comments on the selection' },
      { keys: ['Alt', '↑ / ↓'], description: 'Move the current line(s) up or down' },
    ],
  },
  {
    label: 'Editor / results split',
    rows: [
      { keys: ['↑ / ↓'], description: 'Resize the split when the divider is focused' },
      { keys: ['Home / End'], description: 'Snap the split to its minimum / maximum' },
    ],
  },
];

// Groups whose keys a page implements (the query tab strip, the SQL editor,
// the editor/results split). The sheet offers them only once the piece that
// handles them says so, so it never lists keys that do nothing.
const PAGE_GROUPS = new Set(['Query tabs', 'SQL editor', 'Editor / results split']);
const offered = new Set<string>();

/** Called by the piece that handles a group's keys (at module load). */
export function offerShortcutGroup(label: string): void {
  offered.add(label);
}

/** The groups the sheet shows: the frame's own, the page groups on offer, the caller's. */
export function shownShortcutGroups(extraGroups: ShortcutGroup[] = []): ShortcutGroup[] {
  return [...SHORTCUT_GROUPS.filter((g) => !PAGE_GROUPS.has(g.label) || offered.has(g.label)), ...extraGroups];
}

export function ShortcutsSheet({ onClose, extraGroups = [] }: { onClose: () => void; extraGroups?: ShortcutGroup[] }) {
  return (
    <Dialog label="Keyboard shortcuts" onClose={onClose} className="shortcuts">
      <div className="dialog-head">
        <h2>Keyboard shortcuts</h2>
        <button type="button" className="icon-button" aria-label="Close keyboard shortcuts" onClick={onClose}>×</button>
      </div>
      {shownShortcutGroups(extraGroups).map((g) => (
        <section key={g.label} aria-label={g.label}>
          <h3>{g.label}</h3>
          <dl className="shortcut-list">
            {g.rows.map((r) => (
              <div key={r.description} className="shortcut-row">
                <dt>
                  {r.keys.map((k) => (
                    <kbd key={k}>{k}</kbd>
                  ))}
                </dt>
                <dd>{r.description}</dd>
              </div>
            ))}
          </dl>
        </section>
      ))}
    </Dialog>
  );
}
