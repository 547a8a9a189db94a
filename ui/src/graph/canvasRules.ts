// What the graph canvas decides besides the layout: the view transform (zoom,
// pan, fit), the keyboard, node colours and texts, and where a pointer hits.
import { CENTRE_X, CENTRE_Y, NODE_RADIUS, VIEW_H, VIEW_W } from './layout';

export interface ViewTransform {
  x: number;
  y: number;
  k: number;
}

export const IDENTITY: ViewTransform = { x: 0, y: 0, k: 1 };
export const MIN_ZOOM = 0.2;
export const MAX_ZOOM = 4;
export const ZOOM_STEP = 1.2;
export const WHEEL_RATE = 0.0012;
export const PAN_STEP = 40;
export const FIT_MARGIN = 0.9;
export const EDGE_LABELS_UP_TO = 60;
export const CAPTIONS_UP_TO = 220;
export const UNLABELLED_COLOUR = 'hsl(210, 10%, 42%)';

export function clampZoom(k: number): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, k));
}

/** Zooms to `k` (clamped) so that the view-box point (px, py) stays where it is. */
export function zoomAbout(v: ViewTransform, k: number, px: number, py: number): ViewTransform {
  const next = clampZoom(k);
  const r = next / v.k;
  return { x: px - (px - v.x) * r, y: py - (py - v.y) * r, k: next };
}

export function wheelZoom(v: ViewTransform, deltaY: number, px: number, py: number): ViewTransform {
  return zoomAbout(v, v.k * Math.exp(-WHEEL_RATE * deltaY), px, py);
}

export function zoomStep(v: ViewTransform, zoomIn: boolean): ViewTransform {
  return zoomAbout(v, zoomIn ? v.k * ZOOM_STEP : v.k / ZOOM_STEP, CENTRE_X, CENTRE_Y);
}

/**
 * The transform that shows every node: the box around them widened by the
 * node radius, scaled to 90 % of the canvas and centred. With no nodes there
 * is nothing to fit, so the view stays as it is.
 */
export function fitView(v: ViewTransform, points: readonly { x: number; y: number }[]): ViewTransform {
  if (points.length === 0) return v;
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const p of points) {
    if (!Number.isFinite(p.x) || !Number.isFinite(p.y)) continue;
    x0 = Math.min(x0, p.x);
    y0 = Math.min(y0, p.y);
    x1 = Math.max(x1, p.x);
    y1 = Math.max(y1, p.y);
  }
  if (x0 > x1) return v;
  x0 -= NODE_RADIUS;
  y0 -= NODE_RADIUS;
  x1 += NODE_RADIUS;
  y1 += NODE_RADIUS;
  const w = Math.max(1, x1 - x0);
  const h = Math.max(1, y1 - y0);
  const k = clampZoom(Math.min((VIEW_W * FIT_MARGIN) / w, (VIEW_H * FIT_MARGIN) / h));
  const cx = (x0 + x1) / 2;
  const cy = (y0 + y1) / 2;
  return { x: CENTRE_X - cx * k, y: CENTRE_Y - cy * k, k };
}

/** The keyboard cursor held inside the node list: the last node when it points past the end, 0 when there are none. */
export function clampCursor(cursor: number, n: number): number {
  if (n <= 0) return 0;
  return Math.min(Math.max(0, cursor), n - 1);
}

export type KeyEffect =
  | { kind: 'cursor'; to: number }
  | { kind: 'view'; view: ViewTransform }
  | { kind: 'select' }
  | { kind: 'expand' }
  | { kind: 'fit' }
  | { kind: 'clear' };

