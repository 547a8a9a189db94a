// The SQL console: query tabs over an editor and an output area. The core
// decides what a run command sends (sql.plan) and what must be confirmed; this
// page sends the requests one after another, keeps each tab's output, and
// files history and saved queries under the connection the run started on.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { errorMessage } from '../components/clipboard';
import { ConfirmAction, type PendingAction } from '../components/ConfirmAction';
import { EditableResultGrid, type EditBinding } from '../components/EditableResultGrid';
import { formatElapsed, formatNumber } from '../components/formats';
import { useNotifications } from '../components/notifications';
import { filterHistory, filterLibrary, relativeTime, saveQuery, deleteSavedQuery, shortSql } from '../components/queryLibrary';
import { gridTextMeasure } from '../components/columnFit';
import { ResultView } from '../components/ResultView';
import { rowWindow } from '../components/rowWindow';
import type { QueryResult } from '../components/resultRules';
import { peekRequest, raiseSignal, takeRequest, useRequestsVersion } from '../components/screenRequests';
import { useNavigation, useSession, useTabs, type PageProps, type TabsApi } from '../components/studio';
import { invoke } from '../platform/channel';
import { freeKeptResult } from '../platform/resultRows';
import type { EditGate, RunPlanAnswer, TableSchema } from '../platform/commands';
import { newQueryTabTitle } from '../frame/workspaceRules';
import { offerShortcutGroup } from '../frame/Shortcuts';
import { SqlEditor, type SqlEditorHandle } from './editor/SqlEditor';
import {
  answerOk, CANCELLED_NOTICE, clampSplit, completionMessage, EXAMPLES, logLine, numberField, parseErrorPlace, readSplit, rowsAffectedOf,
  RUN_TIP_ALL, RUN_TIP_SELECTION, scriptHead, SPLIT_DEFAULT, SPLIT_KEY, statusLine, stepToShow, type PlannedRequest, type ScriptStep,
} from './consoleRules';
import { clearHistory, recordHistory, storeLibrary, useHistory, useLibrary } from './queryStore';
import { QueryTabs } from './QueryTabs';
import { freeKeptResultsPaced, PlanRequests, RunHandle, sendRequest, type RunSettings } from './runner';
import { LibraryActions, TableTransfer } from './TableTransfer';
import './console.css';

export { DEFAULT_ROW_CAP } from './consoleRules';

// The console handles these keys (its tab strip, the editor and the split), so the sheet lists them.
for (const group of ['Query tabs', 'SQL editor', 'Editor / results split']) offerShortcutGroup(group);

type OutputTab = 'results' | 'messages' | 'plan' | 'history' | 'saved' | 'examples';
type Mode = 'run' | 'current' | 'script' | 'whole' | 'explain';

interface TabOutput {
  result: QueryResult | null;
  resultRef?: string;
  error: string | null;
  editGate: EditGate | null;
  editHint: string | null;
  errorAt: { text: string; base: number } | null;
  /** The connection the shown answer came from: row edits go there. */
  connection: string | null;
  steps: ScriptStep[];
  shown: number;
  timing: { plan: boolean; ms: number } | null;
  lastRun: { text: string; label: string; structure: boolean } | null;
  cancelled: boolean;
  plan: { result: QueryResult; resultRef?: string } | null;
}

const EMPTY: TabOutput = {
  result: null, error: null, editGate: null, editHint: null, errorAt: null, connection: null, steps: [], shown: -1,
  timing: null, lastRun: null, cancelled: false, plan: null,
};

const FIRST_DRAFT = 'SELECT * FROM users';

/** What the toolbar needs to know about a draft: packed in a string, so an edit that leaves both the same redraws nothing. */
function draftFacts(draft: string): string {
  return `${/\S/.test(draft) ? 'text' : 'blank'}:${/^\s*select/i.test(draft) ? 'select' : 'other'}`;
}

/** Facts about the active draft, followed without redrawing the page on every keystroke. */
function useDraftFacts(tabs: TabsApi, tabId: string | null): { blank: boolean; canExplain: boolean } {
  const facts = useSyncExternalStore(tabs.watchDrafts, () => (tabId ? draftFacts(tabs.draftOf(tabId)) : 'blank:other'));
  return { blank: facts.startsWith('blank'), canExplain: facts.endsWith('select') };
}

/** Whether the selection holds more than white space: the Run button then runs it. */
function selectionHasText(draft: string, start: number, end: number): boolean {
  return end > start && /\S/.test(draft.slice(start, end));
}

