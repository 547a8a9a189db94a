// The graph canvas: the force layout animated and drawn on a 2D canvas, with
// zoom, pan, fit, node drag, selection and a keyboard cursor. Where the web
// view can hand a canvas to a worker, the layout and every picture run there
// (canvas.worker.ts) and this thread only sends the model, the view, the marks
// and drags, and keeps the positions each picture sends back for hit tests and
// Fit. Elsewhere it all runs here, one tick per display frame: a tick of 500
// nodes is about 125,000 pair steps, and the pictures taken while it runs are
// drawn a few strokes per frame, so no frame holds a tick and a whole picture.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent as ReactPointerEvent } from 'react';
import {
  IDENTITY, canvasHeader, canvasKey, canvasLabel, clampCursor, cursorStatus, edgeSegment, fitView, loopPoints, nodeTooltip, segmentDistance,
  toGraph, toViewBox, wheelZoom, zoomStep, type ViewTransform,
} from './canvasRules';
import { drawMoved, paint, paintSlices, type CanvasEdge, type CanvasNode, type Palette } from './canvasPaint';
import { canvasWorker, type CanvasWorker, type FromWorker, type Marks } from './canvasSurface';
import { Layout, NODE_RADIUS, T_AFTER_MOVE, T_AFTER_RELEASE, VIEW_H, VIEW_W, type LayoutEntry } from './layout';

export type { CanvasEdge, CanvasNode } from './canvasPaint';

export interface GraphCanvasProps {
  nodes: readonly CanvasNode[];
  edges: readonly CanvasEdge[];
  focusId?: string | null;
  selectedNodeId: string | null;
  selectedEdgeKey: string | null;
  onSelectNode: (id: string | null) => void;
  onSelectEdge: (key: string | null) => void;
  onExpand?: (id: string) => void;
}

type Drag =
  | { kind: 'node'; index: number; pointer: number; moved: boolean }
  | { kind: 'pan'; pointer: number; moved: boolean; lastX: number; lastY: number };

const EDGE_HIT = 6;
const REDRAW_WHEN_STILL_MS = 120;
/** How much of a frame the layout's pictures may take before the rest waits for the next frame. */
const FRAME_SHARE_MS = 8;

