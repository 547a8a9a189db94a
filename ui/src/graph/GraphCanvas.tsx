// The graph canvas: the force layout animated one tick per display frame and
// drawn on a 2D canvas, with zoom, pan, fit, node drag, selection and a
// keyboard cursor. A tick of 500 nodes is about 125,000 pair steps; the
// pictures taken while it runs are drawn a few strokes per frame, so no frame
// holds a tick and a whole picture, and the window never stalls.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent as ReactPointerEvent } from 'react';
import {
  CAPTIONS_UP_TO, EDGE_LABELS_UP_TO, IDENTITY, canvasHeader, canvasKey, canvasLabel, clampCursor, cursorStatus, edgeSegment, fitView,
  labelColour, loopPoints, meetsBox, nodeCaption, nodeTooltip, planEdges, segmentDistance, toGraph, toViewBox, visibleBox, wheelZoom, zoomStep,
  type ViewTransform,
} from './canvasRules';
import { Layout, NODE_RADIUS, T_AFTER_MOVE, T_AFTER_RELEASE, VIEW_H, VIEW_W, type LayoutEntry } from './layout';

export interface CanvasNode {
  id: string;
  labels: string[];
}

export interface CanvasEdge {
  /** The edge key: identity for selection. */
  key: string;
  from: string;
  to: string;
  label?: string | null;
  inferred?: boolean;
  undirected?: boolean;
}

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

interface Palette {
  fg: string;
  muted: string;
  accent: string;
  bg: string;
}

type Drag =
  | { kind: 'node'; index: number; pointer: number; moved: boolean }
  | { kind: 'pan'; pointer: number; moved: boolean; lastX: number; lastY: number };

