// The Aggregations, Schema and Indexes sections: they work on the current
// collection without paging through it. Each starts afresh when shown.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorMessage } from '../components/clipboard';
import { LatestRequests } from '../components/latest';
import { ResultView } from '../components/ResultView';
import type { QueryResult } from '../components/resultRules';
import { invoke } from '../platform/channel';
import type { DocumentIndexRow, DocumentSchemaReport } from '../platform/commands';
import { DEFAULT_PIPELINE, STAGES, dropIndexConfirmation, type Confirmation } from './documentRules';

export function AggregationsSection({ connection, collection }: { connection: string; collection: string }) {
  const [text, setText] = useState(DEFAULT_PIPELINE);
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<QueryResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = async () => {
    setRunning(true);
    try {
      const r = await invoke('documents.aggregate', { connection, collection, text });
      if ('problem' in r) {
        setError(r.problem);
        return;
      }
      const reply = r.reply;
      if (reply.ok === false || reply.status === 'error') {
        setError(typeof reply.error === 'string' && reply.error ? reply.error : 'request failed');
        return;
      }
      setError(null);
      setResult(reply as QueryResult);
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setRunning(false);
    }
  };
  return (
    <section className="documents-pane" aria-label="Aggregations">
      <div className="toolbar documents-section-bar">
        <span className="muted">Stages: {STAGES.join(' · ')}</span>
        <button
          type="button"
          className="primary"
          disabled={!collection || !text.trim() || running}
          title={collection ? undefined : 'Choose a collection first.'}
          onClick={() => void run()}
        >
          {running ? 'Running…' : 'Run pipeline'}
        </button>
      </div>
      <label className="field">
        <span>Aggregation pipeline (JSON)</span>
        <textarea rows={8} spellCheck={false} value={text} onChange={(e) => setText(e.currentTarget.value)} />
      </label>
      {error && <p className="documents-problem" role="alert">{error}</p>}
      {result ? <ResultView result={result} /> : <p className="muted">Not run yet.</p>}
    </section>
  );
}

const s = (n: number) => (n === 1 ? '' : 's');

export function SchemaSection({ connection, collection }: { connection: string; collection: string }) {
  const [size, setSize] = useState('100');
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [report, setReport] = useState<{ collection: string; report: DocumentSchemaReport } | null>(null);
  const analyze = async () => {
    setRunning(true);
    try {
      const r = await invoke('documents.schema', { connection, collection, size });
      setSize(String(r.size));
      if (!r.ok || !r.report) {
        setError(r.error ?? 'sampling the collection failed');
        setReport(null);
        return;
      }
      setError(null);
      setReport({ collection, report: r.report });
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setRunning(false);
    }
  };
  const shown = report?.report;
  return (
    <section className="documents-pane" aria-label="Schema">
      <p className="muted">
        Samples up to 1000 documents with a plain find and analyzes field presence and types client-side — analysis of a sample, not the full collection.
      </p>
      <div className="toolbar documents-section-bar">
        <label className="documents-inline">
          <span>Sample size</span>
          <input className="documents-number" title="Documents to sample (default 100, max 1000)" value={size} onChange={(e) => setSize(e.currentTarget.value)} />
        </label>
        <button type="button" className="primary" disabled={running || !collection} onClick={() => void analyze()}>
          Analyze schema
        </button>
      </div>
      {error && <p className="documents-problem" role="alert">{error}</p>}
      {shown && report && shown.sampledDocs === 0 ? (
        <div className="data-state data-empty">
          <p className="data-empty-title">No documents to analyze</p>
          <p className="muted">The sample of "{report.collection}" came back empty. Insert documents or import a file first, then analyze again.</p>
        </div>
      ) : shown && report && shown.fields.length === 0 ? (
        <div className="data-state data-empty">
          <p className="data-empty-title">No fields found</p>
          <p className="muted">The sampled documents contain no object fields to analyze.</p>
        </div>
      ) : shown && report ? (
        <div className="documents-schema">
          <p>
            Analyzed {shown.sampledDocs} sampled document{s(shown.sampledDocs)} from {report.collection} — {shown.fields.length} field path
            {s(shown.fields.length)}. Fields nested deeper than 4 levels are not expanded.
          </p>
          {shown.omittedPathCount > 0 && (
            <p className="muted">Showing the first 200 field paths — and {shown.omittedPathCount} more not shown.</p>
          )}
          <ul className="documents-schema-fields" aria-label="Schema fields">
            {shown.fields.map((f) => (
              <li key={f.path}>
                <code className="documents-schema-path">{f.path}</code>
                {f.multiType && <span className="badge badge-warn" title="This field holds more than one type across the sample (schema drift)">mixed types</span>}
                {f.depthCapped && <span className="badge" title="Nested children beyond depth 4 were not expanded">depth cap</span>}
                <span className="documents-presence" title={`Present in ${f.docCount} of ${shown.sampledDocs} sampled documents`}>
                  <span className="documents-presence-bar">
                    <span style={{ width: `${Math.max(f.docCount > 0 ? 1.5 : 0, f.presence * 100)}%` }} />
                  </span>
                  {f.presenceText}
                </span>
                {f.types.map((t) => (
                  <span key={t.type} className="documents-chip" title={`${t.count} of ${f.occurrences} occurrence${s(f.occurrences)}`}>
                    {t.type} {t.shareText}
                  </span>
                ))}
                {f.topValues && (
                  <details>
                    <summary>Top values ({f.topValues.length})</summary>
                    <ul>
                      {f.topValues.map((v) => (
                        <li key={v.value}>
                          <code>{v.value}</code> <span className="muted">{v.count} occurrence{s(v.count)}</span>
                        </li>
                      ))}
                    </ul>
                  </details>
                )}
              </li>
            ))}
          </ul>
        </div>
      ) : null}
    </section>
  );
}