/** What a key on the focused canvas does, or null when the canvas leaves the key alone. */
export function canvasKey(key: string, shift: boolean, cursor: number, n: number, v: ViewTransform): KeyEffect | null {
  const step = PAN_STEP / v.k;
  if (shift) {
    if (key === 'ArrowRight') return { kind: 'view', view: { ...v, x: v.x - step } };
    if (key === 'ArrowLeft') return { kind: 'view', view: { ...v, x: v.x + step } };
    if (key === 'ArrowDown') return { kind: 'view', view: { ...v, y: v.y - step } };
    if (key === 'ArrowUp') return { kind: 'view', view: { ...v, y: v.y + step } };
  }
  const at = clampCursor(cursor, n);
  switch (key) {
    case 'ArrowRight':
    case 'ArrowDown':
      return n === 0 ? null : { kind: 'cursor', to: (at + 1) % n };
    case 'ArrowLeft':
    case 'ArrowUp':
      return n === 0 ? null : { kind: 'cursor', to: (at - 1 + n) % n };
    case 'Enter':
    case ' ':
      return n === 0 ? null : shift ? { kind: 'expand' } : { kind: 'select' };
    case 'f':
    case 'F':
      return { kind: 'fit' };
    case '+':
    case '=':
      return { kind: 'view', view: zoomStep(v, true) };
    case '-':
    case '_':
      return { kind: 'view', view: zoomStep(v, false) };
    case 'Escape':
      return { kind: 'clear' };
    default:
      return null;
  }
}

/** A label's colour: a djb2-style hash of its UTF-16 code units, as a hue. */
export function labelColour(label: string | null | undefined): string {
  if (!label) return UNLABELLED_COLOUR;
  let hash = 5381;
  for (let i = 0; i < label.length; i++) {
    hash = (Math.imul(hash, 33) >>> 0) ^ label.charCodeAt(i);
    hash >>>= 0;
  }
  return `hsl(${hash % 360}, 52%, 30%)`;
}

export function nodeCaption(id: string): string {
  return id.length > 10 ? `${id.slice(0, 9)}…` : id;
}

export function nodeTooltip(id: string, labels: readonly string[]): string {
  return labels.length ? `${id} (${labels.join(', ')})` : id;
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function canvasHeader(nodes: number, edges: number): string {
  return `${plural(nodes, 'node')}, ${plural(edges, 'edge')}`;
}

export function canvasLabel(nodes: number, edges: number): string {
  return `Graph visualization: ${canvasHeader(nodes, edges)}. Arrow keys move between nodes, Enter selects, Shift and arrows pan, f fits the view.`;
}

export function cursorStatus(node: { id: string; labels: readonly string[] } | undefined): string {
  if (!node) return 'No nodes to move between.';
  return node.labels.length ? `Cursor on node ${node.id}, labels ${node.labels.join(', ')}.` : `Cursor on node ${node.id}.`;
}

/** A pointer position in view-box units, from its place on the canvas's on-screen box. */
export function toViewBox(clientX: number, clientY: number, rect: { left: number; top: number; width: number; height: number }): { x: number; y: number } {
  return {
    x: ((clientX - rect.left) * VIEW_W) / Math.max(1, rect.width),
    y: ((clientY - rect.top) * VIEW_H) / Math.max(1, rect.height),
  };
}

/** A view-box point in graph coordinates. */
export function toGraph(p: { x: number; y: number }, v: ViewTransform): { x: number; y: number } {
  return { x: (p.x - v.x) / v.k, y: (p.y - v.y) / v.k };
}

/** An edge line: from the source's rim to 19 units before the target's centre. */
export function edgeSegment(sx: number, sy: number, tx: number, ty: number): { x1: number; y1: number; x2: number; y2: number } {
  const dx = tx - sx;
  const dy = ty - sy;
  const d = Math.sqrt(dx * dx + dy * dy) || 1;
  const ux = dx / d;
  const uy = dy / d;
  return { x1: sx + ux * NODE_RADIUS, y1: sy + uy * NODE_RADIUS, x2: tx - ux * (NODE_RADIUS + 3), y2: ty - uy * (NODE_RADIUS + 3) };
}

/** Distance from a point to a segment. */
export function segmentDistance(px: number, py: number, x1: number, y1: number, x2: number, y2: number): number {
  const dx = x2 - x1;
  const dy = y2 - y1;
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, ((px - x1) * dx + (py - y1) * dy) / len2));
  return Math.hypot(px - (x1 + t * dx), py - (y1 + t * dy));
}

