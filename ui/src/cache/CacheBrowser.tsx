// The cache page: a key browser for one namespace at a time, the key toolbar,
// the value viewer, export and import of a namespace, and the value kinds the
// engine has but the bridge does not carry yet. Every rule that turns the
// form's texts into a request (TTLs, increments, limits), the TTL texts and
// the confirmations come from the core; this file orders the requests and
// keeps only the newest answer of each kind.
import { ImportErrors } from '../components/ImportErrors';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import {
  evaluateActions, evaluateAvailability, availabilityBadge, availabilityText,
  type ActionDef, type CapabilityNeed, type EvaluatedAction,
} from '../components/availability';
import { ActionMenu, MenuButton, type MenuPosition, type MenuState } from '../components/ActionMenus';
import { ConfirmAction, type PendingAction } from '../components/ConfirmAction';
import { ConnectionBadges } from '../components/ConnectionBadges';
import { copyText, errorMessage } from '../components/clipboard';
import { DataState } from '../components/DataState';
import { formatNumber } from '../components/formats';
import { JsonViewer } from '../components/JsonViewer';
import { useNotifications } from '../components/notifications';
import { Field, Spinner, Toolbar } from '../components/pieces';
import { ResultView } from '../components/ResultView';
import type { QueryResult } from '../components/resultRules';
import { BottomViewer, SubTabs } from '../components/SubTabs';
import { useSession } from '../components/studio';
import { invoke } from '../platform/channel';
import type { CacheKeyRow, CacheOp, CacheTtl, WriteAccess } from '../platform/commands';
import { chooseOpenFile, chooseSaveTarget, deliverDownload } from '../platform/files';
import { parseExact } from '../platform/exactJson';
import {
  CLEARING_TEXT, NAMESPACE_OPS, Newest, VALUE_KINDS, comingSoonText, hasRoute, kindCapability, lastOpText, notCarriedCount,
  opCapability, rowKeyTarget, shownNamespace, sizeText, statusFlags, statusSummary,
  type LastOp, type Listing, type ValueKind,
} from './cacheRules';
import './cache.css';

type ViewerTab = 'value' | 'json' | 'details' | 'messages';
type Section = 'browse' | 'other';

interface KeyTarget {
  namespace: string;
  key: string;
}

/** The last reply with the key it answered for. */
interface LastReply {
  target: KeyTarget;
  reply: QueryResult;
  ttl: CacheTtl | null;
  valueJson: boolean;
}

interface ImportOutcome {
  imported: number;
  failed: number;
  errors: { item: number; error: string }[];
}

const LABELS: Record<CacheOp, string> = {
  get: 'Get', exists: 'Exists', ttl: 'TTL', set: 'Set', setnx: 'SetNx', incr: 'Incr', expire: 'Expire', persist: 'Persist', delete: 'Delete',
};

function cap(name: string, writes: boolean): CapabilityNeed {
  return opCapability({ op: name, label: name, group: 'open', writes, route: '/cache' }, '');
}

export function CacheBrowser() {
  const session = useSession();
  // Another connection starts a fresh page: nothing read from the last one shows.
  return <CachePage key={session.connection.id} />;
}

