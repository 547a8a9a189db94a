import { useEffect, useState } from 'react';
import { focusFirstItem, onMenuKeyDown } from '../components/menuKeys';
import { Dialog } from '../components/Dialog';
import { usePopover } from '../components/usePopover';
import { useScope, useSession } from '../components/studio';
import { enabledModels, modelById, type ModelId } from './workspaceRules';

export const MODEL_ICONS: Record<ModelId, string> = { sql: '⌨', documents: '❏', vector: '⇗', graph: '⬡', cache: '⚡' };

export function WorkspacePicker() {
  const scope = useScope();
  const session = useSession();
  const pop = usePopover();
  const models = enabledModels(session.isEnabled);
  const current = scope.workspace ? modelById(scope.workspace) : undefined;
  // The name starts with what the button shows, so a spoken command finds it.
  const name = current ? `Workspace ${current.label}. Change workspace` : 'None — no workspace: this page shows no data model. Choose a workspace';
  useEffect(() => {
    if (pop.open) focusFirstItem(pop.panelRef.current);
  }, [pop.open, pop.panelRef]);
  return (
    <div className="scope-item popover-anchor">
      <span className="scope-caption">Workspace</span>
      <button
        type="button"
        ref={pop.buttonRef}
        className="scope-button"
        aria-label={name}
        aria-haspopup="menu"
        aria-expanded={pop.open}
        disabled={models.length === 0}
        onClick={pop.toggle}
      >
        {current ? (
          <>
            <span aria-hidden="true">{MODEL_ICONS[current.id]}</span> {current.label}
          </>
        ) : (
          'None'
        )}
        <span aria-hidden="true"> ▾</span>
      </button>
      {models.length === 0 && <span className="muted scope-note">No data engine is switched on for this server.</span>}
      {pop.open && (
        <div ref={pop.panelRef} className="popover" role="menu" aria-label="Workspaces" title="Workspace" onKeyDown={onMenuKeyDown}>
          {models.map((m) => (
            <button
              key={m.id}
              type="button"
              role="menuitemradio"
              aria-checked={m.id === scope.workspace}
              className="menu-item"
              onClick={() => {
                pop.close();
                scope.setWorkspace(m.id);
              }}
            >
              <span aria-hidden="true">{MODEL_ICONS[m.id]}</span>
              <span className="menu-main">
                {m.label}
                <span className="menu-sub">{m.description}</span>
              </span>
              {m.id === scope.workspace && <span aria-hidden="true">✓</span>}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export function DatabasePicker() {
  const scope = useScope();
  const [open, setOpen] = useState(false);
  const [name, setName] = useState('');
  const use = (n: string) => {
    if (n.trim() === '') return;
    scope.setDatabase(n);
    setOpen(false);
  };
  return (
    <div className="scope-item">
      <span className="scope-caption">Database</span>
      <button
        type="button"
        className="scope-button"
        aria-label={`Database ${scope.database}. Change database`}
        onClick={() => {
          setName(scope.database);
          setOpen(true);
        }}
      >
        <span className="mono scope-value" title={scope.database}>{scope.database}</span>
        <span aria-hidden="true"> ▾</span>
      </button>
      {open && (
        <Dialog label="Change database" onClose={() => setOpen(false)} className="database-dialog">
          <form
            onSubmit={(e) => {
              e.preventDefault();
              use(name);
            }}
          >
            <label>
              Database name
              <input value={name} onChange={(e) => setName(e.currentTarget.value)} onFocus={(e) => e.currentTarget.select()} spellCheck={false} />
            </label>
            <button type="submit" disabled={name.trim() === ''}>Use this database</button>
          </form>
          {scope.recents.length > 0 && (
            <section aria-label="Used before on this server">
              <h3>Used before on this server</h3>
              <ul className="recent-list">
                {scope.recents.map((r) => (
                  <li key={r}>
                    <button type="button" className="link-button mono" aria-current={r === scope.database || undefined} onClick={() => use(r)}>
                      {r}
                      {r === scope.database ? ' ✓' : ''}
                    </button>
                    <button type="button" className="icon-button" aria-label={`Forget ${r}`} onClick={() => scope.forget(r)}>✕</button>
                  </li>
                ))}
              </ul>
            </section>
          )}
          <p className="muted">
            Kestova has no database catalog, so this list is what Studio has seen you use — not what the server holds. A database is
            created by writing to it.
          </p>
        </Dialog>
      )}
    </div>
  );
}