export function GraphCanvas(props: GraphCanvasProps) {
  const { nodes, edges, focusId = null, selectedNodeId, selectedEdgeKey, onSelectNode, onSelectEdge, onExpand } = props;
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const layout = useRef(new Layout());
  const view = useRef<ViewTransform>(IDENTITY);
  const frame = useRef<number | null>(null);
  const drag = useRef<Drag | null>(null);
  /** The view and size the picture on the canvas was drawn with; whether it has been copied for moving. */
  const painted = useRef<{ view: ViewTransform; width: number; height: number; copied: boolean } | null>(null);
  const snapshot = useRef<HTMLCanvasElement | null>(null);
  const idle = useRef<number | null>(null);
  /** A picture being drawn off screen in slices while the layout runs, and whether another is due. */
  const job = useRef<{ steps: Generator<void, void, void>; back: HTMLCanvasElement; ctx: CanvasRenderingContext2D; view: ViewTransform } | null>(null);
  const backBuffer = useRef<HTMLCanvasElement | null>(null);
  const wanted = useRef(false);
  /** The worker drawing this canvas; null when this thread draws; undefined until the canvas is first used. */
  const remote = useRef<CanvasWorker | null | undefined>(undefined);
  /** Which model the worker's positions belong to. */
  const generation = useRef(0);
  /** What the worker was last told, so only changes are sent. */
  const told = useRef<{ width: number; height: number; palette: string; marks: string; view: ViewTransform | null }>({
    width: 0, height: 0, palette: '', marks: '', view: null,
  });
  const [cursor, setCursor] = useState(0);
  const [settled, setSettled] = useState(true);
  const [offThread, setOffThread] = useState(false);

  // Only edges whose both ends are drawn take part.
  const drawn = useMemo(() => {
    const ids = new Set(nodes.map((n) => n.id));
    return edges.filter((e) => ids.has(e.from) && ids.has(e.to));
  }, [nodes, edges]);

  const at = clampCursor(cursor, nodes.length);
  const cursorNode = nodes.length ? nodes[at] : undefined;

  // What the drawing reads besides the layout, kept current without restarting it.
  const scene = useRef({ drawn, focusId, selectedNodeId, selectedEdgeKey, cursorId: cursorNode?.id ?? null });
  scene.current = { drawn, focusId, selectedNodeId, selectedEdgeKey, cursorId: cursorNode?.id ?? null };

  /** The worker's positions after a picture: the copy hit tests and Fit read. */
  const received = useCallback((m: FromWorker) => {
    if (m.generation !== generation.current) return;
    const list = layout.current.entries;
    if (m.xy.length !== list.length * 2) return;
    const d = drag.current;
    const held = d?.kind === 'node' ? d.index : -1;
    for (let i = 0; i < list.length; i++) {
      // The node under the pointer is where the pointer put it; the worker's copy may be a move behind.
      if (i === held) continue;
      list[i]!.x = m.xy[2 * i]!;
      list[i]!.y = m.xy[2 * i + 1]!;
    }
    if (m.settled) setSettled(true);
  }, []);

  /** The worker drawing this canvas, started the first time it is asked for; null when this thread draws. */
  const surface = useCallback((): CanvasWorker | null => {
    if (remote.current !== undefined) return remote.current;
    const canvas = canvasRef.current;
    if (!canvas) return null;
    const r = canvasWorker(canvas);
    remote.current = r;
    if (r) {
      r.listen(received);
      setOffThread(true);
    }
    return r;
  }, [received]);

  /** Tells the worker what changed of the canvas's size, the theme's colours, the marks and the view; each change draws. */
  const tell = useCallback((r: CanvasWorker) => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const t = told.current;
    const { w, h } = deviceSize(canvas);
    if (t.width !== w || t.height !== h) {
      r.post({ type: 'size', width: w, height: h });
      t.width = w;
      t.height = h;
    }
    const palette = readPalette(canvas);
    const pk = JSON.stringify(palette);
    if (t.palette !== pk) {
      r.post({ type: 'palette', palette });
      t.palette = pk;
    }
    const { focusId: f, selectedNodeId: n, selectedEdgeKey: k, cursorId: c } = scene.current;
    const marks: Marks = { focusId: f, selectedNodeId: n, selectedEdgeKey: k, cursorId: c };
    const mk = JSON.stringify(marks);
    if (t.marks !== mk) {
      r.post({ type: 'marks', marks });
      t.marks = mk;
    }
    if (t.view !== view.current) {
      r.post({ type: 'view', view: view.current, moving: false });
      t.view = view.current;
    }
  }, []);

  /** Sizes the canvas to its box and reads the theme's colours. */
  const prepare = useCallback(() => {
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx) return null;
    const { w, h } = deviceSize(canvas);
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    return { canvas, ctx, w, h, palette: readPalette(canvas) };
  }, []);

  const shown = (v: ViewTransform, w: number, h: number) => {
    painted.current = { view: v, width: w, height: h, copied: false };
    if (idle.current !== null) window.clearTimeout(idle.current);
    idle.current = null;
  };

  /** The whole picture at once (a still graph: selection, theme, size, the end of a gesture). */
  const draw = useCallback(() => {
    const r = surface();
    if (r) return tell(r);
    const p = prepare();
    if (!p) return;
    job.current = null;
    paint(p.ctx, p.w / VIEW_W, view.current, layout.current, scene.current, p.palette);
    shown(view.current, p.w, p.h);
  }, [prepare, surface, tell]);

  /**
   * Starts a picture of the layout as it is now, drawn off screen in slices by
   * `advance` and shown whole when done: one frame never holds a tick and a
   * whole picture of thousands of edges.
   */
  const begin = useCallback(() => {
    const p = prepare();
    if (!p) return;
    let back = backBuffer.current;
    if (!back) back = backBuffer.current = document.createElement('canvas');
    if (back.width !== p.w || back.height !== p.h) {
      back.width = p.w;
      back.height = p.h;
    }
    const ctx = back.getContext('2d', { willReadFrequently: true });
    if (!ctx) return draw();
    const v = view.current;
    job.current = { steps: paintSlices(ctx, p.w / VIEW_W, v, layout.current, scene.current, p.palette), back, ctx, view: v };
  }, [prepare, draw]);

  /** Draws slices of the pending picture until the frame's share is spent; true when none is left. */
  const advance = useCallback((since: number) => {
    for (;;) {
      const j = job.current;
      if (!j) return true;
      const canvas = canvasRef.current;
      const ctx = canvas?.getContext('2d');
      if (!canvas || !ctx) {
        job.current = null;
        return true;
      }
      if (j.steps.next().done) {
        job.current = null;
        if (j.back.width !== canvas.width || j.back.height !== canvas.height) return true;
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.clearRect(0, 0, canvas.width, canvas.height);
        ctx.drawImage(j.back, 0, 0);
        shown(j.view, canvas.width, canvas.height);
        // The view moved while the picture was drawn: show it where the view is now.
        if (view.current !== j.view) moveView();
        return true;
      }
      // A canvas records its drawing and rasterises it later: reading one pixel
      // makes the slice's cost land here, in this frame, rather than all at once.
      j.ctx.getImageData(0, 0, 1, 1);
      if (performance.now() - since >= FRAME_SHARE_MS) return false;
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // While the view moves (wheel, pan, the keyboard) the last picture is moved
  // and scaled as a bitmap, a copy far cheaper than drawing thousands of edges;
  // once the view has been still for a moment the picture is drawn afresh.
  const moveView = useCallback(() => {
    const away = remote.current;
    if (away) {
      away.post({ type: 'view', view: view.current, moving: true });
      told.current.view = view.current;
      return;
    }
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext('2d');
    const last = painted.current;
    if (!canvas || !ctx || !last || last.width !== canvas.width || last.height !== canvas.height) {
      if (frame.current === null) draw();
      return;
    }
    let copy = snapshot.current;
    if (!last.copied) {
      if (!copy) copy = snapshot.current = document.createElement('canvas');
      if (copy.width !== canvas.width || copy.height !== canvas.height) {
        copy.width = canvas.width;
        copy.height = canvas.height;
      }
      const c = copy.getContext('2d');
      if (!c) return draw();
      c.clearRect(0, 0, copy.width, copy.height);
      c.drawImage(canvas, 0, 0);
      last.copied = true;
    }
    if (!copy) return draw();
    drawMoved(ctx, canvas.width, canvas.height, copy, last.view, view.current);
    if (idle.current !== null) window.clearTimeout(idle.current);
    idle.current = window.setTimeout(() => {
      idle.current = null;
      if (frame.current === null) draw();
    }, REDRAW_WHEN_STILL_MS);
  }, [draw]);

  const stop = () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
  };

  const animate = useCallback(() => {
    if (frame.current !== null) return;
    setSettled(false);
    const step = (since: number) => {
      const l = layout.current;
      if (!l.settled) {
        l.tick();
        if (l.redrawDue()) wanted.current = true;
      }
      let done = advance(since);
      if (done && wanted.current) {
        wanted.current = false;
        begin();
        done = advance(since);
      }
      if (l.settled && done && !wanted.current) {
        frame.current = null;
        setSettled(true);
        return;
      }
      frame.current = requestAnimationFrame(() => step(performance.now()));
    };
    frame.current = requestAnimationFrame(() => step(performance.now()));
  }, [advance, begin]);

  // A new node or edge list starts a new layout; a running one stops first.
  useEffect(() => {
    const r = surface();
    if (r) {
      // The same start as the worker's, which then sends its positions after every picture.
      layout.current.reset(nodes, drawn);
      generation.current += 1;
      tell(r);
      r.post({
        type: 'model',
        generation: generation.current,
        nodes: nodes.map((n) => ({ id: n.id, labels: n.labels })),
        edges: drawn.map((e) => ({ key: e.key, from: e.from, to: e.to, label: e.label, inferred: e.inferred, undirected: e.undirected })),
      });
      setSettled(nodes.length === 0);
      return;
    }
    stop();
    layout.current.reset(nodes, drawn);
    if (nodes.length) {
      wanted.current = true;
      animate();
    } else {
      draw();
      setSettled(true);
    }
  }, [nodes, drawn, draw, animate, surface, tell]);

  useEffect(
    () => () => {
      stop();
      if (idle.current !== null) window.clearTimeout(idle.current);
      remote.current?.release();
      remote.current = undefined;
      told.current = { width: 0, height: 0, palette: '', marks: '', view: null };
    },
    [],
  );

  // Selections and the cursor change the marks only.
  useEffect(() => {
    if (frame.current === null) draw();
  }, [draw, focusId, selectedNodeId, selectedEdgeKey, at]);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const ro = new ResizeObserver(() => {
      if (frame.current === null) draw();
    });
    ro.observe(canvas);
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const p = toViewBox(e.clientX, e.clientY, canvas.getBoundingClientRect());
      view.current = wheelZoom(view.current, e.deltaY, p.x, p.y);
      moveView();
    };
    canvas.addEventListener('wheel', onWheel, { passive: false });
    // A theme switch changes the colours the drawing reads.
    const mo = new MutationObserver(() => frame.current === null && draw());
    mo.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme', 'class'] });
    return () => {
      ro.disconnect();
      mo.disconnect();
      canvas.removeEventListener('wheel', onWheel);
    };
  }, [draw, moveView]);

  /** `moving`: one step of a continuing gesture (pan, keyboard), drawn as a moved bitmap until it stops. */
  const setView = (v: ViewTransform, moving = false) => {
    view.current = v;
    if (moving) moveView();
    else if (frame.current === null) draw();
  };
  const fit = () => setView(fitView(view.current, layout.current.entries));

  const pointAt = (e: { clientX: number; clientY: number }) => {
    const canvas = canvasRef.current!;
    return toViewBox(e.clientX, e.clientY, canvas.getBoundingClientRect());
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    if (e.button !== 0) return;
    const p = pointAt(e);
    const g = toGraph(p, view.current);
    const l = layout.current;
    const node = hitNode(l.entries, g.x, g.y);
    e.currentTarget.setPointerCapture?.(e.pointerId);
    if (node >= 0) {
      l.entries[node]!.pinned = true;
      remote.current?.post({ type: 'drag', generation: generation.current, index: node, phase: 'hold' });
      drag.current = { kind: 'node', index: node, pointer: e.pointerId, moved: false };
      return;
    }
    const edge = hitEdge(l, scene.current.drawn, g.x, g.y);
    if (edge) {
      onSelectEdge(edge);
      onSelectNode(null);
      drag.current = null;
      return;
    }
    drag.current = { kind: 'pan', pointer: e.pointerId, moved: false, lastX: p.x, lastY: p.y };
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    const d = drag.current;
    const p = pointAt(e);
    if (!d) {
      const g = toGraph(p, view.current);
      const hit = hitNode(layout.current.entries, g.x, g.y);
      const over = layout.current.entries[hit];
      const title = over ? nodeTooltip(over.id, over.labels) : '';
      if (e.currentTarget.title !== title) e.currentTarget.title = title;
      return;
    }
    if (d.pointer !== e.pointerId) return;
    if (d.kind === 'node') {
      const entry = layout.current.entries[d.index];
      if (!entry) return;
      const g = toGraph(p, view.current);
      entry.x = g.x;
      entry.y = g.y;
      entry.vx = 0;
      entry.vy = 0;
      d.moved = true;
      const r = remote.current;
      if (r) {
        r.post({ type: 'drag', generation: generation.current, index: d.index, phase: 'move', x: g.x, y: g.y });
        setSettled(false);
        return;
      }
      layout.current.warm(T_AFTER_MOVE);
      wanted.current = true;
      animate();
    } else {
      const dx = p.x - d.lastX;
      const dy = p.y - d.lastY;
      if (dx === 0 && dy === 0) return;
      d.moved = true;
      d.lastX = p.x;
      d.lastY = p.y;
      setView({ ...view.current, x: view.current.x + dx, y: view.current.y + dy }, true);
    }
  };

  const onPointerUp = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    const d = drag.current;
    drag.current = null;
    if (!d || d.pointer !== e.pointerId) return;
    if (d.kind === 'node') {
      const entry = layout.current.entries[d.index];
      if (!entry) return;
      entry.pinned = false;
      const r = remote.current;
      if (r) {
        r.post({ type: 'drag', generation: generation.current, index: d.index, phase: 'release' });
        setSettled(false);
      } else {
        layout.current.warm(T_AFTER_RELEASE);
        animate();
      }
      if (!d.moved) {
        onSelectNode(entry.id);
        onSelectEdge(null);
        setCursor(d.index);
      }
    } else if (!d.moved) {
      onSelectNode(null);
      onSelectEdge(null);
    }
  };

  const onKeyDown = (e: ReactKeyboardEvent<HTMLCanvasElement>) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const effect = canvasKey(e.key, e.shiftKey, cursor, nodes.length, view.current);
    if (!effect) return;
    e.preventDefault();
    switch (effect.kind) {
      case 'cursor':
        setCursor(effect.to);
        break;
      case 'view':
        setView(effect.view, true);
        break;
      case 'fit':
        fit();
        break;
      case 'select':
        if (cursorNode) {
          onSelectNode(cursorNode.id);
          onSelectEdge(null);
        }
        break;
      case 'expand':
        if (cursorNode && onExpand) onExpand(cursorNode.id);
        break;
      case 'clear':
        onSelectNode(null);
        onSelectEdge(null);
        break;
    }
  };

  const header = canvasHeader(nodes.length, drawn.length);
  return (
    <div className="graph-canvas">
      <div className="graph-canvas-head">
        <span className="graph-canvas-count">{header}</span>
        <span className="muted graph-canvas-hint">drag node · wheel zoom · drag background to pan</span>
        <span className="graph-canvas-buttons">
          <button type="button" aria-label="Zoom in" title="Zoom in" onClick={() => setView(zoomStep(view.current, true))}>
            +
          </button>
          <button type="button" aria-label="Zoom out" title="Zoom out" onClick={() => setView(zoomStep(view.current, false))}>
            −
          </button>
          <button type="button" onClick={fit}>
            Fit
          </button>
          <button type="button" onClick={() => setView(IDENTITY)}>
            Reset view
          </button>
        </span>
      </div>
      <canvas
        ref={canvasRef}
        className="graph-canvas-surface"
        tabIndex={0}
        role="img"
        aria-label={canvasLabel(nodes.length, drawn.length)}
        data-settled={settled ? 'true' : 'false'}
        data-surface={offThread ? 'worker' : 'page'}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
        onKeyDown={onKeyDown}
      />
      <p className="visually-hidden" role="status" aria-live="polite">
        {cursorStatus(cursorNode)}
      </p>
    </div>
  );
}

