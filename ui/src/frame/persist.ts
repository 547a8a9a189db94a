// Writes to the core's store, coalesced per display frame. One batch is in
// flight at a time, so two writes of the same key always land in order; keys
// written while a batch is out go in the next one.
import { invoke } from '../platform/channel';
import { cutTextChanges, textChange } from '../components/textChange';

type Pending = { kind: 'set'; value: string; patch: boolean; cut?: (text: string) => string } | { kind: 'remove' };

/** The text the core holds for a key written by patches, its revision, and
 *  the whole text it is the cut of. */
const held = new Map<string, { text: string; revision: number; whole: string }>();

const pending = new Map<string, Pending>();
let scheduled = false;
let inFlight: Promise<void> | null = null;
let failureReported = false;
let onFailure: (message: string) => void = () => {};

/** Who hears about the first failed write of the run (later ones stay quiet). */
export function setWriteFailureHandler(handler: (message: string) => void): void {
  onFailure = handler;
}

function failed(message: string): void {
  if (failureReported) return;
  failureReported = true;
  onFailure(message);
}

function schedule(): void {
  if (scheduled) return;
  scheduled = true;
  const go = () => {
    if (!scheduled) return;
    scheduled = false;
    void flush();
  };
  // The write goes out just after the frame is drawn, not in it: posting a long
  // draft costs the main thread milliseconds that would hold back the paint of
  // the keystroke that changed it. A hidden page gets no animation frames; the
  // timer covers that case.
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => afterPaint(go));
  setTimeout(go, 40);
}

let paintChannel: MessageChannel | null = null;
const afterPaintQueue: (() => void)[] = [];

/** Runs `fn` in a task of its own after the current frame's rendering (a message is queued behind it). */
function afterPaint(fn: () => void): void {
  if (typeof MessageChannel !== 'function') {
    setTimeout(fn, 0);
    return;
  }
  if (!paintChannel) {
    paintChannel = new MessageChannel();
    paintChannel.port1.onmessage = () => afterPaintQueue.shift()?.();
  }
  afterPaintQueue.push(fn);
  paintChannel.port2.postMessage(null);
}

/** A patched key's value: only the change goes out when the core still holds
 *  the text it was made against; otherwise (first write of the run, another
 *  window wrote the key, a restarted core) the whole text, once. */
async function writeText(key: string, whole: string, cut: (text: string) => string): Promise<void> {
  const value = cut(whole);
  const base = held.get(key);
  if (base && base.text === value) {
    base.whole = whole;
    return;
  }
  if (base) {
    const changes = (value !== whole || base.text !== base.whole ? cutTextChanges(base.whole, whole, base.text, value) : null) ?? [textChange(base.text, value)];
    const answer = await invoke('store.patchDraft', { key, revision: base.revision, length: base.text.length, changes });
    if (answer.applied) {
      if (answer.revision !== undefined) held.set(key, { text: value, revision: answer.revision, whole });
      else held.delete(key);
      if (!answer.saved) failed(answer.message);
      return;
    }
  }
  held.delete(key);
  const answer = await invoke('store.set', { key, value });
  if (answer.revision !== undefined) held.set(key, { text: value, revision: answer.revision, whole });
  if (!answer.saved) failed(answer.message);
}

async function writeOne(key: string, op: Pending): Promise<void> {
  try {
    if (op.kind === 'set' && op.patch) return await writeText(key, op.value, op.cut ?? ((t) => t));
    held.delete(key);
    const answer = op.kind === 'set' ? await invoke('store.set', { key, value: op.value }) : await invoke('store.remove', { key });
    if (!answer.saved) failed(answer.message);
  } catch (e) {
    held.delete(key);
    failed(e && typeof e === 'object' && 'message' in e ? String((e as { message: unknown }).message) : String(e));
  }
}

async function flush(): Promise<void> {
  // The running batch picks up whatever arrives meanwhile when it ends.
  if (inFlight) return;
  inFlight = (async () => {
    while (pending.size) {
      const batch = [...pending];
      pending.clear();
      await Promise.all(batch.map(([key, op]) => writeOne(key, op)));
    }
  })();
  try {
    await inFlight;
  } finally {
    inFlight = null;
  }
  if (pending.size) schedule();
}

export function storeSet(key: string, value: string): void {
  pending.set(key, { kind: 'set', value, patch: false });
  schedule();
}

/** Like storeSet, for a long text edited a little at a time (a draft): after
 *  its first write, each write sends only what changed since the last one.
 *  `cut` is what of the text is stored (a draft's first characters); it is
 *  applied when the write goes out, once however many edits it carries. */
export function storeSetText(key: string, value: string, cut?: (text: string) => string): void {
  pending.set(key, cut ? { kind: 'set', value, patch: true, cut } : { kind: 'set', value, patch: true });
  schedule();
}

export function storeRemove(key: string): void {
  pending.set(key, { kind: 'remove' });
  schedule();
}

/** Reads keys once; a failure counts as "nothing stored". */
export async function storeSnapshot(keys: string[]): Promise<Record<string, string | null>> {
  try {
    return await invoke('store.snapshot', { keys });
  } catch {
    return {};
  }
}

/** Stored keys starting with `prefix`; a failure lists none. */
export async function storeKeys(prefix: string): Promise<string[]> {
  try {
    return await invoke('store.keys', { prefix });
  } catch {
    return [];
  }
}