export function SqlConsole(_props: PageProps) {
  const tabs = useTabs();
  const session = useSession();
  const nav = useNavigation();
  const notes = useNotifications();
  const connection = session.connection.id;
  const active = tabs.activeTab;
  const editor = useRef<SqlEditorHandle>(null);
  // Only whether there is a selection is state: the caret moves on every keystroke.
  // It is set only when it flips: even a same-value set can redraw the console once.
  const [hasSelection, setHasSelectionState] = useState(false);
  const hasSelectionRef = useRef(false);
  const setHasSelection = useCallback((v: boolean) => {
    if (hasSelectionRef.current === v) return;
    hasSelectionRef.current = v;
    setHasSelectionState(v);
  }, []);
  const [outputs, setOutputs] = useState<Record<string, TabOutput>>({});
  const [outputTab, setOutputTab] = useState<OutputTab>('results');
  const [format, setFormat] = useState<RunSettings['format']>('native');
  const [maxRows, setMaxRows] = useState('');
  const [ttl, setTtl] = useState('');
  const [carryOn, setCarryOn] = useState(false);
  const [running, setRunning] = useState<{ tabId: string; started: number; handle: RunHandle } | null>(null);
  const [pending, setPending] = useState<PendingAction | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [saving, setSaving] = useState<string | null>(null);
  const [split, setSplit] = useState(SPLIT_DEFAULT);
  const library = useLibrary();
  const runningRef = useRef(running);
  runningRef.current = running;
  const settingsRef = useRef<RunSettings>({ format, maxRows: undefined, cacheTtlMs: undefined });
  settingsRef.current = { format, maxRows: numberField(maxRows), cacheTtlMs: numberField(ttl) };
  const carryRef = useRef(carryOn);
  carryRef.current = carryOn;

  const out = (active && outputs[active.id]) || EMPTY;
  const patch = useCallback((tabId: string, change: Partial<TabOutput> | ((o: TabOutput) => Partial<TabOutput>)) => {
    setOutputs((all) => {
      const was = all[tabId] ?? EMPTY;
      return { ...all, [tabId]: { ...was, ...(typeof change === 'function' ? change(was) : change) } };
    });
  }, []);

  // Whenever the connection's workspace has no query tab, a first one opens.
  useEffect(() => {
    if (tabs.connectionId && tabs.tabs.length === 0) tabs.openTab({ title: 'Query 1', draft: FIRST_DRAFT });
  }, [tabs, tabs.connectionId, tabs.tabs.length]);

  // Outputs of closed tabs go with them.
  useEffect(() => {
    const open = new Set(tabs.tabs.map((t) => t.id));
    setOutputs((all) => {
      const gone = Object.keys(all).filter((id) => !open.has(id));
      if (!gone.length) return all;
      const next = { ...all };
      for (const id of gone) delete next[id];
      return next;
    });
  }, [tabs.tabs]);

  // Replies the core keeps for these outputs; one no output shows any more is let go.
  const keptRefs = useRef(new Set<string>());
  useEffect(() => {
    const now = new Set<string>();
    for (const o of Object.values(outputs)) {
      if (o.resultRef) now.add(o.resultRef);
      if (o.plan?.resultRef) now.add(o.plan.resultRef);
      for (const s of o.steps) if (s.resultRef) now.add(s.resultRef);
    }
    const gone: string[] = [];
    for (const ref of keptRefs.current) if (!now.has(ref)) gone.push(ref);
    freeKeptResultsPaced(gone, freeKeptResult);
    keptRefs.current = now;
  }, [outputs]);
  useEffect(() => () => freeKeptResultsPaced(keptRefs.current, freeKeptResult), []);

  useEffect(() => {
    void invoke('store.snapshot', { keys: [SPLIT_KEY] }).then((s) => setSplit(readSplit(s[SPLIT_KEY])), () => {});
  }, []);

  const showStep = useCallback(
    (tabId: string, steps: ScriptStep[], i: number, conn: string | null) => {
      const s = steps[i];
      if (!s) return;
      const change: Partial<TabOutput> = {
        result: s.result, error: s.error, errorAt: !s.ok && s.start !== null ? { text: s.sql, base: s.start } : null,
        editGate: null, editHint: null, shown: i, connection: conn, lastRun: { text: s.sql, label: s.label, structure: s.structure },
      };
      if (s.resultRef !== undefined) change.resultRef = s.resultRef;
      else change.resultRef = undefined;
      patch(tabId, change);
      setOutputTab(s.ok ? 'results' : 'messages');
    },
    [patch],
  );

  const execute = useCallback(
    async (tabId: string, conn: string, plan: RunPlanAnswer, explain: boolean) => {
      if (runningRef.current) return;
      const handle = new RunHandle(conn);
      const run = { tabId, started: performance.now(), handle };
      runningRef.current = run;
      setRunning(run);
      patch(tabId, { steps: [], shown: -1, error: null, errorAt: null, cancelled: false });
      const steps: ScriptStep[] = [];
      const planned = new PlanRequests(plan);
      let lost: string | null = null;
      try {
        for (let i = 0; i < planned.count && !handle.cancelled; i++) {
          let req: PlannedRequest;
          try {
            req = await planned.at(i);
          } catch (e) {
            lost = errorMessage(e);
            break;
          }
          if (handle.cancelled) break;
          const sent = sendRequest(handle, req, i + 1, settingsRef.current, explain);
          // The grid's fonts are read while the first answer is on its way, not after it arrives.
          if (i === 0) gridTextMeasure();
          const step = await sent;
          steps.push(step);
          if (!step.cancelled) void recordHistory(conn, { sql: req.text, ts: Date.now(), ok: step.ok });
          if (step.cancelled || (!step.ok && !carryRef.current)) break;
        }
      } finally {
        const ms = performance.now() - run.started;
        runningRef.current = null;
        setRunning(null);
        const cancelled = handle.cancelled;
        const last = steps[steps.length - 1];
        if (cancelled) {
          patch(tabId, { error: null, errorAt: null, editGate: null, editHint: null, cancelled: true, timing: { plan: explain, ms } });
          setOutputTab('messages');
        } else if (steps.length >= 2) {
          patch(tabId, { steps, timing: { plan: false, ms } });
          showStep(tabId, steps, stepToShow(steps), conn);
          if (steps.some((s) => !s.ok)) setOutputTab('messages');
        } else if (last) {
          const change: Partial<TabOutput> = {
            result: last.result, error: last.error, connection: conn, editGate: null, editHint: null,
            errorAt: !last.ok && last.start !== null ? { text: last.sql, base: last.start } : null,
            timing: { plan: explain, ms }, lastRun: { text: last.sql, label: last.label, structure: last.structure },
            resultRef: last.resultRef,
          };
          if (explain && last.ok && last.result) change.plan = { result: last.result, ...(last.resultRef ? { resultRef: last.resultRef } : {}) };
          patch(tabId, change);
          setOutputTab(!last.ok ? 'messages' : explain ? 'plan' : 'results');
          const result = last.result;
          if (last.ok && !explain && result?.kind === 'rows' && plan.count === 1 && plan.requests[0]!.statements === 1) {
            const columns = Array.isArray(result.rows?.columns) ? result.rows.columns.filter((c): c is string => typeof c === 'string') : [];
            void invoke('sql.editGate', { sql: last.sql, columns, connection: conn, sqlEnabled: session.isEnabled('sql') }).then(
              (v) => patch(tabId, (o) => (o.result === result ? { editGate: v.gate, editHint: v.hint } : {})),
              () => {},
            );
          }
        }
        if (lost && !cancelled) {
          patch(tabId, { error: lost, errorAt: null });
          setOutputTab('messages');
        }
        if (!explain && plan.changesData && steps.some((s) => s.ok)) raiseSignal('dataChanged');
      }
    },
    [patch, session, showStep],
  );

  /** Asks the core what to send and whether to confirm it first, then runs. */
  const start = useCallback(
    async (mode: Mode) => {
      const tab = tabs.activeTab;
      const sql = tab ? tabs.draftOf(tab.id) : '';
      if (!tab || !connection || runningRef.current || !sql.trim()) return;
      const sel = editor.current?.getSelection() ?? { start: 0, end: 0 };
      const conn = connection;
      let plan: RunPlanAnswer;
      try {
        plan = await invoke('sql.plan', { sql, mode, selectionStart: sel.start, selectionEnd: sel.end, caret: sel.end, connection: conn });
      } catch (e) {
        patch(tab.id, { error: errorMessage(e), errorAt: null });
        setOutputTab('messages');
        return;
      }
      if (plan.refusal) {
        patch(tab.id, { error: plan.refusal, errorAt: null, cancelled: false, steps: [] });
        setOutputTab('messages');
        return;
      }
      if (!plan.count) return;
      const go = () => void execute(tab.id, conn, plan, mode === 'explain');
      const c = plan.confirmation;
      if (c.required) {
        setPending({ title: c.title, summary: c.summary, typed: c.typed, phrase: c.phrase, preview: c.preview, confirmLabel: 'Run it', run: go });
        return;
      }
      go();
    },
    [tabs, connection, execute, patch],
  );

  // A run another page asked for: once its text is in the active tab.
  const requests = useRequestsVersion();
  useEffect(() => {
    const req = peekRequest('run');
    if (!req || running || !active || active.draft.trim() !== req.content.sql.trim()) return;
    const t = window.setTimeout(() => {
      takeRequest('run');
      void start('whole');
    }, 0);
    return () => window.clearTimeout(t);
  }, [requests, running, active, start]);

  const cancel = () => runningRef.current?.handle.cancel();

  // Typing and some key commands move the caret without a selection event of their own.
  const activeId = active?.id ?? null;
  const refreshSelection = useCallback(() => {
    const s = editor.current?.getSelection();
    if (s) setHasSelection(!!activeId && selectionHasText(tabs.draftOf(activeId), s.start, s.end));
  }, [tabs, activeId, setHasSelection]);
  useEffect(() => {
    document.addEventListener('selectionchange', refreshSelection);
    return () => document.removeEventListener('selectionchange', refreshSelection);
  }, [refreshSelection]);

  const { blank, canExplain } = useDraftFacts(tabs, activeId);
  const errorPlace = parseErrorPlace(out.error, out.errorAt);

  const setText = (text: string) => {
    if (!active) return;
    tabs.updateDraft(active.id, text);
    // The page's redraw hands the new text to the editor (typing alone does not redraw it).
    patch(active.id, { errorAt: null });
    editor.current?.focus();
  };

  const edit = useMemo<EditBinding | null>(() => {
    if (!out.editGate || !active) return null;
    const conn = out.connection ?? connection;
    const tabId = active.id;
    return {
      gate: out.editGate,
      execute: (sql) => invoke('sql.runRowEdit', { sql, connection: conn }),
      onError: (message) => patch(tabId, { error: message }),
    };
  }, [out.editGate, out.connection, connection, active, patch]);

  const loadSchemas = useCallback(async (): Promise<TableSchema[]> => {
    const answer = await invoke('bridge.call', { connection, op: 'llmSchema', args: { format: 'json' } });
    return (await invoke('sql.parseTables', { result: answer })) ?? [];
  }, [connection]);

  const persistSplit = (v: number) => void invoke('store.set', { key: SPLIT_KEY, value: JSON.stringify({ editorRatio: v }) }).catch(() => {});
  const body = useRef<HTMLDivElement>(null);

  const runLabel = running ? 'Running…' : hasSelection ? 'Run selection' : 'Run';
  const steps = out.steps;
  const lastOk = out.result && answerOk(out.result);
  const completion =
    lastOk && out.result?.kind !== 'rows' && out.lastRun && !out.timing?.plan
      ? completionMessage(out.lastRun.label, out.lastRun.structure, rowsAffectedOf(out.result))
      : null;

  const outputTabs: { id: OutputTab; label: string }[] = [
    { id: 'results', label: 'Results' },
    { id: 'messages', label: 'Messages' },
    { id: 'plan', label: 'Plan' },
    { id: 'history', label: 'History' },
    { id: 'saved', label: `Saved (${formatNumber(library.length)})` },
    { id: 'examples', label: 'Examples' },
  ];

  return (
    <div className="sql-console">
      <QueryTabs tabs={tabs} onNew={() => tabs.openTab({ title: newQueryTabTitle(tabs.tabs.map((t) => t.title)), draft: '' })} />
      <div className="console-bar" role="toolbar" aria-label="Query actions">
        <button type="button" className="primary" disabled={!!running || blank} title={hasSelection ? RUN_TIP_SELECTION : RUN_TIP_ALL} onClick={() => void start('run')}>
          {runLabel}
        </button>
        <button type="button" disabled={!!running || !canExplain} title="Show the query plan of the SELECT in the editor" onClick={() => void start('explain')}>
          Explain
        </button>
        <button type="button" disabled={!!running || blank} title="Format SQL (Ctrl/Cmd+Shift+F)" onClick={() => editor.current?.format()}>
          Format SQL
        </button>
        {running && (
          <>
            <button type="button" title="Stop waiting for this query's result (the server may still finish it)" onClick={cancel}>
              Discard
            </button>
            <ElapsedClock started={running.started} />
          </>
        )}
        <label className="console-field">
          Format
          <select value={format} onChange={(e) => setFormat(e.currentTarget.value as RunSettings['format'])}>
            <option value="native">Native</option>
            <option value="json">JSON</option>
            <option value="toon">TOON</option>
          </select>
        </label>
        <label className="console-field">
          Max rows
          <input className="console-number" inputMode="numeric" placeholder="5000" value={maxRows} onChange={(e) => setMaxRows(e.currentTarget.value)} />
        </label>
        <label className="console-field">
          Cache TTL (ms)
          <input className="console-number" inputMode="numeric" value={ttl} onChange={(e) => setTtl(e.currentTarget.value)} />
        </label>
        {saving === null ? (
          <button type="button" disabled={blank} title="Save the current statement under a name (stored in this browser)" onClick={() => setSaving('')}>
            Save…
          </button>
        ) : (
          <span className="console-save">
            <input
              aria-label="Query name"
              placeholder="query name"
              autoFocus
              value={saving}
              onChange={(e) => setSaving(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (e.key === 'Escape') setSaving(null);
                if (e.key === 'Enter' && saving.trim() && active?.draft.trim()) {
                  storeLibrary(saveQuery(library, saving.trim(), active.draft, Date.now()));
                  setSaving(null);
                }
              }}
            />
            <button
              type="button"
              disabled={!saving.trim() || blank}
              onClick={() => {
                if (!active) return;
                storeLibrary(saveQuery(library, saving.trim(), active.draft, Date.now()));
                setSaving(null);
              }}
            >
              Save
            </button>
            <button type="button" onClick={() => setSaving(null)}>
              Cancel
            </button>
          </span>
        )}
        <TableTransfer connection={connection} />
      </div>
      {active ? (
        <div className="console-split" ref={body}>
          <div className="console-editor" style={{ flexBasis: `${split * 100}%` }} onKeyUp={refreshSelection} onMouseUp={refreshSelection}>
            <SqlEditor
              ref={editor}
              docKey={active.id}
              schemaKey={connection ?? undefined}
              running={!!running}
              value={active.draft}
              fill
              onChange={(text) => {
                tabs.updateDraft(active.id, text);
                if (out.errorAt) patch(active.id, { errorAt: null });
              }}
              onSelectionChange={(s) => setHasSelection(selectionHasText(tabs.draftOf(active.id), s.start, s.end))}
              onRun={(mode) => void start(mode === 'all' ? 'script' : 'current')}
              loadSchemas={loadSchemas}
              errorOffset={errorPlace?.offset ?? null}
            />
          </div>
          <div
            className="console-divider"
            role="separator"
            aria-orientation="horizontal"
            aria-label="Resize editor and output"
            aria-valuemin={15}
            aria-valuemax={85}
            aria-valuenow={Math.round(split * 100)}
            tabIndex={0}
            onKeyDown={(e) => {
              const to = e.key === 'ArrowUp' ? split - 0.05 : e.key === 'ArrowDown' ? split + 0.05 : e.key === 'Home' ? 0.15 : e.key === 'End' ? 0.85 : null;
              if (to === null) return;
              e.preventDefault();
              const v = clampSplit(to);
              setSplit(v);
              persistSplit(v);
            }}
            onPointerDown={(e) => {
              const el = body.current;
              if (!el) return;
              e.currentTarget.setPointerCapture(e.pointerId);
              const rect = el.getBoundingClientRect();
              let v = split;
              const move = (ev: PointerEvent) => {
                v = clampSplit(rect.height > 0 ? (ev.clientY - rect.top) / rect.height : SPLIT_DEFAULT);
                setSplit(v);
              };
              const up = () => {
                window.removeEventListener('pointermove', move);
                window.removeEventListener('pointerup', up);
                persistSplit(v);
              };
              window.addEventListener('pointermove', move);
              window.addEventListener('pointerup', up);
            }}
          />
          <div className="console-output">
            <div className="section-tabs console-output-tabs" role="tablist" aria-label="Output">
              {outputTabs.map((t) => (
                <button key={t.id} type="button" role="tab" aria-selected={outputTab === t.id} tabIndex={outputTab === t.id ? 0 : -1} onClick={() => setOutputTab(t.id)}>
                  {t.id === 'history' ? <HistoryCount connection={connection} /> : t.label}
                </button>
              ))}
            </div>
            <div className="console-output-body" role="tabpanel" aria-label={outputTabs.find((t) => t.id === outputTab)?.label}>
              {outputTab === 'results' && (
                <ResultsPane out={out} edit={edit} completion={completion} onPick={(i) => active && showStep(active.id, steps, i, out.connection)} />
              )}
              {outputTab === 'messages' && (
                <MessagesPane
                  out={out}
                  carryOn={carryOn}
                  setCarryOn={setCarryOn}
                  mock={session.connection.mock === true}
                  errorPlace={errorPlace}
                  onGo={(offset) => {
                    editor.current?.focus();
                    editor.current?.setSelection({ start: offset, end: offset });
                  }}
                  onShow={(i) => active && showStep(active.id, steps, i, out.connection)}
                  onDashboard={() => nav.navigate({ page: 'dashboard', param: null })}
                />
              )}
              {outputTab === 'plan' &&
                (out.plan ? <ResultView result={out.plan.result} {...(out.plan.resultRef ? { resultRef: out.plan.resultRef } : {})} /> : <p className="muted">Run Explain for the query plan.</p>)}
              {outputTab === 'history' && <HistoryPane connection={connection} onChoose={setText} />}
              {outputTab === 'saved' && <SavedPane onChoose={setText} notice={notice} setNotice={setNotice} />}
              {outputTab === 'examples' && (
                <div className="console-examples">
                  <p className="muted">Choose one to write it into the editor. Nothing runs until you press Run.</p>
                  <ul>
                    {EXAMPLES.map((x) => (
                      <li key={x}>
                        <button type="button" className="link-button mono" onClick={() => setText(x)}>
                          {x}
                        </button>
                      </li>
                    ))}
                  </ul>
                </div>
              )}
            </div>
            {out.result && answerOk(out.result) && outputTab === 'results' && !out.timing?.plan && (
              <p className="console-status" role="status" aria-label="Query status">
                {statusLine(out.result, out.timing?.ms ?? null)}
              </p>
            )}
          </div>
        </div>
      ) : (
        <p className="muted">No query tab is open. Use + to open one.</p>
      )}
      <ConfirmAction pending={pending} onClose={() => setPending(null)} />
      {notes && null}
    </div>
  );
}

