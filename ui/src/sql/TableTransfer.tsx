// The console's file actions: a whole table exported to CSV or JSON and rows
// imported into one (the core reads the file, converts CSV by the table's
// schema and uploads), and the saved-query library's export and import.
import { useState } from 'react';
import { ImportErrors } from '../components/ImportErrors';
import { errorMessage } from '../components/clipboard';
import { useNotifications } from '../components/notifications';
import { exportLibrary, importLibrary, importMessage, LIBRARY_FILE, type SavedQuery } from '../components/queryLibrary';
import { platform } from '../platform/adapter';
import { invoke } from '../platform/channel';
import type { TableImportAnswer } from '../platform/commands';
import { chooseOpenFile, chooseSaveTarget, deliverDownload } from '../platform/files';
import { storeLibrary } from './queryStore';

export function TableTransfer({ connection }: { connection: string | null }) {
  const notes = useNotifications();
  const [open, setOpen] = useState(false);
  const [table, setTable] = useState('users');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [warnings, setWarnings] = useState<string[]>([]);
  const [outcome, setOutcome] = useState<TableImportAnswer | null>(null);
  const name = table.trim();

  const begin = () => {
    setError(null);
    setMessage(null);
    setWarnings([]);
    setOutcome(null);
    setBusy(true);
  };

  const exportAs = async (format: 'csv' | 'json') => {
    begin();
    const file = `${name}.${format}`;
    try {
      const target = await chooseSaveTarget(file);
      if (!target) return;
      const answer = await invoke('transfer.sqlExport', { table: name, format, target, ...(connection ? { connection } : {}) });
      deliverDownload(answer);
      const text = `Exported ${answer.rows} row(s) as ${file}.`;
      setMessage(text);
      setWarnings(answer.warnings);
      notes.ioOutcome('SQL export', file, true, text);
    } catch (e) {
      setError(errorMessage(e));
      notes.ioOutcome('SQL export', file, false, errorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  const importFile = async () => {
    begin();
    try {
      const chosen = await chooseOpenFile('.json,.csv');
      if (!chosen) return;
      const ref = 'path' in chosen ? { path: chosen.path } : { fileId: chosen.fileId };
      const answer = await invoke('transfer.sqlImport', { ...ref, table: name, ...(connection ? { connection } : {}) });
      setOutcome(answer);
      notes.importSummary('SQL import', name, answer.inserted, answer.failed);
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <button type="button" aria-expanded={open} title="Export a whole table to CSV/JSON, or import rows into one" onClick={() => setOpen((v) => !v)}>
        Export / Import
      </button>
      {open && (
        <section className="table-transfer" aria-label="Table export and import">
          <div className="table-transfer-bar">
            <label className="console-field">
              Table
              <input value={table} onChange={(e) => setTable(e.currentTarget.value)} />
            </label>
            <button type="button" disabled={busy || !name} onClick={() => void exportAs('csv')}>
              Export CSV
            </button>
            <button type="button" disabled={busy || !name} onClick={() => void exportAs('json')}>
              Export JSON
            </button>
            <button type="button" disabled={busy || !name} onClick={() => void importFile()}>
              Import…
            </button>
            <button type="button" aria-label="Close the export and import panel" onClick={() => setOpen(false)}>
              ×
            </button>
          </div>
          <p className="muted">
            Import accepts a JSON array of row objects (<code>[{'{"id": 1, "name": "Ada"}'}]</code>) or a CSV file whose first row names the columns. CSV values are converted
            using the table's schema (INT and BOOL are parsed; an empty field becomes NULL); rows the parser or the conversion rejects are listed below and never uploaded.
          </p>
          {error && (
            <p className="console-error" role="alert">
              {error}
            </p>
          )}
          {message && <p role="status">{message}</p>}
          {warnings.map((w, i) => (
            <p key={i} className="result-warning">
              ⚠ {w}
            </p>
          ))}
          {outcome && (
            <div className="import-outcome">
              <p role="status">
                {outcome.inserted} inserted, {outcome.failed} failed.
              </p>
              <ImportErrors errors={outcome.errors} className="import-errors" />
            </div>
          )}
        </section>
      )}
    </>
  );
}

export function LibraryActions({ library, onNotice }: { library: readonly SavedQuery[]; onNotice: (s: string | null) => void }) {
  const doExport = async () => {
    try {
      const r = await platform().saveText(LIBRARY_FILE, exportLibrary(library), 'application/json');
      if (r.saved) onNotice(`Exported ${library.length} saved ${library.length === 1 ? 'query' : 'queries'}.`);
    } catch (e) {
      onNotice(`Could not save: ${errorMessage(e)}`);
    }
  };
  const doImport = async () => {
    try {
      const chosen = await chooseOpenFile('.json');
      if (!chosen) return;
      const ref = 'path' in chosen ? { path: chosen.path } : { fileId: chosen.fileId };
      const { text } = await invoke('files.readText', ref);
      const merged = importLibrary(library, text);
      if (merged.added + merged.updated > 0) storeLibrary(merged.list);
      onNotice(importMessage(merged));
    } catch (e) {
      onNotice(`Could not read the file: ${errorMessage(e)}`);
    }
  };
  return (
    <>
      <button type="button" disabled={library.length === 0} title="Download the saved-query library as JSON" onClick={() => void doExport()}>
        Export
      </button>
      <button type="button" title="Merge saved queries from a JSON file" onClick={() => void doImport()}>
        Import
      </button>
    </>
  );
}
