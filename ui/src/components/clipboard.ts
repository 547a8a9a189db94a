// Writing text to the system clipboard.

/** The clipboard refused the text (no permission, no clipboard at all). */
export class ClipboardRefused extends Error {
  constructor() {
    super('clipboard not available');
    this.name = 'ClipboardRefused';
  }
}

function copyByCommand(value: string): boolean {
  if (typeof document === 'undefined') return false;
  const area = document.createElement('textarea');
  area.value = value;
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  area.select();
  let ok = false;
  try {
    ok = document.execCommand('copy');
  } catch {
    ok = false;
  }
  area.remove();
  return ok;
}

/**
 * Puts text on the clipboard. A promised text (made by the core) is handed
 * over at once as a clipboard item, so the click that asked for it still
 * counts as the user's gesture when the text arrives. Rejects with the
 * producer's own error when the text could not be made, and with
 * ClipboardRefused when the clipboard would not take it.
 */
export async function copyText(text: string | Promise<string>): Promise<void> {
  const clip = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
  if (typeof text !== 'string' && clip?.write && typeof ClipboardItem !== 'undefined') {
    let failure: { error: unknown } | null = null;
    const produced = text.catch((error: unknown) => {
      failure = { error };
      throw error;
    });
    try {
      await clip.write([new ClipboardItem({ 'text/plain': produced.then((t) => new Blob([t], { type: 'text/plain' })) })]);
      return;
    } catch {
      await produced.catch(() => undefined);
      if (failure) throw (failure as { error: unknown }).error;
      // The item route was refused; the plain text route below may still work.
    }
  }
  const value = await text;
  if (clip?.writeText) {
    try {
      await clip.writeText(value);
      return;
    } catch {
      /* fall back to the copy command below */
    }
  }
  if (!copyByCommand(value)) throw new ClipboardRefused();
}

/** The report for a failed copy: the clipboard's refusal or the producer's message. */
export function copyFailure(e: unknown): string {
  return e instanceof ClipboardRefused ? 'Error: clipboard not available' : `Error: ${errorMessage(e)}`;
}

export function errorMessage(e: unknown): string {
  return e && typeof e === 'object' && 'message' in e ? String((e as { message: unknown }).message) : String(e);
}
