// Where text files go: the desktop host's native save dialog, or the page's
// own download when the view runs in a plain browser (--serve).
import { invoke } from './channel';
import { filtersFor } from './saveFilters';

export interface SaveResult {
  saved: boolean;
  path?: string;
}

export interface PlatformAdapter {
  kind: 'desktop' | 'browser';
  saveText(suggestedName: string, text: string, mediaType: string): Promise<SaveResult>;
}

export const DESKTOP_SCHEME = 'kestova:';

export const desktopAdapter: PlatformAdapter = {
  kind: 'desktop',
  async saveText(suggestedName, text) {
    const path = await invoke('save_text_file', { suggestedName, filters: filtersFor(suggestedName), contents: text });
    return path === null ? { saved: false } : { saved: true, path };
  },
};

export const browserAdapter: PlatformAdapter = {
  kind: 'browser',
  async saveText(suggestedName, text, mediaType) {
    const url = URL.createObjectURL(new Blob([text], { type: mediaType }));
    try {
      const a = document.createElement('a');
      a.href = url;
      a.download = suggestedName;
      a.rel = 'noopener';
      document.body.appendChild(a);
      a.click();
      a.remove();
    } finally {
      setTimeout(() => URL.revokeObjectURL(url), 60_000);
    }
    return { saved: true };
  },
};

let current: PlatformAdapter = browserAdapter;

/** The desktop adapter inside the host's window (its own scheme); the page
 *  download everywhere else. */
export function selectAdapter(protocol: string = window.location.protocol): PlatformAdapter {
  current = protocol === DESKTOP_SCHEME ? desktopAdapter : browserAdapter;
  return current;
}

export function platform(): PlatformAdapter {
  return current;
}
