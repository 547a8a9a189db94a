// The page's side of the graph canvas worker (canvas.worker.ts): whether this
// web view can hand a canvas to a worker, the messages both sides speak, and
// one worker per canvas element for the element's life.
import type { CanvasEdge, CanvasNode, Palette, Scene } from './canvasPaint';
import type { ViewTransform } from './canvasRules';

export type Marks = Omit<Scene, 'drawn'>;

export type ToWorker =
  | { type: 'canvas'; canvas: OffscreenCanvas }
  | { type: 'size'; width: number; height: number }
  | { type: 'palette'; palette: Palette }
  /** A new node and edge list; `generation` tags the positions and drags that belong to it. */
  | { type: 'model'; generation: number; nodes: CanvasNode[]; edges: CanvasEdge[] }
  | { type: 'marks'; marks: Marks }
  /** `moving`: one step of a continuing gesture, shown as the last picture moved until it stops. */
  | { type: 'view'; view: ViewTransform; moving: boolean }
  | { type: 'drag'; generation: number; index: number; phase: 'hold' }
  | { type: 'drag'; generation: number; index: number; phase: 'move'; x: number; y: number }
  | { type: 'drag'; generation: number; index: number; phase: 'release' };

/** The positions after a picture, x and y per node in the model's order. */
export type FromWorker = { type: 'positions'; generation: number; xy: Float64Array; settled: boolean };

export interface CanvasWorker {
  post(message: ToWorker): void;
  /** Receives what the worker sends; one listener, replaced by the next call. */
  listen(on: (message: FromWorker) => void): void;
  /** Ends the worker unless the same canvas is taken up again before the next task (a remount). */
  release(): void;
}

/** Whether this web view can draw on a canvas from a worker. */
export function workerCanvasSupported(): boolean {
  return (
    typeof Worker === 'function' &&
    typeof OffscreenCanvas === 'function' &&
    typeof HTMLCanvasElement !== 'undefined' &&
    'transferControlToOffscreen' in HTMLCanvasElement.prototype
  );
}

interface Held {
  worker: Worker;
  on: (message: FromWorker) => void;
  closing: ReturnType<typeof setTimeout> | null;
}

// A canvas can be handed over only once: a component that unmounts and mounts
// again on the same element (React's development double effects) keeps its worker.
const held = new WeakMap<HTMLCanvasElement, Held>();

/**
 * The worker that draws on `canvas`, started and given the canvas on the first
 * call; null where the web view cannot do it, so the caller draws itself.
 */
export function canvasWorker(canvas: HTMLCanvasElement): CanvasWorker | null {
  let h = held.get(canvas);
  if (h) {
    if (h.closing !== null) clearTimeout(h.closing);
    h.closing = null;
  } else {
    if (!workerCanvasSupported()) return null;
    let worker: Worker;
    let offscreen: OffscreenCanvas;
    try {
      worker = new Worker(new URL('./canvas.worker.ts', import.meta.url), { type: 'module' });
    } catch {
      return null;
    }
    try {
      offscreen = canvas.transferControlToOffscreen();
    } catch {
      worker.terminate();
      return null;
    }
    const entry: Held = { worker, on: () => undefined, closing: null };
    worker.onmessage = (e: MessageEvent<FromWorker>) => entry.on(e.data);
    worker.postMessage({ type: 'canvas', canvas: offscreen } satisfies ToWorker, [offscreen]);
    held.set(canvas, entry);
    h = entry;
  }
  const entry = h;
  return {
    post: (message) => entry.worker.postMessage(message),
    listen: (on) => {
      entry.on = on;
    },
    release: () => {
      if (entry.closing !== null) clearTimeout(entry.closing);
      entry.closing = setTimeout(() => {
        entry.worker.terminate();
        held.delete(canvas);
      }, 0);
    },
  };
}
