// The typed-confirmation dialog for dangerous actions. With `typed`, the
// action button stays disabled until the field holds the phrase exactly; Enter
// in the field never confirms, so a stray key press cannot run the action.
import { useState } from 'react';
import { Dialog } from './Dialog';
import './editableGrid.css';

export interface PendingAction {
  title: string;
  summary: string;
  typed: boolean;
  phrase: string;
  run: () => void;
  /** The exact text that will be sent, shown under the summary. */
  preview?: string;
  /** The action button's text; "Do it" unless given. */
  confirmLabel?: string;
}

export function ConfirmAction({ pending, onClose }: { pending: PendingAction | null; onClose: () => void }) {
  if (!pending) return null;
  // Keyed by the pending action so every opening starts with an empty field.
  return <ConfirmDialog key={`${pending.title}\u0000${pending.summary}\u0000${pending.preview ?? ''}`} pending={pending} onClose={onClose} />;
}

function ConfirmDialog({ pending, onClose }: { pending: PendingAction; onClose: () => void }) {
  const [typedText, setTypedText] = useState('');
  const ready = !pending.typed || typedText === pending.phrase;
  const confirm = () => {
    if (!ready) return;
    setTypedText('');
    onClose();
    pending.run();
  };
  return (
    <Dialog label={pending.title} onClose={onClose} className="confirm-action">
      <h2 className="confirm-title">{pending.title}</h2>
      <p className="confirm-summary">{pending.summary}</p>
      {pending.preview !== undefined && (
        <pre className="confirm-preview" aria-label="Statement to be sent">
          {pending.preview}
        </pre>
      )}
      {pending.typed && (
        <label className="confirm-typed">
          <span>
            Type <strong>{pending.phrase}</strong> to confirm
          </span>
          <input
            type="text"
            value={typedText}
            autoComplete="off"
            autoCorrect="off"
            autoCapitalize="off"
            spellCheck={false}
            onChange={(e) => setTypedText(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') e.preventDefault();
            }}
          />
        </label>
      )}
      <div className="confirm-buttons">
        <button type="button" className="danger" disabled={!ready} onClick={confirm}>
          {pending.confirmLabel ?? 'Do it'}
        </button>
        <button type="button" onClick={onClose}>
          Cancel
        </button>
      </div>
    </Dialog>
  );
}
