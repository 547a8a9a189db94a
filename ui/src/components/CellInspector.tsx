// The full value of one cell, pretty-printed when it is JSON.
import { useMemo, useState } from 'react';
import { Dialog } from './Dialog';
import { copyFailure, copyText } from './clipboard';
import { plural } from './formats';
import { jsonCell } from './gridRules';
import { jsonText } from './resultRules';
import './result.css';

export function CellInspector({ column, value, onClose }: { column: string; value: string; onClose: () => void }) {
  const [status, setStatus] = useState<string | null>(null);
  const parsed = useMemo(() => jsonCell(value), [value]);
  const shown = parsed ? jsonText(parsed.value) : value;
  const copy = async () => {
    try {
      await copyText(value);
      setStatus('Copied');
    } catch (e) {
      setStatus(copyFailure(e));
    }
  };
  return (
    <Dialog label={`Cell — ${column}`} onClose={onClose} className="cell-inspector">
      <div className="dialog-head">
        <h2 className="cell-inspector-title">
          Cell — {column}
          {parsed ? <span className="badge">JSON</span> : null}
        </h2>
        <button type="button" className="icon-button" aria-label="Close cell inspector" title="Close cell inspector" onClick={onClose}>×</button>
      </div>
      <p className="muted">{value.length} character{plural(value.length)}</p>
      <pre className="cell-inspector-value">{shown}</pre>
      <div className="copy-bar">
        <button type="button" onClick={() => void copy()}>Copy value</button>
        <span className="copy-status" role="status">{status}</span>
      </div>
    </Dialog>
  );
}
