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

export function ShortcutsSheet({ onClose, extraGroups = [] }: { onClose: () => void; extraGroups?: ShortcutGroup[] }) {
  return (
    <Dialog label="Keyboard shortcuts" onClose={onClose} className="shortcuts">
      <div className="dialog-head">
        <h2>Keyboard shortcuts</h2>
        <button type="button" className="icon-button" aria-label="Close keyboard shortcuts" onClick={onClose}>×</button>
      </div>
      {[...SHORTCUT_GROUPS, ...extraGroups].map((g) => (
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
