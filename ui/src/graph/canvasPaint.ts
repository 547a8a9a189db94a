// A picture of the graph canvas: the edges one stroke per kind, the nodes one
// fill per colour, the marks and captions. The same drawing serves the page's
// own canvas and the worker that draws on a canvas handed over to it, so a
// picture is the same whichever of them draws it.
import { CAPTIONS_UP_TO, EDGE_LABELS_UP_TO, labelColour, meetsBox, nodeCaption, planEdges, visibleBox, type ViewTransform } from './canvasRules';
import { NODE_RADIUS, VIEW_W, type Layout } from './layout';

/** A 2D context of an on-page canvas or of one drawn from a worker. */
export type Context2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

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

export interface Palette {
  fg: string;
  muted: string;
  accent: string;
  bg: string;
}

/** Graph units drawn beyond a shape's outline: an arrowhead's reach, the selection's thick outline. */
const CULL_PAD = 8;

export interface Scene {
  drawn: readonly CanvasEdge[];
  focusId: string | null;
  selectedNodeId: string | null;
  selectedEdgeKey: string | null;
  cursorId: string | null;
}

/** The arrowhead: the triangle (0,1) (9,5) (0,9) anchored at (8.5,5), 7 units large, turned along the line. */
function arrow(path: Pick<Context2D, 'moveTo' | 'lineTo'>, x: number, y: number, ux: number, uy: number): void {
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
export function paint(ctx: Context2D, scale: number, v: ViewTransform, l: Layout, scene: Scene, pal: Palette): void {
  const steps = paintSlices(ctx, scale, v, l, scene, pal);
  while (!steps.next().done);
}

/**
 * A picture in slices of a few strokes each, to be spread over frames while the
 * layout runs. Everything it draws is read from the layout before the first
 * slice, so a picture finished frames later is still one moment of the layout.
 */
export function* paintSlices(ctx: Context2D, scale: number, v: ViewTransform, l: Layout, scene: Scene, pal: Palette): Generator<void, void, void> {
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

/** Shows `picture` (the last one drawn, at view `drawnAt`) moved and scaled to view `v`: a pan or a zoom
 *  answered at once, until the picture is drawn afresh. */
export function drawMoved(ctx: Context2D, width: number, height: number, picture: CanvasImageSource, drawnAt: ViewTransform, v: ViewTransform): void {
  const scale = width / VIEW_W;
  const r = v.k / drawnAt.k;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, width, height);
  ctx.setTransform(r, 0, 0, r, scale * (v.x - drawnAt.x * r), scale * (v.y - drawnAt.y * r));
  ctx.drawImage(picture, 0, 0);
}