const EDGE_HIT = 6;
/** Graph units drawn beyond a shape's outline: an arrowhead's reach, the selection's thick outline. */
const CULL_PAD = 8;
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
  const [cursor, setCursor] = useState(0);
  const [settled, setSettled] = useState(true);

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

  /** Sizes the canvas to its box and reads the theme's colours. */
  const prepare = useCallback(() => {
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx) return null;
    const cssW = canvas.clientWidth || VIEW_W;
    const cssH = (cssW * VIEW_H) / VIEW_W;
    const dpr = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(cssW * dpr));
    const h = Math.max(1, Math.round(cssH * dpr));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    const css = getComputedStyle(canvas);
    const palette: Palette = {
      fg: css.getPropertyValue('--fg').trim() || '#222',
      muted: css.getPropertyValue('--muted').trim() || '#888',
      accent: css.getPropertyValue('--accent').trim() || '#2563eb',
      bg: css.getPropertyValue('--panel').trim() || '#fff',
    };
    return { canvas, ctx, w, h, palette };
  }, []);

  const shown = (v: ViewTransform, w: number, h: number) => {
    painted.current = { view: v, width: w, height: h, copied: false };
    if (idle.current !== null) window.clearTimeout(idle.current);
    idle.current = null;
  };

  /** The whole picture at once (a still graph: selection, theme, size, the end of a gesture). */
  const draw = useCallback(() => {
    const p = prepare();
    if (!p) return;
    job.current = null;
    paint(p.ctx, p.w / VIEW_W, view.current, layout.current, scene.current, p.palette);
    shown(view.current, p.w, p.h);
  }, [prepare]);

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
    const v = view.current;
    const scale = canvas.width / VIEW_W;
    const r = v.k / last.view.k;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.setTransform(r, 0, 0, r, scale * (v.x - last.view.x * r), scale * (v.y - last.view.y * r));
    ctx.drawImage(copy, 0, 0);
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
    stop();
    layout.current.reset(nodes, drawn);
    if (nodes.length) {
      wanted.current = true;
      animate();
    } else {
      draw();
      setSettled(true);
    }
  }, [nodes, drawn, draw, animate]);

  useEffect(
    () => () => {
      stop();
      if (idle.current !== null) window.clearTimeout(idle.current);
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
      layout.current.warm(T_AFTER_RELEASE);
      animate();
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

interface Scene {
  drawn: readonly CanvasEdge[];
  focusId: string | null;
  selectedNodeId: string | null;
  selectedEdgeKey: string | null;
  cursorId: string | null;
}

/** The arrowhead: the triangle (0,1) (9,5) (0,9) anchored at (8.5,5), 7 units large, turned along the line. */
function arrow(path: Pick<CanvasRenderingContext2D, 'moveTo' | 'lineTo'>, x: number, y: number, ux: number, uy: number): void {
  // (px − 8.5, py − 5) × 0.7, turned by (ux, uy), for the points (0,1), (9,5), (0,9).
  const s = 0.7;
  const ax0 = -8.5 * s;
  const ay0 = -4 * s;
  const ax1 = 0.5 * s;
  const ay2 = 4 * s;
  path.moveTo(x + ax0 * ux - ay0 * uy, y + ax0 * uy + ay0 * ux);
  path.lineTo(x + ax1 * ux, y + ax1 * uy);
  // No closePath: a fill closes every subpath itself, and closing 2,000 of them
  // one by one costs more than building the rest of the picture.
  path.lineTo(x + ax0 * ux - ay2 * uy, y + ax0 * uy + ay2 * ux);
}

/** Lines per stroke and heads per fill in a picture drawn in slices (see `paintSlices`). */
const SLICE_ITEMS = 700;
const HEAD_ITEMS = 100000;

/** Runs a whole picture at once. */
function paint(ctx: CanvasRenderingContext2D, scale: number, v: ViewTransform, l: Layout, scene: Scene, pal: Palette): void {
  const steps = paintSlices(ctx, scale, v, l, scene, pal);
  while (!steps.next().done);
}

/**
 * A picture in slices of a few strokes each, to be spread over frames while the
 * layout runs. Everything it draws is read from the layout before the first
 * slice, so a picture finished frames later is still one moment of the layout.
 */
function* paintSlices(ctx: CanvasRenderingContext2D, scale: number, v: ViewTransform, l: Layout, scene: Scene, pal: Palette): Generator<void, void, void> {
  const entries = l.entries;
  const edges = scene.drawn;
  // What lies wholly outside the canvas is left out; the pad covers what is
  // drawn beyond a shape's own outline (arrowheads, outlines, marks, a pixel of smoothing).
  const box = visibleBox(v, CULL_PAD + 2 / (scale * v.k));
  const plan = planEdges(edges, (id) => entries[l.indexOf(id)], scene.selectedEdgeKey, box);
  const labels: { text: string; x: number; y: number }[] = [];
  if (edges.length <= EDGE_LABELS_UP_TO) {
    for (const e of edges) {
      if (!e.label) continue;
      const a = entries[l.indexOf(e.from)];
      const b = entries[l.indexOf(e.to)];
      if (!a || !b) continue;
      if (a === b) labels.push({ text: e.label, x: a.x, y: a.y - 44 });
      else labels.push({ text: e.label, x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 - 4 });
    }
  }
  const onCanvas = entries
    .filter((e) => meetsBox(box, e.x - NODE_RADIUS, e.y - NODE_RADIUS, e.x + NODE_RADIUS, e.y + NODE_RADIUS))
    .map((e) => ({ id: e.id, label: e.label, x: e.x, y: e.y }));
  const spot = (id: string | null) => {
    const e = id === null ? undefined : entries[l.indexOf(id)];
    return e ? { x: e.x, y: e.y } : null;
  };
  const selectedSpot = spot(scene.selectedNodeId);
  const cursorSpot = spot(scene.cursorId);
  const captions = entries.length <= CAPTIONS_UP_TO;
  const dpx = 1 / (scale * v.k);
  // Reading the layout is a slice of its own: the first picture's is the slow one.
  yield;

  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  ctx.setTransform(scale * v.k, 0, 0, scale * v.k, scale * v.x, scale * v.y);

  const passes = [
    { batch: plan.returned, inferred: false, selected: false },
    { batch: plan.inferred, inferred: true, selected: false },
    { batch: plan.selected, inferred: false, selected: true },
  ];
  for (const { batch, inferred, selected } of passes) {
    const { lines, loops, heads } = batch;
    if (!lines.length && !loops.length) continue;
    const style = () => {
      ctx.globalAlpha = inferred ? 0.5 : 1;
      ctx.setLineDash(inferred ? [5, 4] : []);
      ctx.strokeStyle = selected ? pal.accent : pal.muted;
      ctx.fillStyle = ctx.strokeStyle;
      // One device pixel for ordinary lines: the rasteriser's hairline path, many
      // times cheaper than a wider stroke when thousands of edges are drawn.
      ctx.lineWidth = selected ? 3 : dpx;
    };
    for (let from = 0; from < lines.length || (from === 0 && loops.length); from += SLICE_ITEMS * 4) {
      style();
      ctx.beginPath();
      const to = Math.min(lines.length, from + SLICE_ITEMS * 4);
      for (let i = from; i < to; i += 4) {
        ctx.moveTo(lines[i]!, lines[i + 1]!);
        ctx.lineTo(lines[i + 2]!, lines[i + 3]!);
      }
      if (to === lines.length) {
        for (let i = 0; i < loops.length; i += 2) {
          const x = loops[i]!;
          const y = loops[i + 1]!;
          ctx.moveTo(x, y - NODE_RADIUS);
          ctx.bezierCurveTo(x - 26, y - 48, x + 26, y - 48, x, y - NODE_RADIUS);
        }
      }
      ctx.stroke();
      ctx.setLineDash([]);
      ctx.globalAlpha = 1;
      yield;
    }
    for (let from = 0; from < heads.length; from += HEAD_ITEMS * 4) {
      style();
      ctx.setLineDash([]);
      ctx.beginPath();
      const to = Math.min(heads.length, from + HEAD_ITEMS * 4);
      for (let i = from; i < to; i += 4) arrow(ctx, heads[i]!, heads[i + 1]!, heads[i + 2]!, heads[i + 3]!);
      ctx.fill();
      ctx.globalAlpha = 1;
      yield;
    }
  }

  if (labels.length) {
    ctx.font = '10px system-ui, sans-serif';
    ctx.textAlign = 'center';
    ctx.fillStyle = pal.muted;
    for (const t of labels) ctx.fillText(t.text, t.x, t.y);
  }

  // Nodes grouped by colour: one fill per label rather than one per node.
  const byColour = new Map<string, typeof onCanvas>();
  for (const e of onCanvas) {
    const colour = e.id === scene.focusId ? pal.accent : labelColour(e.label);
    let list = byColour.get(colour);
    if (!list) byColour.set(colour, (list = []));
    list.push(e);
  }
  for (const [colour, list] of byColour) {
    ctx.beginPath();
    for (const e of list) {
      ctx.moveTo(e.x + NODE_RADIUS, e.y);
      ctx.arc(e.x, e.y, NODE_RADIUS, 0, Math.PI * 2);
    }
    ctx.fillStyle = colour;
    ctx.fill();
  }
  yield;
  ctx.lineWidth = 1;
  ctx.strokeStyle = pal.bg;
  ctx.beginPath();
  for (const e of onCanvas) {
    ctx.moveTo(e.x + NODE_RADIUS, e.y);
    ctx.arc(e.x, e.y, NODE_RADIUS, 0, Math.PI * 2);
  }
  ctx.stroke();

  const mark = (at: { x: number; y: number } | null, width: number, dash: number[]) => {
    if (!at) return;
    ctx.beginPath();
    ctx.arc(at.x, at.y, NODE_RADIUS + width / 2 + 1, 0, Math.PI * 2);
    ctx.setLineDash(dash);
    ctx.lineWidth = width;
    ctx.strokeStyle = pal.accent;
    ctx.stroke();
    ctx.setLineDash([]);
  };
  mark(selectedSpot, 3.5, []);
  mark(cursorSpot, 1.5, [4, 3]);

  if (captions) {
    ctx.font = '10px system-ui, sans-serif';
    ctx.textAlign = 'center';
    ctx.fillStyle = '#fff';
    for (const e of onCanvas) ctx.fillText(nodeCaption(e.id), e.x, e.y + 3.5);
  }
}