function CachePage() {
  const session = useSession();
  const notes = useNotifications();
  const connection = session.connection;

  const [access, setAccess] = useState<WriteAccess>({ canWrite: false, production: connection.production, reason: null });
  useEffect(() => {
    let live = true;
    invoke('cache.access', { connection: connection.id }).then(
      (a) => live && setAccess(a),
      () => live && setAccess({ canWrite: false, production: connection.production, reason: 'not connected' }),
    );
    return () => {
      live = false;
    };
  }, [connection.id, connection.production, connection.readOnly.readOnly, connection.permissions]);
  const writeReason = access.canWrite ? null : access.reason;

  const [namespace, setNamespace] = useState('default');
  const [pattern, setPattern] = useState('');
  const [limit, setLimit] = useState('100');
  const [currentKey, setCurrentKey] = useState('hello');
  const [value, setValue] = useState('world');
  const [setTtl, setSetTtl] = useState('');
  const [by, setBy] = useState('1');
  const [expireTtl, setExpireTtl] = useState('60000');

  const [listing, setListing] = useState<Listing | null>(null);
  const [last, setLast] = useState<LastReply | null>(null);
  const [lastOp, setLastOp] = useState<LastOp | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [exportMessage, setExportMessage] = useState<string | null>(null);
  const [importOutcome, setImportOutcome] = useState<ImportOutcome | null>(null);
  const [busyCount, setBusyCount] = useState(0);
  const busy = busyCount > 0;
  const [section, setSection] = useState<Section>('browse');
  const [viewer, setViewer] = useState<ViewerTab>('value');
  const [addOpen, setAddOpen] = useState(false);
  const [ioOpen, setIoOpen] = useState(false);
  const [pending, setPending] = useState<PendingAction | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [scanning, setScanning] = useState(false);

  const reads = useRef(new Newest());
  const scans = useRef(new Newest());

  const begin = () => setBusyCount((n) => n + 1);
  const end = () => setBusyCount((n) => Math.max(0, n - 1));
  const conn = connection.id;

  const loadedValue = last && typeof last.reply.cacheValue === 'string' ? last.reply.cacheValue : null;

  // ---- one runner for every key operation

  const runKey = async (op: CacheOp, target: KeyTarget, fields: { value?: string; ttl?: string; by?: string } = {}) => {
    const label = LABELS[op];
    const ticket = reads.current.take();
    begin();
    setError(null);
    const t0 = performance.now();
    const ms = () => Math.round(performance.now() - t0);
    try {
      const answer = await invoke('cache.run', { connection: conn, op, namespace: target.namespace, key: target.key, ...fields });
      if (!reads.current.isNewest(ticket)) return;
      if ('inputError' in answer) {
        setLastOp({ label, ok: false, ms: ms() });
        setError(answer.inputError);
        setViewer('messages');
        return;
      }
      const reply = answer.reply as QueryResult;
      const ok = reply.ok !== false && reply.status !== 'error';
      setLast({ target, reply, ttl: answer.ttl, valueJson: answer.valueJson });
      setLastOp({ label, ok, ms: ms() });
      if (ok) {
        setViewer('value');
      } else {
        setError(typeof reply.error === 'string' && reply.error ? reply.error : 'request failed');
        setViewer('messages');
      }
    } catch (e) {
      if (!reads.current.isNewest(ticket)) return;
      setLast(null);
      setLastOp({ label, ok: false, ms: ms() });
      setError(errorMessage(e));
      setViewer('messages');
    } finally {
      end();
    }
  };

  /** Makes `key` current and reads it (row click, Enter, "Get value"). */
  const chooseKey = (key: string, ns = listing?.namespace ?? namespace) => {
    setCurrentKey(key);
    void runKey('get', { namespace: ns, key });
  };

  const here = (key = currentKey): KeyTarget => ({ namespace, key });

  // ---- steps that may ask first

  const confirmThen = async (step: 'delete' | 'persist' | 'set', target: KeyTarget, run: () => void) => {
    begin();
    try {
      const c = await invoke('cache.confirmation', { connection: conn, step, namespace: target.namespace, key: target.key });
      if (!c.asked) return run();
      setPending({ title: c.title, summary: c.summary, typed: c.typed, phrase: c.phrase, run });
    } catch (e) {
      setError(errorMessage(e));
      setViewer('messages');
    } finally {
      end();
    }
  };

  const doSet = (target: KeyTarget) => void confirmThen('set', target, () => void runKey('set', target, { value, ttl: setTtl }));
  const doSetNx = (target: KeyTarget) => void runKey('setnx', target, { value, ttl: setTtl });
  const doIncr = (target: KeyTarget) => void runKey('incr', target, { by });
  const doExpire = (target: KeyTarget) => void runKey('expire', target, { ttl: expireTtl });
  const doPersist = (target: KeyTarget) => void confirmThen('persist', target, () => void runKey('persist', target));
  const doDelete = (target: KeyTarget) => void confirmThen('delete', target, () => void runKey('delete', target));

  // ---- listing keys

  const listKeys = async (more: boolean) => {
    // A continued scan keeps the namespace, pattern and limit it started with.
    const from = more && listing ? listing : null;
    const scan = from ? { namespace: from.namespace, pattern: from.pattern, limit: from.limit } : { namespace, pattern, limit };
    const cursor = from?.nextCursor ?? undefined;
    if (more && !cursor) return;
    const ticket = scans.current.take();
    begin();
    setScanning(true);
    setError(null);
    const t0 = performance.now();
    try {
      const answer = await invoke('cache.keys', { connection: conn, ...scan, ...(cursor ? { cursor } : {}) });
      if (!scans.current.isNewest(ticket)) return;
      const elapsedMs = Math.round(performance.now() - t0);
      if ('inputError' in answer) {
        setLastOp({ label: 'List keys', ok: false, ms: elapsedMs });
        setError(answer.inputError);
        setViewer('messages');
        return;
      }
      setLastOp({ label: 'List keys', ok: answer.ok, ms: elapsedMs });
      if (!answer.ok || !answer.hasJson) {
        if (!answer.ok) {
          setError(answer.error ?? 'request failed');
          setViewer('messages');
        }
        if (!from) setListing(null);
        return;
      }
      setListing({
        ...scan,
        keys: from ? [...from.keys, ...answer.keys] : answer.keys,
        nextCursor: answer.nextCursor,
        scanTruncated: answer.scanTruncated,
        scanned: answer.scanned,
        elapsedMs,
      });
      setSection('browse');
    } catch (e) {
      if (!scans.current.isNewest(ticket)) return;
      setLastOp({ label: 'List keys', ok: false, ms: Math.round(performance.now() - t0) });
      setError(errorMessage(e));
      setViewer('messages');
      if (!from) setListing(null);
    } finally {
      if (scans.current.isNewest(ticket)) setScanning(false);
      end();
    }
  };

  // ---- export and import

  const exportNamespace = async () => {
    const ns = namespace;
    const shown = shownNamespace(ns.trim());
    begin();
    setError(null);
    setExportMessage(null);
    setImportOutcome(null);
    try {
      const name = await invoke('cache.exportName', { namespace: ns });
      const target = await chooseSaveTarget(name);
      if (!target) return;
      const answer = await invoke('cache.export', { connection: conn, namespace: ns, pattern, target });
      if (!answer.ok) {
        setError(answer.error || 'export failed');
        setViewer('messages');
        notes.ioOutcome('Cache export', shown, false, answer.error || 'export failed');
        return;
      }
      deliverDownload(answer.file);
      setExportMessage(answer.message);
      setViewer('messages');
      notes.ioOutcome('Cache export', shown, true, answer.message);
    } catch (e) {
      setError(errorMessage(e));
      setViewer('messages');
      notes.ioOutcome('Cache export', shown, false, errorMessage(e));
    } finally {
      end();
    }
  };

  const importFailed = (message: string) => {
    setError(message);
    setViewer('messages');
    notes.notify('error', 'Cache import failed', message);
  };

  const importEntries = async () => {
    const ns = namespace;
    setError(null);
    setExportMessage(null);
    setImportOutcome(null);
    let file;
    try {
      file = await chooseOpenFile('.json,application/json');
    } catch (e) {
      return importFailed(errorMessage(e));
    }
    if (!file) return;
    const ref = 'path' in file ? { path: file.path } : { fileId: file.fileId };
    begin();
    try {
      const check = await invoke('cache.importCheck', { file: ref });
      if ('fileError' in check) return importFailed(check.fileError);
      const c = await invoke('cache.confirmation', { connection: conn, step: 'import', namespace: ns, count: check.count });
      const run = () => void sendImport(ns, ref);
      if (c.asked) setPending({ title: c.title, summary: c.summary, typed: c.typed, phrase: c.phrase, run });
      else run();
    } catch (e) {
      importFailed(errorMessage(e));
    } finally {
      end();
    }
  };

  const sendImport = async (ns: string, file: { path: string } | { fileId: string }) => {
    begin();
    const t0 = performance.now();
    const ms = () => Math.round(performance.now() - t0);
    try {
      const answer = await invoke('cache.import', { connection: conn, namespace: ns, file });
      if ('fileError' in answer) {
        setLastOp({ label: 'Import', ok: false, ms: ms() });
        return importFailed(answer.fileError);
      }
      setLastOp({ label: 'Import', ok: !answer.error && answer.failed === 0, ms: ms() });
      if (answer.error) setError(answer.error);
      if (answer.counted) {
        setImportOutcome({ imported: answer.imported, failed: answer.failed, errors: answer.errors });
        notes.importSummary('Cache import', shownNamespace(ns), answer.imported, answer.failed);
      } else if (answer.error) {
        notes.notify('error', 'Cache import failed', answer.error);
      }
      setViewer('messages');
    } catch (e) {
      setLastOp({ label: 'Import', ok: false, ms: ms() });
      importFailed(errorMessage(e));
    } finally {
      end();
    }
  };

  // ---- actions and their menus

  const production = access.production;
  // The runs read the page's current texts, so the list is made on every draw.
  const keyActions: ActionDef<KeyTarget>[] = [
      { id: 'key.get', label: 'Get value', group: 'open', capability: cap('Get', false), run: (t) => chooseKey(t.key, t.namespace) },
      { id: 'key.ttl', label: 'Read TTL', group: 'open', capability: cap('Ttl', false), run: (t) => void runKey('ttl', t) },
      { id: 'key.set', label: 'Set value', group: 'data', capability: cap('Set', true), confirm: production ? 'typed' : 'none', run: doSet },
      { id: 'key.incr', label: 'Increment', group: 'data', capability: cap('Incr', true), run: doIncr },
      { id: 'key.expire', label: 'Set expiry', group: 'data', capability: cap('Expire', true), run: doExpire },
      { id: 'key.persist', label: 'Remove expiry', group: 'data', capability: cap('Persist', true), confirm: production ? 'typed' : 'none', run: doPersist },
      { id: 'key.copyKey', label: 'Copy key', group: 'utility', run: (t) => void copyText(t.key).catch(() => undefined) },
      {
        id: 'key.copyValue', label: 'Copy value', group: 'utility',
        disabled: () => (loadedValue === null ? 'Get the value first; nothing has been fetched yet.' : null),
        run: () => loadedValue !== null && void copyText(loadedValue).catch(() => undefined),
      },
      { id: 'key.delete', label: (t) => `Delete ${t.key}`, group: 'dangerous', capability: cap('Delete', true), confirm: production ? 'typed' : 'confirm', run: doDelete },
  ];

  const whileBusy = () => (busy ? 'Wait for the request in progress to finish.' : null);
  const namespaceActions: ActionDef<{ namespace: string }>[] = [
    { id: 'namespace.refresh', label: 'Refresh keys', group: 'utility', capability: cap('Keys', false), disabled: whileBusy, run: () => void listKeys(false) },
    { id: 'namespace.export', label: 'Export namespace', group: 'io', capability: cap('Export', false), disabled: whileBusy, run: () => void exportNamespace() },
    { id: 'namespace.import', label: 'Import entries', group: 'io', capability: cap('Import', true), confirm: production ? 'typed' : 'none', disabled: whileBusy, run: () => void importEntries() },
    { id: 'namespace.flush', label: 'Flush namespace', group: 'dangerous', capability: { comingSoon: CLEARING_TEXT }, run: () => undefined },
  ];

  const kindActions = (kind: ValueKind): ActionDef<{ namespace: string; kind: string }>[] =>
    kind.ops.map((o) => ({ id: `${kind.id}.${o.op}`, label: o.label, group: o.group, capability: opCapability(o, comingSoonText(kind.label, true)), run: () => undefined }));

  const situation = session.situation;
  const openKeyMenu = (key: string, at: MenuPosition) =>
    setMenu({ label: `Actions for ${key}`, at, actions: evaluateActions(keyActions, { namespace: listing?.namespace ?? namespace, key }, situation) as EvaluatedAction<unknown>[], target: { namespace: listing?.namespace ?? namespace, key } });

  // ---- drawing

  const counts = notCarriedCount();
  const writable = access.canWrite;
  const expireBlank = expireTtl.trim() === '';

  return (
    <div className="cache-page" aria-busy={busy || undefined}>
      <Toolbar label="Cache">
        <button type="button" aria-expanded={addOpen} onClick={() => setAddOpen((o) => !o)} title={writeReason ?? 'Write a value to the key named below'}>
          Add key
        </button>
        <button type="button" disabled={busy} onClick={() => void listKeys(false)}>
          List keys
        </button>
        <Field label="Namespace">
          <input
            className="cache-ns"
            value={namespace}
            placeholder="default"
            title="No route lists namespaces, so there is no catalog to pick from — type the one you want."
            onChange={(e) => setNamespace(e.currentTarget.value)}
            onKeyDown={(e) => e.key === 'Enter' && !busy && void listKeys(false)}
          />
        </Field>
        <Field label="Pattern">
          <input
            className="cache-pattern"
            value={pattern}
            placeholder="user:*"
            title="Glob pattern, applied by the server — * matches any run of characters; empty lists everything"
            onChange={(e) => setPattern(e.currentTarget.value)}
            onKeyDown={(e) => e.key === 'Enter' && !busy && void listKeys(false)}
          />
        </Field>
        <Field label="Limit">
          <input className="cache-limit" value={limit} inputMode="numeric" title="Page size for one scan" onChange={(e) => setLimit(e.currentTarget.value)} />
        </Field>
        <MenuButton
          label="Namespace actions"
          title="Refresh, export, import — and what the API does not yet carry"
          menuLabel={`Actions for ${shownNamespace(namespace)}`}
          actions={evaluateActions(namespaceActions, { namespace }, situation) as EvaluatedAction<unknown>[]}
          target={{ namespace }}
        />
        <button type="button" aria-expanded={ioOpen} onClick={() => setIoOpen((o) => !o)} title="Download the namespace as JSON, or bulk-import entries into it">
          Export / Import
        </button>
        {busy ? <Spinner label="Working" /> : null}
        <ConnectionBadges of={connection} className="cache-badges" />
      </Toolbar>

      {addOpen ? (
        <section className="cache-panel" aria-label="Add key">
          <Field label="Value (for set)">
            <textarea rows={2} value={value} onChange={(e) => setValue(e.currentTarget.value)} />
          </Field>
          <Field label="TTL ms (optional)">
            <input value={setTtl} inputMode="numeric" onChange={(e) => setSetTtl(e.currentTarget.value)} />
          </Field>
          <div className="cache-panel-buttons">
            <button type="button" disabled={busy || !writable} title={writeReason ?? 'Set the value (and optional TTL)'} onClick={() => doSet(here())}>
              Set
            </button>
            <button type="button" disabled={busy || !writable} title={writeReason ?? 'Set the value (and optional TTL) only if the key does not exist yet'} onClick={() => doSetNx(here())}>
              SetNx
            </button>
          </div>
          <p className="muted cache-note">Writes the key named in the key toolbar below.</p>
        </section>
      ) : null}

      {ioOpen ? (
        <section className="cache-panel" aria-label="Export and import">
          <div className="cache-panel-buttons">
            <button type="button" disabled={busy} title="Download the namespace's entries (filtered by the pattern above, if set) as JSON" onClick={() => void exportNamespace()}>
              Export namespace
            </button>
            <button type="button" disabled={busy || !writable} title={writeReason ?? 'Choose a JSON file of entries to import'} onClick={() => void importEntries()}>
              Import
            </button>
          </div>
          <p className="muted cache-note">
            A JSON array of <code>{'{"key": "...", "value": "...", "ttl_ms": 60000}'}</code> entries (<code>ttl_ms</code> optional) — the shape the export produces.
          </p>
        </section>
      ) : null}

      <SubTabs
        label="Cache sections"
        active={section}
        onSelect={(id) => setSection(id as Section)}
        tabs={[
          { id: 'browse', label: 'Browse keys', count: listing ? listing.keys.length : null },
          { id: 'other', label: 'Other data types', count: counts },
        ]}
      />

      {section === 'browse' ? (
        <>
          <KeysTable
            listing={listing}
            scanning={scanning}
            currentKey={listing && listing.namespace === namespace ? currentKey : null}
            onChoose={(key) => chooseKey(key)}
            onMenu={openKeyMenu}
          />
          <div className="cache-keys-foot">
            <p className="muted cache-note">
              <code>/cache/keys</code> returns key, TTL and size only — no type, no last accessed.
            </p>
            {listing?.nextCursor ? (
              <button type="button" disabled={busy} title="Continue the server-side scan from the cursor it returned" onClick={() => void listKeys(true)}>
                Load more
              </button>
            ) : null}
          </div>

          <Toolbar label="Entry actions">
            <Field label="Key">
              <input className="cache-key" value={currentKey} onChange={(e) => setCurrentKey(e.currentTarget.value)} />
            </Field>
            <button type="button" disabled={busy} onClick={() => chooseKey(currentKey, namespace)}>
              Get
            </button>
            <button type="button" disabled={busy} onClick={() => void runKey('exists', here())}>
              Exists
            </button>
            <button type="button" disabled={busy} onClick={() => void runKey('ttl', here())}>
              TTL
            </button>
            <Field label="By">
              <input className="cache-by" value={by} onChange={(e) => setBy(e.currentTarget.value)} />
            </Field>
            <button type="button" disabled={busy || !writable} title={writeReason ?? "Atomically add 'By' to the integer value of the key"} onClick={() => doIncr(here())}>
              Incr
            </button>
            <Field label="TTL ms">
              <input className="cache-expire" value={expireTtl} inputMode="numeric" onChange={(e) => setExpireTtl(e.currentTarget.value)} />
            </Field>
            <button type="button" disabled={busy || !writable || expireBlank} title={writeReason ?? "Set or replace the key's time-to-live"} onClick={() => doExpire(here())}>
              Expire
            </button>
            <button type="button" disabled={busy || !writable} title={writeReason ?? "Remove the key's TTL so it never expires"} onClick={() => doPersist(here())}>
              Persist
            </button>
            <button type="button" className="danger" disabled={busy || !writable} title={writeReason ?? 'Delete the key'} onClick={() => doDelete(here())}>
              Delete
            </button>
          </Toolbar>

          <BottomViewer
            label="Value"
            active={viewer === 'json' && !last?.valueJson ? 'value' : viewer}
            onSelect={(id) => setViewer(id as ViewerTab)}
            actions={
              <button
                type="button"
                className="cache-icon"
                aria-label="Copy value"
                disabled={loadedValue === null}
                title={loadedValue === null ? 'Get the value first; nothing has been fetched yet.' : 'Copy value'}
                onClick={() => loadedValue !== null && void copyText(loadedValue).catch((e: unknown) => setError(errorMessage(e)))}
              >
                <svg viewBox="0 0 16 16" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.4">
                  <rect x="5.5" y="5.5" width="8" height="8" rx="1.5" />
                  <path d="M10.5 3.5v-1a1 1 0 0 0-1-1h-6a1 1 0 0 0-1 1v6a1 1 0 0 0 1 1h1" />
                </svg>
              </button>
            }
            views={[
              { id: 'value', label: 'Value', content: last ? <ResultView result={last.reply} /> : <p className="muted">No value read yet.</p> },
              ...(last?.valueJson && loadedValue !== null
                ? [{ id: 'json', label: 'JSON', content: <JsonTab value={loadedValue} /> }]
                : []),
              { id: 'details', label: 'Details', content: <Details last={last} listing={listing} /> },
              { id: 'messages', label: 'Messages', content: <Messages error={error} exportMessage={exportMessage} importOutcome={importOutcome} /> },
            ]}
          />
        </>
      ) : (
        <OtherKinds situation={situation} kindActions={kindActions} namespace={namespace} />
      )}

      <StatusLine listing={listing} lastOp={lastOp} />

      <ConfirmAction pending={pending} onClose={() => setPending(null)} />
      {menu ? <ActionMenu state={menu} onClose={() => setMenu(null)} /> : null}
    </div>
  );
}