/** Points along a self-loop's curve above the node at (x, y). */
export function loopPoints(x: number, y: number, steps = 12): { x: number; y: number }[] {
  const p0 = { x, y: y - NODE_RADIUS };
  const c1 = { x: x - 26, y: y - 48 };
  const c2 = { x: x + 26, y: y - 48 };
  const out: { x: number; y: number }[] = [];
  for (let i = 0; i <= steps; i++) {
    const t = i / steps;
    const u = 1 - t;
    out.push({
      x: u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p0.x,
      y: u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p0.y,
    });
  }
  return out;
}

/** A rectangle of the graph plane. */
export interface Box {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/** The part of the graph plane the canvas shows under `v`, widened by `pad` units on every side. */
export function visibleBox(v: ViewTransform, pad = 0): Box {
  return { x0: -v.x / v.k - pad, y0: -v.y / v.k - pad, x1: (VIEW_W - v.x) / v.k + pad, y1: (VIEW_H - v.y) / v.k + pad };
}

/** Whether the rectangle spanned by two corners in any order meets the box. */
export function meetsBox(b: Box, xa: number, ya: number, xb: number, yb: number): boolean {
  return Math.max(xa, xb) >= b.x0 && Math.min(xa, xb) <= b.x1 && Math.max(ya, yb) >= b.y0 && Math.min(ya, yb) <= b.y1;
}

/** The edges of one stroke: one kind of line, and the arrowheads that go with them. */
export interface EdgeBatch {
  /** Straight lines, four numbers each: x1, y1, x2, y2. */
  lines: number[];
  /** Self-loops, two numbers each: the node's centre. */
  loops: number[];
  /** Arrowheads, four numbers each: the anchor and the unit direction the head points along. */
  heads: number[];
}

export interface EdgePlan {
  returned: EdgeBatch;
  inferred: EdgeBatch;
  selected: EdgeBatch;
}

/** Where a self-loop's arrowhead points: along the curve's last control leg, into the rim. */
const LOOP_HEAD_LEN = Math.sqrt(26 * 26 + 32 * 32);
export const LOOP_HEAD_UX = -26 / LOOP_HEAD_LEN;
export const LOOP_HEAD_UY = 32 / LOOP_HEAD_LEN;
/** How far a self-loop's curve reaches from its node's centre: 26 units either side, 48 up. */
const LOOP_REACH_X = 26;
const LOOP_REACH_Y = 48;

/**
 * Every drawn edge sorted into the three strokes of a picture (returned lines,
 * inferred ones, the selected one) with its arrowhead, leaving out those
 * wholly outside `box`. One stroke per kind costs a few path operations
 * instead of thousands, and an edge off the canvas costs nothing.
 */
export function planEdges(
  edges: readonly { key: string; from: string; to: string; inferred?: boolean; undirected?: boolean }[],
  at: (id: string) => { x: number; y: number } | undefined,
  selectedKey: string | null,
  box: Box | null,
): EdgePlan {
  const batch = (): EdgeBatch => ({ lines: [], loops: [], heads: [] });
  const plan: EdgePlan = { returned: batch(), inferred: batch(), selected: batch() };
  for (const e of edges) {
    const a = at(e.from);
    const b = at(e.to);
    if (!a || !b) continue;
    const into = e.key === selectedKey ? plan.selected : e.inferred ? plan.inferred : plan.returned;
    const headed = !e.inferred && !e.undirected;
    if (e.from === e.to) {
      if (box && !meetsBox(box, a.x - LOOP_REACH_X, a.y - LOOP_REACH_Y, a.x + LOOP_REACH_X, a.y - NODE_RADIUS)) continue;
      into.loops.push(a.x, a.y);
      if (headed) into.heads.push(a.x, a.y - NODE_RADIUS, LOOP_HEAD_UX, LOOP_HEAD_UY);
      continue;
    }
    const s = edgeSegment(a.x, a.y, b.x, b.y);
    if (box && !meetsBox(box, s.x1, s.y1, s.x2, s.y2)) continue;
    into.lines.push(s.x1, s.y1, s.x2, s.y2);
    if (headed) {
      const dx = b.x - a.x;
      const dy = b.y - a.y;
      const d = Math.sqrt(dx * dx + dy * dy) || 1;
      into.heads.push(s.x2, s.y2, dx / d, dy / d);
    }
  }
  return plan;
}
