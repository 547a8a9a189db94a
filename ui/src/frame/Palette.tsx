import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { Dialog } from '../components/Dialog';
import { LIBRARY_KEY, readLibrary, type SavedQuery } from '../components/queryLibrary';
import { useNavigation } from '../components/studio';
import type { TableSchema } from '../platform/commands';
import { connectionName, useConnectionState } from './connection';
import { rankCommands, type PaletteCommand } from './paletteRules';
import { storeSnapshot } from './persist';
import { PAGES } from './routes';
import { useAppearance } from './theme';


const CATEGORY_ICONS: Record<PaletteCommand['category'], string> = {
  Navigate: '→',
  Connection: '⇆',
  Query: '⌨',
  Objects: '▦',
  View: '◐',
  Help: '?',
  Session: '⏻',
};

export function usePaletteCommands(opts: {
  openShortcuts: () => void;
  newQueryTab: () => void;
  addServer: () => void;
  /** Asks before the session ends: a palette entry runs on one keystroke. */
  logOut: () => void;
  openSavedQuery: (name: string, sql: string) => void;
  browseTable: (t: TableSchema) => void;
  tables: TableSchema[];
}): (saved: SavedQuery[]) => PaletteCommand[] {
  const { navigate } = useNavigation();
  const conn = useConnectionState();
  const appearance = useAppearance();
  return (saved) => {
    const out: PaletteCommand[] = PAGES.map((p) => ({
      id: `nav:${p.id}`,
      title: `Go to ${p.label}`,
      category: 'Navigate',
      keywords: [p.id],
      run: () => navigate({ page: p.id, param: null }),
    }));
    for (const c of conn.summary.connections) {
      if (c.id === conn.summary.activeId) continue;
      out.push({
        id: `connection:switch:${c.id}`,
        title: `Switch to ${connectionName(c)}`,
        category: 'Connection',
        keywords: ['switch', 'server', 'connection', c.host, String(c.port), ...(c.mock ? ['mock'] : [])],
        run: () => void conn.switchTo(c.id),
      });
    }
    out.push({
      id: 'connection:add',
      title: 'Add server',
      category: 'Connection',
      keywords: ['add', 'server', 'connection', 'connect', 'new', 'login'],
      run: opts.addServer,
    });
    out.push({
      id: 'query:new',
      title: 'New query tab',
      category: 'Query',
      keywords: ['new', 'query', 'tab', 'sql', 'editor'],
      run: opts.newQueryTab,
    });
    for (const q of saved) {
      out.push({
        id: `query:open:${q.name}`,
        title: `Open saved query: ${q.name}`,
        category: 'Query',
        keywords: ['saved', 'query', 'run', 'open', 'snippet'],
        run: () => opts.openSavedQuery(q.name, q.sql),
      });
    }
    for (const t of opts.tables) {
      out.push({
        id: `object:open:${t.table}`,
        title: `Browse table: ${t.table}`,
        category: 'Objects',
        keywords: ['table', 'browse', 'open', 'data', t.table],
        run: () => opts.browseTable(t),
      });
    }
    out.push(
      { id: 'view:theme', title: 'Toggle theme (light / dark)', category: 'View', keywords: ['theme', 'dark', 'light', 'appearance', 'mode'], run: appearance.toggleTheme },
      { id: 'view:density', title: 'Toggle density (compact / comfortable)', category: 'View', keywords: ['density', 'compact', 'comfortable', 'spacing', 'dense'], run: appearance.toggleDensity },
      { id: 'help:shortcuts', title: 'Keyboard shortcuts', category: 'Help', keywords: ['cheat sheet', 'keys', '?', 'shortcuts', 'help'], run: opts.openShortcuts },
      { id: 'session:logout', title: 'Log out', category: 'Session', keywords: ['disconnect', 'sign out', 'end session'], run: opts.logOut },
    );
    return out;
  };
}

function Highlighted({ text, ranges }: { text: string; ranges: [number, number][] }) {
  if (ranges.length === 0) return <>{text}</>;
  const parts: React.ReactNode[] = [];
  let at = 0;
  ranges.forEach(([s, e], i) => {
    if (s > at) parts.push(text.slice(at, s));
    parts.push(<mark key={i}>{text.slice(s, e)}</mark>);
    at = e;
  });
  if (at < text.length) parts.push(text.slice(at));
  return <>{parts}</>;
}

export function Palette({ commands, onClose }: { commands: (saved: SavedQuery[]) => PaletteCommand[]; onClose: () => void }) {
  const [query, setQuery] = useState('');
  const [saved, setSaved] = useState<SavedQuery[]>([]);
  const [highlight, setHighlight] = useState(0);
  const listRef = useRef<HTMLUListElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  // Before the palette is painted: what is typed right after Ctrl+K belongs to it.
  useLayoutEffect(() => inputRef.current?.focus(), []);

  useEffect(() => {
    let live = true;
    void storeSnapshot([LIBRARY_KEY]).then((s) => live && setSaved(readLibrary(s[LIBRARY_KEY])));
    return () => {
      live = false;
    };
  }, []);

  const all = useMemo(() => commands(saved), [commands, saved]);
  const ranked = useMemo(() => rankCommands(query, all), [query, all]);
  useEffect(() => setHighlight(0), [query]);
  useEffect(() => {
    listRef.current?.querySelector(`[data-index="${highlight}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [highlight]);

  const runAt = (i: number) => {
    const r = ranked[i];
    if (!r) return;
    onClose();
    r.command.run();
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    const n = ranked.length;
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      if (n) setHighlight((h) => (h + 1) % n);
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      if (n) setHighlight((h) => (h - 1 + n) % n);
    } else if (e.key === 'Home') {
      e.preventDefault();
      setHighlight(0);
    } else if (e.key === 'End') {
      e.preventDefault();
      if (n) setHighlight(n - 1);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      runAt(highlight);
    } else if (e.key === 'Tab') {
      e.preventDefault();
      e.stopPropagation();
    }
  };

  const status = ranked.length === 0 ? 'No commands match' : `${ranked.length} ${ranked.length === 1 ? 'command' : 'commands'}`;
  const activeId = ranked[highlight] ? `palette-item-${highlight}` : undefined;

  return (
    <Dialog label="Command palette" onClose={onClose} className="palette">
      <input
        ref={inputRef}
        className="palette-input"
        aria-label="Search commands"
        placeholder="Type a command…"
        value={query}
        onChange={(e) => setQuery(e.currentTarget.value)}
        onKeyDown={onKeyDown}
        role="combobox"
        aria-expanded={ranked.length > 0}
        aria-controls={ranked.length > 0 ? 'palette-list' : undefined}
        aria-activedescendant={activeId}
        autoComplete="off"
        spellCheck={false}
      />
      <div className="visually-hidden" role="status" aria-live="polite">{status}</div>
      {ranked.length === 0 ? (
        <p className="palette-empty">No commands match “{query.trim()}”.</p>
      ) : (
        <ul className="palette-list" id="palette-list" role="listbox" aria-label="Commands" ref={listRef}>
          {ranked.map((r, i) => (
            <li
              key={r.command.id}
              id={`palette-item-${i}`}
              data-index={i}
              role="option"
              aria-selected={i === highlight}
              className="palette-item"
              onMouseMove={() => i !== highlight && setHighlight(i)}
              onClick={() => runAt(i)}
            >
              <span className="palette-icon" aria-hidden="true">{CATEGORY_ICONS[r.command.category]}</span>
              <span className="palette-title"><Highlighted text={r.command.title} ranges={r.match.ranges} /></span>
              <span className="palette-category">{r.command.category}</span>
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}