// ---- the keys table

function KeysTable({ listing, scanning, currentKey, onChoose, onMenu }: {
  listing: Listing | null;
  scanning: boolean;
  currentKey: string | null;
  onChoose: (key: string) => void;
  onMenu: (key: string, at: MenuPosition) => void;
}) {
  const rows = useRef<(HTMLTableRowElement | null)[]>([]);
  if (!listing && scanning) return <DataState loading label="keys" />;
  if (!listing) {
    return (
      <div className="data-state data-empty cache-empty">
        <p className="data-empty-title">No keys listed</p>
        <p className="muted">Name a namespace — no route lists them — then List keys.</p>
      </div>
    );
  }
  if (listing.keys.length === 0) {
    return (
      <div className="data-state data-empty cache-empty">
        <p className="data-empty-title">No keys matched</p>
        <p className="muted">Broaden the pattern, or add an entry with Add key.</p>
      </div>
    );
  }
  const keys = listing.keys;
  const currentAt = keys.findIndex((k) => k.key === currentKey);
  const tabAt = currentAt >= 0 ? currentAt : 0;
  const onKey = (e: ReactKeyboardEvent<HTMLTableRowElement>, row: CacheKeyRow, i: number) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      onChoose(row.key);
      return;
    }
    if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) {
      e.preventDefault();
      const r = e.currentTarget.getBoundingClientRect();
      onMenu(row.key, { x: r.left + 24, y: r.bottom });
      return;
    }
    const to = rowKeyTarget(e.key, i, keys.length);
    if (to === null) return;
    e.preventDefault();
    rows.current[to]?.focus();
  };
  return (
    <div className="cache-keys-scroll">
      <table className="plain-table cache-keys" aria-label="Keys">
        <thead>
          <tr>
            <th scope="col">Key</th>
            <th scope="col" className="cache-ttl-col">TTL</th>
            <th scope="col" className="cache-size-col">Size</th>
          </tr>
        </thead>
        <tbody>
          {keys.map((row, i) => (
            <tr
              key={`${i}:${row.key}`}
              ref={(el) => {
                rows.current[i] = el;
              }}
              tabIndex={i === tabAt ? 0 : -1}
              title="Load this key's value"
              aria-current={i === currentAt ? 'true' : undefined}
              className={i === currentAt ? 'cache-row-current' : undefined}
              onClick={() => onChoose(row.key)}
              onKeyDown={(e) => onKey(e, row, i)}
              onContextMenu={(e) => {
                e.preventDefault();
                onMenu(row.key, { x: e.clientX, y: e.clientY });
              }}
            >
              <td className="mono cache-key-cell">{row.key}</td>
              <td className={`cache-ttl cache-ttl-${row.ttl.state}`} title={row.ttl.title}>
                {row.ttl.text}
              </td>
              <td className="cache-size-col">{sizeText(row.bytes)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

// ---- viewer tabs

function JsonTab({ value }: { value: string }) {
  const parsed = useMemo(() => {
    try {
      return { ok: true as const, value: parseExact(value.trim()) };
    } catch {
      return { ok: false as const };
    }
  }, [value]);
  return (
    <div>
      <p className="muted">Studio parsed this string as JSON. The server reports no key type.</p>
      {parsed.ok ? <JsonViewer value={parsed.value} label="Parsed value" /> : null}
    </div>
  );
}

function Details({ last, listing }: { last: LastReply | null; listing: Listing | null }) {
  if (!last || last.target.key.trim() === '') return <p className="muted">Read a key to see what the server reported about it.</p>;
  const row = listing && listing.namespace === last.target.namespace ? listing.keys.find((k) => k.key === last.target.key) : undefined;
  const ttl = last.ttl ?? row?.ttl ?? null;
  return (
    <dl className="cache-details">
      <dt>Namespace</dt>
      <dd>{shownNamespace(last.target.namespace)}</dd>
      <dt>Key</dt>
      <dd className="mono">{last.target.key}</dd>
      <dt>TTL</dt>
      <dd className={ttl ? `cache-ttl cache-ttl-${ttl.state}` : undefined} title={ttl?.title}>
        {ttl ? ttl.text : '—'}
      </dd>
      <dt>Size</dt>
      <dd>{sizeText(row?.bytes)}</dd>
    </dl>
  );
}

function Messages({ error, exportMessage, importOutcome }: { error: string | null; exportMessage: string | null; importOutcome: ImportOutcome | null }) {
  if (!error && !exportMessage && !importOutcome) return <p className="muted">No messages.</p>;
  return (
    <div className="cache-messages" aria-live="polite">
      {error ? (
        <p className="field-error" role="alert">
          {error}
        </p>
      ) : null}
      {exportMessage ? <p>{exportMessage}</p> : null}
      {importOutcome ? (
        <>
          <p>
            {formatNumber(importOutcome.imported)} imported, {formatNumber(importOutcome.failed)} failed.
          </p>
          <ImportErrors errors={importOutcome.errors} className="plain-table" />
        </>
      ) : null}
    </div>
  );
}

// ---- other value kinds

function OtherKinds({ situation, kindActions, namespace }: {
  situation: ReturnType<typeof useSession>['situation'];
  kindActions: (kind: ValueKind) => ActionDef<{ namespace: string; kind: string }>[];
  namespace: string;
}) {
  return (
    <div className="cache-kinds">
      {VALUE_KINDS.map((kind) => {
        const availability = evaluateAvailability(kindCapability(kind), situation);
        const badge = availabilityBadge(availability);
        const reason = availabilityText(availability);
        return (
          <section key={kind.id} className="cache-kind" aria-label={kind.label}>
            <header className="cache-kind-head">
              <h3>{kind.label}</h3>
              <span className={badge ? 'badge' : 'badge badge-on'} title={reason ?? undefined}>
                {badge ?? 'Available'}
              </span>
            </header>
            <p>{kind.summary}</p>
            {reason ? <p className="muted cache-note">{reason}</p> : null}
            <ul className="cache-kind-ops">
              {kind.ops.map((o) => (
                <li key={o.op}>{o.label}</li>
              ))}
            </ul>
            {!hasRoute(kind) ? (
              <MenuButton
                label={`${kind.singular} operations`}
                menuLabel={`Actions for ${kind.label}`}
                actions={evaluateActions(kindActions(kind), { namespace, kind: kind.id }, situation) as EvaluatedAction<unknown>[]}
                target={{ namespace, kind: kind.id }}
              />
            ) : null}
          </section>
        );
      })}
      <p className="muted cache-note">{CLEARING_TEXT}</p>
      <p className="visually-hidden">{NAMESPACE_OPS.length} namespace operations</p>
    </div>
  );
}

// ---- status line

function StatusLine({ listing, lastOp }: { listing: Listing | null; lastOp: LastOp | null }) {
  return (
    <div className="cache-status" role="status" aria-label="Cache status">
      <span title={listing ? 'Keys shown, keys the server scanned, and the round trip measured in the browser' : undefined}>{statusSummary(listing)}</span>
      {statusFlags(listing).map((f) => (
        <span key={f.text} className="badge" title={f.title}>
          {f.text}
        </span>
      ))}
      {lastOp ? (
        <span className={lastOp.ok ? 'cache-lastop' : 'cache-lastop cache-lastop-failed'} title="Round trip measured in the browser, not a server timing">
          {lastOpText(lastOp)}
        </span>
      ) : null}
    </div>
  );
}
