// Files the user opens or saves, the same way in both modes: the desktop's
// native dialogs answer a {path}; in a browser the page's own picker uploads
// the bytes once (POST /files → {fileId}) and the core's output comes back as
// a one-time download (GET /files/{id}). Commands take either reference.
import { authHeaders, invoke, type ChannelError } from './channel';
import { platform } from './adapter';
import type { ExportAnswer, SaveFilter } from './commands';
import { ALL_FILES, filtersFor } from './saveFilters';

export type ChosenInput = ({ path: string } | { fileId: string }) & { name: string; size: number | null };

/** The dialog filters for an <input accept> list such as ".csv,.json". */
export function filtersForAccept(accept: string): SaveFilter[] {
  const filters: SaveFilter[] = [];
  for (const part of accept.split(',')) {
    const ext = part.trim().replace(/^\./, '').toLowerCase();
    if (!ext || ext.includes('/') || ext === '*') continue;
    const own = filtersFor(`file.${ext}`)[0];
    if (own && own !== ALL_FILES && !filters.some((f) => f.extensions[0] === ext)) filters.push(own);
  }
  filters.push(ALL_FILES);
  return filters;
}

/** Lets the user pick a file to read; null when they cancel. */
export async function chooseOpenFile(accept: string): Promise<ChosenInput | null> {
  if (platform().kind === 'desktop') {
    const chosen = await invoke('files.openDialog', { filters: filtersForAccept(accept) });
    return chosen ? { path: chosen.path, name: chosen.name, size: chosen.size } : null;
  }
  const file = await pickBrowserFile(accept);
  if (!file) return null;
  return uploadFile(file, file.name);
}

/** Sends the bytes to the core once; the answer's fileId stands for the file. */
export async function uploadFile(body: Blob, name: string): Promise<ChosenInput> {
  let response: Response;
  try {
    response = await fetch(`/files?name=${encodeURIComponent(name)}`, {
      method: 'POST',
      headers: { ...authHeaders(), 'Content-Type': 'application/octet-stream' },
      body,
    });
  } catch (e) {
    throw channelError('FileError', `the upload did not reach the studio (${e instanceof Error ? e.message : String(e)})`);
  }
  let answer: { ok?: boolean; result?: { fileId: string; name: string; size: number }; error?: ChannelError } | null = null;
  try {
    answer = await response.json();
  } catch {
    answer = null;
  }
  if (answer?.ok === true && answer.result) return answer.result;
  if (answer?.error && typeof answer.error.message === 'string') throw channelError(answer.error.name, answer.error.message);
  throw channelError('FileError', `the studio refused the upload (HTTP ${response.status})`);
}

/** Where a save goes: a path from the native save dialog (null when the user
 *  cancels), or in a browser a download the core prepares. */
export async function chooseSaveTarget(suggestedName: string): Promise<{ path: string } | { download: true } | null> {
  if (platform().kind !== 'desktop') return { download: true };
  const chosen = await invoke('files.saveDialog', { suggestedName, filters: filtersFor(suggestedName) });
  return chosen ? { path: chosen.path } : null;
}

/** Hands a finished download to the browser; the link works once. */
export function deliverDownload(answer: ExportAnswer): void {
  if (!('fileId' in answer)) return;
  const a = document.createElement('a');
  a.href = `/files/${encodeURIComponent(answer.fileId)}`;
  a.download = answer.name;
  a.rel = 'noopener';
  document.body.appendChild(a);
  a.click();
  a.remove();
}

function channelError(name: string, message: string): ChannelError {
  return { name, message };
}

function pickBrowserFile(accept: string): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = accept;
    input.style.display = 'none';
    const done = (file: File | null) => {
      input.remove();
      resolve(file);
    };
    input.addEventListener('change', () => done(input.files?.[0] ?? null), { once: true });
    input.addEventListener('cancel', () => done(null), { once: true });
    document.body.appendChild(input);
    input.click();
  });
}
