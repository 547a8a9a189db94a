// A self-contained run of one SQL text through the write guard: it asks the
// core what must be confirmed, opens the typed confirmation when needed, sends
// the text and shows rows in the editable grid (editable when the gate allows).
// The console mounts this until its own run logic lands.
import { stringifyExact } from '../platform/exactJson';
import { useCallback, useMemo, useState } from 'react';
import { invoke } from '../platform/channel';
import type { EditGate, JsonValue } from '../platform/commands';
import { ConfirmAction, type PendingAction } from '../components/ConfirmAction';
import { EditableResultGrid, type EditBinding, type RowsPayload } from '../components/EditableResultGrid';
import { useSession } from '../components/studio';
import { errorMessage } from '../components/clipboard';
import { gridData, type RowsPayload as ResultRowsPayload } from '../components/resultRules';

const ROW_CAP = 5000;

// The grid's own reading of a rows payload; cells that are not text (a server
// may send numbers) are shown as their JSON.
function rowsOf(answer: { [key: string]: JsonValue }): RowsPayload | null {
  if (answer.kind !== 'rows') return null;
  const grid = gridData(answer.rows as ResultRowsPayload);
  if (!grid) return null;
  const p = answer.rows as { truncated?: unknown; rowCap?: unknown };
  const rows = grid.rows.map((r) => r.map((c) => (c === null || c === undefined ? null : typeof c === 'string' ? c : stringifyExact(c))));
  return { columns: grid.columns, rows, truncated: p.truncated === true, rowCap: typeof p.rowCap === 'number' ? p.rowCap : undefined };
}

function outcomeText(answer: { [key: string]: JsonValue }): string {
  const json = answer.json;
  if (json && typeof json === 'object' && !Array.isArray(json) && typeof json.rows_affected === 'number') {
    return `Statement ran: ${json.rows_affected} row(s) affected.`;
  }
  return 'Statement ran.';
}

export function WriteGuardRun({ sql }: { sql: string }) {
  const session = useSession();
  const connection = session.connection.id;
  const [pending, setPending] = useState<PendingAction | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [result, setResult] = useState<{ rows: RowsPayload; gate: EditGate | null; hint: string | null } | null>(null);

  const send = useCallback(
    async (text: string) => {
      setRunning(true);
      setError(null);
      setNotice(null);
      try {
        const answer = await invoke('bridge.call', { connection, op: 'sql', args: { sql: text, format: 'native', maxRows: ROW_CAP } });
        if (answer.ok === false || answer.status === 'error') {
          setResult(null);
          setError(typeof answer.error === 'string' && answer.error ? answer.error : 'request failed');
          return;
        }
        const rows = rowsOf(answer);
        if (!rows) {
          setResult(null);
          setNotice(outcomeText(answer));
          return;
        }
        setResult({ rows, gate: null, hint: null });
        const verdict = await invoke('sql.editGate', { sql: text, columns: rows.columns, connection, sqlEnabled: session.isEnabled('sql') });
        setResult((r) => (r && r.rows === rows ? { rows, gate: verdict.gate, hint: verdict.hint } : r));
      } catch (e) {
        setResult(null);
        setError(errorMessage(e));
      } finally {
        setRunning(false);
      }
    },
    [connection, session],
  );

  const run = async () => {
    const text = sql.trim();
    if (!text || running) return;
    setError(null);
    try {
      const c = await invoke('sql.confirmation', { sql: text, connection });
      if (c.required) {
        setPending({
          title: c.title,
          summary: c.summary,
          typed: c.typed,
          phrase: c.phrase,
          preview: c.preview,
          confirmLabel: 'Run it',
          run: () => void send(text),
        });
        return;
      }
    } catch (e) {
      setError(errorMessage(e));
      return;
    }
    await send(text);
  };

  const edit = useMemo<EditBinding | null>(
    () =>
      result?.gate
        ? {
            gate: result.gate,
            execute: (statement) => invoke('sql.runRowEdit', { sql: statement, connection }),
            onError: setError,
          }
        : null,
    [result, connection],
  );

  return (
    <section className="write-guard-run" aria-label="Run with the write guard">
      <div className="write-guard-bar">
        <button type="button" onClick={() => void run()} disabled={running || sql.trim() === ''}>
          {running ? 'Running…' : 'Run'}
        </button>
        {notice && <span role="status">{notice}</span>}
      </div>
      {error && (
        <p className="write-guard-error" role="alert">
          {error}
        </p>
      )}
      {result && <EditableResultGrid rows={result.rows} edit={edit} hint={result.hint} />}
      <ConfirmAction pending={pending} onClose={() => setPending(null)} />
    </section>
  );
}
