// Copy and Download for a small text shown in full (JSON, TOON, a cache value).
import { useState } from 'react';
import { platform } from '../platform/adapter';
import { copyFailure, copyText, errorMessage } from './clipboard';

export function CopyBar({ text, fileName, mediaType }: { text: string; fileName: string; mediaType: string }) {
  const [status, setStatus] = useState<string | null>(null);
  const copy = async () => {
    try {
      await copyText(text);
      setStatus('Copied');
    } catch (e) {
      setStatus(copyFailure(e));
    }
  };
  const download = async () => {
    try {
      const r = await platform().saveText(fileName, text, mediaType);
      // A cancelled save dialog is not worth a word.
      setStatus(r.saved ? 'Downloaded' : null);
    } catch (e) {
      setStatus(`Error: ${errorMessage(e)}`);
    }
  };
  return (
    <div className="copy-bar">
      <button type="button" onClick={() => void copy()}>Copy</button>
      <button type="button" onClick={() => void download()}>Download</button>
      <span className="copy-status" role="status">{status}</span>
    </div>
  );
}