/** The elapsed time of the run, ticking on its own: the page is not redrawn ten times a second during a long script. */
function ElapsedClock({ started }: { started: number }) {
  const [elapsed, setElapsed] = useState(0);
  useEffect(() => {
    setElapsed(0);
    const timer = window.setInterval(() => setElapsed(performance.now() - started), 100);
    return () => window.clearInterval(timer);
  }, [started]);
  return (
    <span className="console-elapsed" role="timer" aria-label="Elapsed">
      {formatElapsed(elapsed)}
    </span>
  );
}

function ResultsPane({ out, edit, completion, onPick }: { out: TabOutput; edit: EditBinding | null; completion: string | null; onPick: (i: number) => void }) {
  if (out.timing?.plan) return <p className="muted">The last run was an Explain — see Plan.</p>;
  if (!out.result) return <p className="muted">No result yet.</p>;
  const steps = out.steps;
  return (
    <div className="console-results">
      {steps.length > PICKER_LIST_MAX && (
        <label className="console-field">
          Result of statement
          <input
            type="number"
            className="console-number"
            min={1}
            max={steps.length}
            value={out.shown + 1}
            onChange={(e) => {
              const n = Number(e.currentTarget.value);
              if (Number.isInteger(n) && n >= 1 && n <= steps.length) onPick(n - 1);
            }}
          />
          {` of ${steps.length} — ${steps[out.shown]?.outcome ?? ''}`}
        </label>
      )}
      {steps.length >= 2 && steps.length <= PICKER_LIST_MAX && (
        <label className="console-field">
          Result of statement
          <select value={out.shown} onChange={(e) => onPick(Number(e.currentTarget.value))}>
            {steps.map((s, i) => (
              <option key={i} value={i}>
                {`${s.n} of ${steps.length} — ${s.outcome}`}
              </option>
            ))}
          </select>
        </label>
      )}
      {out.error && answerOk(out.result) && (
        <p className="console-error" role="alert">
          {out.error}
        </p>
      )}
      {completion && steps.length < 2 && <p className="console-completion">✓ {completion}</p>}
      {out.editHint && !out.editGate && out.result.kind === 'rows' && <p className="muted console-edit-hint">{out.editHint}</p>}
      <ResultView
        result={out.result}
        {...(out.resultRef ? { resultRef: out.resultRef } : {})}
        {...(out.editGate ? { renderRows: (_rows, _result, view) => <EditableResultGrid columns={view.columns} source={view.source} edit={edit} hint={out.editHint} /> } : {})}
      />
    </div>
  );
}

