// The graph canvas's layout and drawing, away from the page's thread: the page
// hands over its canvas once and then sends the model, the view, the marks and
// drags; this worker runs the same layout ticks the page would (same constants,
// same budget, same order, so the same positions) and draws each picture whole
// on the handed-over canvas. After every picture it sends the positions back,
// which is all the page needs for hit tests, Fit and tooltips.
import { drawMoved, paint, type Palette, type Scene } from './canvasPaint';
import type { ToWorker, FromWorker } from './canvasSurface';
import { IDENTITY, type ViewTransform } from './canvasRules';
import { Layout, T_AFTER_MOVE, T_AFTER_RELEASE, VIEW_W } from './layout';

/** After a pan or zoom the moved bitmap stands in until the view has been still this long. */
const REDRAW_WHEN_STILL_MS = 120;
/** A display frame. */
const FRAME_MS = 16;

interface WorkerScope {
  onmessage: ((e: MessageEvent<ToWorker>) => void) | null;
  postMessage(message: FromWorker, transfer?: Transferable[]): void;
  requestAnimationFrame?: (cb: (now: number) => void) => number;
}
const scope = self as unknown as WorkerScope;

const layout = new Layout();
let canvas: OffscreenCanvas | null = null;
let ctx: OffscreenCanvasRenderingContext2D | null = null;
let palette: Palette = { fg: '#222', muted: '#888', accent: '#2563eb', bg: '#fff' };
let scene: Scene = { drawn: [], focusId: null, selectedNodeId: null, selectedEdgeKey: null, cursorId: null };
let view: ViewTransform = IDENTITY;
let generation = 0;
let running = false;
/** The view and size the picture on the canvas was drawn with; whether it has been copied for moving. */
let painted: { view: ViewTransform; width: number; height: number; copied: boolean } | null = null;
let snapshot: OffscreenCanvas | null = null;
let idle: ReturnType<typeof setTimeout> | null = null;
/** What the last picture took to draw. */
let drawMs = 0;

// Pictures follow the display where the worker has frames of its own; a task
// of its own otherwise (the picture is committed when the task ends).
const nextFrame = (step: () => void) => {
  if (scope.requestAnimationFrame) scope.requestAnimationFrame(() => step());
  else setTimeout(step, 0);
};

function draw(): void {
  if (!canvas || !ctx) return;
  paint(ctx, canvas.width / VIEW_W, view, layout, scene, palette);
  painted = { view, width: canvas.width, height: canvas.height, copied: false };
  if (idle !== null) clearTimeout(idle);
  idle = null;
}

function sendPositions(): void {
  const list = layout.entries;
  const xy = new Float64Array(list.length * 2);
  for (let i = 0; i < list.length; i++) {
    xy[2 * i] = list[i]!.x;
    xy[2 * i + 1] = list[i]!.y;
  }
  scope.postMessage({ type: 'positions', generation, xy, settled: layout.settled }, [xy.buffer]);
}

/**
 * One picture per frame: the ticks up to the next picture the layout asks for
 * (every tick for small graphs, every 4th above that, and the last), then the
 * whole picture at once. When a picture costs more than a frame (a big graph
 * on a busy machine), the ticks get as much time as the last picture took
 * before the next one is drawn, so the layout is not held back by pictures
 * nobody has time to see; the positions do not depend on which are drawn.
 */
function step(): void {
  if (!layout.settled) {
    const start = performance.now();
    do {
      do layout.tick();
      while (!layout.redrawDue());
    } while (!layout.settled && drawMs > FRAME_MS && performance.now() - start < drawMs);
  }
  const start = performance.now();
  draw();
  drawMs = performance.now() - start;
  sendPositions();
  if (layout.settled) running = false;
  else nextFrame(step);
}

function animate(): void {
  if (running) return;
  running = true;
  nextFrame(step);
}

// While the view moves the last picture is moved and scaled as a bitmap, and
// drawn afresh once the view has been still for a moment.
function moveView(): void {
  if (!canvas || !ctx) return;
  const last = painted;
  if (!last || last.width !== canvas.width || last.height !== canvas.height) {
    if (!running) draw();
    return;
  }
  if (!last.copied) {
    if (!snapshot || snapshot.width !== canvas.width || snapshot.height !== canvas.height) snapshot = new OffscreenCanvas(canvas.width, canvas.height);
    const c = snapshot.getContext('2d');
    if (!c) return draw();
    c.clearRect(0, 0, snapshot.width, snapshot.height);
    c.drawImage(canvas, 0, 0);
    last.copied = true;
  }
  if (!snapshot) return draw();
  drawMoved(ctx, canvas.width, canvas.height, snapshot, last.view, view);
  if (idle !== null) clearTimeout(idle);
  idle = setTimeout(() => {
    idle = null;
    if (!running) draw();
  }, REDRAW_WHEN_STILL_MS);
}

scope.onmessage = (e) => {
  const m = e.data;
  switch (m.type) {
    case 'canvas':
      canvas = m.canvas;
      ctx = canvas.getContext('2d');
      break;
    case 'size':
      if (!canvas || (canvas.width === m.width && canvas.height === m.height)) break;
      canvas.width = m.width;
      canvas.height = m.height;
      painted = null;
      if (!running) draw();
      break;
    case 'palette':
      palette = m.palette;
      if (!running) draw();
      break;
    case 'model':
      generation = m.generation;
      layout.reset(m.nodes, m.edges);
      scene = { ...scene, drawn: m.edges };
      if (m.nodes.length) animate();
      else {
        draw();
        sendPositions();
      }
      break;
    case 'marks':
      scene = { ...scene, ...m.marks };
      if (!running) draw();
      break;
    case 'view':
      view = m.view;
      if (m.moving) {
        if (!running) moveView();
      } else if (!running) draw();
      break;
    case 'drag': {
      if (m.generation !== generation) break;
      const entry = layout.entries[m.index];
      if (!entry) break;
      if (m.phase === 'hold') {
        entry.pinned = true;
        break;
      }
      if (m.phase === 'move') {
        entry.pinned = true;
        entry.x = m.x;
        entry.y = m.y;
        entry.vx = 0;
        entry.vy = 0;
        layout.warm(T_AFTER_MOVE);
      } else {
        entry.pinned = false;
        layout.warm(T_AFTER_RELEASE);
      }
      animate();
      break;
    }
  }
};