/** The canvas's size in device pixels: its width on the page, the view box's proportions. */
function deviceSize(canvas: HTMLCanvasElement): { w: number; h: number } {
  const cssW = canvas.clientWidth || VIEW_W;
  const cssH = (cssW * VIEW_H) / VIEW_W;
  const dpr = window.devicePixelRatio || 1;
  return { w: Math.max(1, Math.round(cssW * dpr)), h: Math.max(1, Math.round(cssH * dpr)) };
}

/** The theme's colours as the drawing uses them. */
function readPalette(canvas: HTMLCanvasElement): Palette {
  const css = getComputedStyle(canvas);
  return {
    fg: css.getPropertyValue('--fg').trim() || '#222',
    muted: css.getPropertyValue('--muted').trim() || '#888',
    accent: css.getPropertyValue('--accent').trim() || '#2563eb',
    bg: css.getPropertyValue('--panel').trim() || '#fff',
  };
}

function hitNode(entries: readonly LayoutEntry[], x: number, y: number): number {
  // The last drawn node is on top.
  for (let i = entries.length - 1; i >= 0; i--) {
    const e = entries[i]!;
    const dx = e.x - x;
    const dy = e.y - y;
    if (dx * dx + dy * dy <= NODE_RADIUS * NODE_RADIUS) return i;
  }
  return -1;
}

function hitEdge(l: Layout, edges: readonly CanvasEdge[], x: number, y: number): string | null {
  for (let i = edges.length - 1; i >= 0; i--) {
    const e = edges[i]!;
    const a = l.entries[l.indexOf(e.from)];
    const b = l.entries[l.indexOf(e.to)];
    if (!a || !b) continue;
    if (a === b) {
      const pts = loopPoints(a.x, a.y);
      for (let k = 1; k < pts.length; k++) {
        const p0 = pts[k - 1]!;
        const p1 = pts[k]!;
        if (segmentDistance(x, y, p0.x, p0.y, p1.x, p1.y) <= EDGE_HIT) return e.key;
      }
      continue;
    }
    const s = edgeSegment(a.x, a.y, b.x, b.y);
    if (segmentDistance(x, y, s.x1, s.y1, s.x2, s.y2) <= EDGE_HIT) return e.key;
  }
  return null;
}