function MessagesPane(props: {
  out: TabOutput;
  carryOn: boolean;
  setCarryOn: (v: boolean) => void;
  mock: boolean;
  errorPlace: ReturnType<typeof parseErrorPlace>;
  onGo: (offset: number) => void;
  onShow: (i: number) => void;
  onDashboard: () => void;
}) {
  const { out } = props;
  const steps = out.steps;
  const nothing = !out.error && !out.cancelled && steps.length < 2;
  return (
    <div className="console-messages">
      {steps.length >= 2 && <ScriptLog steps={steps} carryOn={props.carryOn} setCarryOn={props.setCarryOn} onShow={props.onShow} />}
      {steps.length < 2 && (
        <label className="console-carry">
          <input type="checkbox" checked={props.carryOn} onChange={(e) => props.setCarryOn(e.currentTarget.checked)} /> Carry on after a statement fails
        </label>
      )}
      {out.error && (
        <p className="console-error" role="alert">
          Error: {out.error}
        </p>
      )}
      {props.errorPlace && (
        <button type="button" onClick={() => props.onGo(props.errorPlace!.offset)}>
          Go to line {props.errorPlace.line}, col {props.errorPlace.col}
        </button>
      )}
      {out.cancelled && <p className="console-cancelled">{CANCELLED_NOTICE}</p>}
      {out.error && /no such table/i.test(out.error) && !props.mock && (
        <p className="muted">
          New database? Load sample data from the{' '}
          <button type="button" className="link-button" onClick={props.onDashboard}>
            Dashboard
          </button>
          .
        </p>
      )}
      {nothing && <p className="muted">No messages.</p>}
    </div>
  );
}