export function IndexesSection(props: {
  connection: string;
  collection: string;
  writable: boolean;
  writeReason: string | null;
  production: boolean;
  confirm(c: Confirmation, run: () => void): void;
}) {
  const { connection, collection } = props;
  const [name, setName] = useState('');
  const [field, setField] = useState('');
  const [unique, setUnique] = useState(false);
  const [busy, setBusy] = useState(false);
  // The list with the collection it belongs to: a drop names that collection, never the current one.
  const [listing, setListing] = useState<{ collection: string; rows: DocumentIndexRow[] } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const latest = useRef(new LatestRequests());
  const nameField = useRef<HTMLInputElement | null>(null);

  const list = useCallback(() => {
    if (!collection) return;
    const ticket = latest.current.begin('indexes');
    invoke('documents.indexes', { connection, collection }).then(
      (r) => {
        if (!latest.current.isLatest('indexes', ticket)) return;
        if (!r.ok) {
          setError(r.error ?? 'request failed');
          return;
        }
        setError(null);
        setListing(r.rows ? { collection: r.collection, rows: r.rows } : null);
      },
      (e) => latest.current.isLatest('indexes', ticket) && setError(errorMessage(e)),
    );
  }, [connection, collection]);

  useEffect(() => {
    setListing(null);
    list();
  }, [list]);
  useEffect(() => nameField.current?.focus(), []);

  const create = async () => {
    setBusy(true);
    setStatus(null);
    try {
      const r = await invoke('documents.indexCreate', { connection, collection, name: name.trim(), field: field.trim(), unique });
      if (r.ok) {
        setError(null);
        setStatus(r.message);
        list();
      } else setError(r.error || 'request failed');
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  const drop = (owner: string, index: string) => {
    props.confirm(dropIndexConfirmation(index, owner, props.production), () => {
      setBusy(true);
      setStatus(null);
      invoke('documents.indexDrop', { connection, collection: owner, name: index })
        .then(
          (r) => {
            if (r.ok) {
              setError(null);
              setStatus(r.message);
              list();
            } else setError(r.error || 'request failed');
          },
          (e) => setError(errorMessage(e)),
        )
        .finally(() => setBusy(false));
    });
  };

  const shown = listing && listing.collection === collection ? listing : null;
  const createReason = !collection ? 'Choose a collection first.' : props.writeReason;
  return (
    <section className="documents-pane" aria-label="Indexes">
      <div className="toolbar documents-section-bar">
        <label className="documents-inline">
          <span>Index name</span>
          <input ref={nameField} value={name} onChange={(e) => setName(e.currentTarget.value)} />
        </label>
        <label className="documents-inline">
          <span>Index field</span>
          <input value={field} onChange={(e) => setField(e.currentTarget.value)} />
        </label>
        <label className="documents-inline">
          <input type="checkbox" checked={unique} onChange={(e) => setUnique(e.currentTarget.checked)} />
          <span>Unique</span>
        </label>
        <button
          type="button"
          className="primary"
          disabled={busy || !props.writable || !collection || !name.trim() || !field.trim()}
          title={createReason ?? undefined}
          onClick={() => void create()}
        >
          Create index
        </button>
        <button type="button" disabled={busy || !collection} onClick={list}>
          List indexes
        </button>
      </div>
      {error && <p className="documents-problem" role="alert">{error}</p>}
      {status && <p className="documents-action-status" role="status" aria-label="Index status">{status}</p>}
      {!collection ? (
        <p className="muted">Choose a collection to see its indexes.</p>
      ) : !shown ? (
        <p className="muted">Not listed yet.</p>
      ) : shown.rows.length === 0 ? (
        <p className="muted">No indexes on {shown.collection} — finds fall back to a scan.</p>
      ) : (
        <table className="plain-table documents-indexes" aria-label="Indexes table">
          <thead>
            <tr>
              <th scope="col">Name</th>
              <th scope="col">Field</th>
              <th scope="col">Unique</th>
              <th scope="col"><span className="visually-hidden">Drop</span></th>
            </tr>
          </thead>
          <tbody>
            {shown.rows.map((r) => (
              <tr key={r.name}>
                <td>{r.name}</td>
                <td>{r.field || '—'}</td>
                <td>{r.unique === null ? '—' : r.unique ? 'Yes' : 'No'}</td>
                <td>
                  <button
                    type="button"
                    className="danger"
                    aria-label={`Drop index ${r.name}`}
                    disabled={busy || !props.writable}
                    title={props.writeReason ?? undefined}
                    onClick={() => drop(shown.collection, r.name)}
                  >
                    Drop
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}