/** Above this many steps the picker is a number field: a list of thousands of options takes a second to draw. */
const PICKER_LIST_MAX = 500;
/** Script log rows have one fixed height (console.css), so the drawn window follows from the scroll offset. */
const LOG_ROW_HEIGHT = 24;

/** The script log; a long script's rows are drawn a window at a time as the output pane scrolls. */
function ScriptLog({ steps, carryOn, setCarryOn, onShow }: { steps: ScriptStep[]; carryOn: boolean; setCarryOn: (v: boolean) => void; onShow: (i: number) => void }) {
  const body = useRef<HTMLTableSectionElement>(null);
  // Until the pane is measured, a window's height stands in for it: an unknown height
  // would draw every row, thousands of them, for one frame.
  const [view, setView] = useState<{ top: number; height: number | null }>(() => ({ top: 0, height: typeof window === 'undefined' ? null : window.innerHeight }));
  useLayoutEffect(() => {
    const rows = body.current;
    const pane = rows?.closest<HTMLElement>('.console-output-body');
    if (!rows || !pane) return;
    // How far the pane has scrolled past the first row, and how much of it shows.
    const measure = () => {
      const top = pane.getBoundingClientRect().top - rows.getBoundingClientRect().top;
      const next = { top: Math.max(0, top), height: pane.clientHeight };
      setView((was) => (Math.floor(was.top / LOG_ROW_HEIGHT) === Math.floor(next.top / LOG_ROW_HEIGHT) && was.height === next.height ? was : next));
    };
    // The first measure comes from the observer, after the browser's own layout:
    // measuring here would force a layout of the whole page before the first paint.
    pane.addEventListener('scroll', measure, { passive: true });
    const ro = new ResizeObserver(measure);
    ro.observe(pane);
    return () => {
      pane.removeEventListener('scroll', measure);
      ro.disconnect();
    };
  }, []);
  const win = rowWindow(steps.length, view.top, view.height, LOG_ROW_HEIGHT);
  const spacer = (height: number, key: string) =>
    height > 0 ? (
      <tr key={key} aria-hidden="true" className="script-log-spacer">
        <td colSpan={5} style={{ height }} />
      </tr>
    ) : null;
  return (
    <div className="script-log">
      <div className="script-log-head">
        <strong>{scriptHead(steps)}</strong>
        <label className="console-carry">
          <input type="checkbox" checked={carryOn} onChange={(e) => setCarryOn(e.currentTarget.checked)} /> Carry on after a statement fails
        </label>
      </div>
      <table className="script-log-table" aria-label="Script log" aria-rowcount={steps.length + 1}>
        <thead>
          <tr>
            <th scope="col">#</th>
            <th scope="col">Statement</th>
            <th scope="col">Result</th>
            <th scope="col">Time</th>
            <th scope="col">
              <span className="visually-hidden">Show</span>
            </th>
          </tr>
        </thead>
        <tbody ref={body}>
          {spacer(win.before, 'before')}
          {steps.slice(win.start, win.end).map((s, k) => {
            const i = win.start + k;
            return (
              <tr key={i} data-failed={!s.ok || undefined} aria-rowindex={i + 2}>
                <td>
                  <span aria-label={s.ok ? 'succeeded' : 'failed'}>{s.ok ? '✓' : '✗'}</span> {s.n}
                </td>
                <td className="mono" title={s.sql}>
                  {logLine(s.sql)}
                </td>
                <td>{s.outcome}</td>
                <td>{formatNumber(Math.round(s.ms))} ms</td>
                <td>
                  <button type="button" onClick={() => onShow(i)} aria-label={`Show statement ${s.n}`}>
                    Show
                  </button>
                </td>
              </tr>
            );
          })}
          {spacer(win.after, 'after')}
        </tbody>
      </table>
    </div>
  );
}

// The history is read where it is shown: a script records an entry per
// statement, and the console around these must not redraw for each batch.
function HistoryCount({ connection }: { connection: string | null }) {
  return <>{`History (${formatNumber(useHistory(connection).length)})`}</>;
}

function HistoryPane({ connection, onChoose }: { connection: string | null; onChoose: (sql: string) => void }) {
  const entries = useHistory(connection);
  const [filter, setFilter] = useState('');
  const now = Date.now();
  if (!entries.length) return <p className="muted">Statements you run will appear here.</p>;
  const list = filterHistory(entries, filter);
  return (
    <div className="console-list">
      <div className="console-list-bar">
        <input aria-label="Filter history" placeholder="Filter history…" value={filter} onChange={(e) => setFilter(e.currentTarget.value)} />
        <button type="button" onClick={() => clearHistory(connection)}>
          Clear history
        </button>
      </div>
      {list.length === 0 ? (
        <p className="muted">No statements match “{filter}”.</p>
      ) : (
        <ul className="console-entries" aria-label="History">
          {list.map((e, i) => (
            <li key={`${e.ts}-${i}`}>
              <span className={e.ok ? 'mark-ok' : 'mark-failed'} aria-label={e.ok ? 'succeeded' : 'failed'} title={e.ok ? 'succeeded' : 'failed'}>
                {e.ok ? '✓' : '✗'}
              </span>
              <button type="button" className="link-button mono" title={e.sql} onClick={() => onChoose(e.sql)}>
                {shortSql(e.sql, 70)}
              </button>
              <span className="muted">{relativeTime(e.ts, now)}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function SavedPane({ onChoose, notice, setNotice }: { onChoose: (sql: string) => void; notice: string | null; setNotice: (s: string | null) => void }) {
  const library = useLibrary();
  const [filter, setFilter] = useState('');
  const list = filterLibrary(library, filter);
  return (
    <div className="console-list">
      <div className="console-list-bar">
        <LibraryActions library={library} onNotice={setNotice} />
        {library.length > 0 && <input aria-label="Filter saved" placeholder="Filter saved…" value={filter} onChange={(e) => setFilter(e.currentTarget.value)} />}
      </div>
      {notice && (
        <p className="muted" role="status">
          {notice}
        </p>
      )}
      {library.length === 0 ? (
        <p className="muted">Use Save… to keep frequently used statements.</p>
      ) : list.length === 0 ? (
        <p className="muted">No saved queries match “{filter}”.</p>
      ) : (
        <ul className="console-entries" aria-label="Saved queries">
          {list.map((q) => (
            <li key={q.name}>
              <button type="button" className="link-button" title={q.sql} onClick={() => onChoose(q.sql)}>
                <strong>{q.name}</strong> <span className="mono muted">{shortSql(q.sql, 46)}</span>
              </button>
              <button type="button" className="icon-button" aria-label={`Delete “${q.name}”`} title={`Delete “${q.name}”`} onClick={() => storeLibrary(deleteSavedQuery(library, q.name))}>
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
