// The force layout of the graph canvas: a small simulation on a fixed
// 860 × 440 view box. Repulsion is computed for every pair, so the number of
// ticks shrinks with the square of the node count; the page runs one tick per
// display frame, which keeps every frame's work to one tick and a draw.

export const VIEW_W = 860;
export const VIEW_H = 440;
export const CENTRE_X = 430;
export const CENTRE_Y = 220;
export const NODE_RADIUS = 16;
export const SPRING_LENGTH = 110;
export const SPRING_STIFFNESS = 0.05;
export const REPULSION = 6500;
export const MAX_REPULSION = 60;
export const CENTRING = 0.02;
export const DAMPING = 0.85;
export const T_START = 1;
export const T_END = 0.005;
export const T_AFTER_MOVE = 0.3;
export const T_AFTER_RELEASE = 0.15;
export const PAIR_BUDGET = 3_000_000;
export const MIN_TICKS = 40;
export const MAX_TICKS = 220;
/** Above this many nodes the picture is redrawn every 4th tick (and after the last). */
export const REDRAW_EVERY_TICK_UP_TO = 120;

/** Ticks a full layout of `n` nodes gets: about 3,000,000 pair steps, 40 to 220 ticks. */
export function tickBudget(n: number): number {
  const pairs = Math.max(1, (n * (n - 1)) / 2);
  return Math.round(Math.min(MAX_TICKS, Math.max(MIN_TICKS, PAIR_BUDGET / pairs)));
}

/** The per-tick factor that takes the temperature from 1 to 0.005 in `ticks` ticks. */
export function coolingFactor(ticks: number): number {
  return Math.exp(Math.log(T_END) / ticks);
}

// Repeated multiplication lands a hair above 0.005 after exactly T steps; the
// tolerance keeps the tick count at the budget instead of one more.
const COLD = T_END * (1 + 1e-9);

export interface LayoutEntry {
  id: string;
  label: string | null;
  labels: string[];
  x: number;
  y: number;
  vx: number;
  vy: number;
  pinned: boolean;
}

export interface LayoutNode {
  id: string;
  labels: string[];
}

export interface LayoutEdge {
  from: string;
  to: string;
}

/**
 * The simulation's state. Positions live in the entries (the drawing reads
 * them); the hot loop works on the same numbers without allocating.
 */
export class Layout {
  entries: LayoutEntry[] = [];
  /** Endpoint indices of the springs: [source0, target0, source1, ...]; self-loops left out. */
  springs: Int32Array = new Int32Array(0);
  temperature = T_START;
  ticks = 0;
  budget = MIN_TICKS;
  cooling = coolingFactor(MIN_TICKS);
  private index = new Map<string, number>();
  private px = new Float64Array(0);
  private py = new Float64Array(0);
  private vx = new Float64Array(0);
  private vy = new Float64Array(0);

  /**
   * Starts a layout for a new node and edge list: nodes seen before keep their
   * place, new ones go on a circle around the centre; every entry is at rest.
   */
  reset(nodes: readonly LayoutNode[], edges: readonly LayoutEdge[]): void {
    const before = new Map(this.entries.map((e) => [e.id, e] as const));
    const n = nodes.length;
    const radius = Math.max(70, Math.min(300, 30 * Math.sqrt(n) + 40));
    this.entries = nodes.map((node, k) => {
      const old = before.get(node.id);
      const angle = (2 * Math.PI * k) / Math.max(1, n);
      return {
        id: node.id,
        label: node.labels[0] ?? null,
        labels: node.labels,
        x: old ? old.x : CENTRE_X + radius * Math.cos(angle),
        y: old ? old.y : CENTRE_Y + radius * Math.sin(angle),
        vx: 0,
        vy: 0,
        pinned: false,
      };
    });
    this.index = new Map(this.entries.map((e, i) => [e.id, i] as const));
    const pairs: number[] = [];
    for (const e of edges) {
      const s = this.index.get(e.from);
      const t = this.index.get(e.to);
      if (s === undefined || t === undefined || s === t) continue;
      pairs.push(s, t);
    }
    this.springs = Int32Array.from(pairs);
    this.temperature = T_START;
    this.ticks = 0;
    this.budget = tickBudget(n);
    this.cooling = coolingFactor(this.budget);
  }

  indexOf(id: string): number {
    return this.index.get(id) ?? -1;
  }

  get settled(): boolean {
    return this.temperature <= COLD;
  }

  /** Raises the temperature to at least `t` (after a drag), so the animation runs again. */
  warm(t: number): void {
    if (this.temperature < t) this.temperature = t;
  }

  /** Whether the picture should be redrawn after the tick just taken. */
  redrawDue(): boolean {
    return this.entries.length <= REDRAW_EVERY_TICK_UP_TO || this.ticks % 4 === 0 || this.settled;
  }

  tick(): void {
    const list = this.entries;
    const n = list.length;
    const t = this.temperature;
    // The pair loop runs over flat arrays: about three times faster than over
    // the entries, which matters at 125,000 pairs a tick.
    if (this.px.length < n) {
      this.px = new Float64Array(n);
      this.py = new Float64Array(n);
      this.vx = new Float64Array(n);
      this.vy = new Float64Array(n);
    }
    const px = this.px;
    const py = this.py;
    const vx = this.vx;
    const vy = this.vy;
    for (let i = 0; i < n; i++) {
      const e = list[i]!;
      px[i] = e.x;
      py[i] = e.y;
      vx[i] = e.vx;
      vy[i] = e.vy;
    }
    for (let i = 0; i < n; i++) {
      const ax = px[i]!;
      const ay = py[i]!;
      let avx = vx[i]!;
      let avy = vy[i]!;
      for (let j = i + 1; j < n; j++) {
        let dx = px[j]! - ax;
        let dy = py[j]! - ay;
        let d2 = dx * dx + dy * dy;
        if (d2 < 0.0001) {
          // Co-located nodes: a direction fixed by their places in the list.
          const angle = (((i * 7919 + j * 104729) % 360) * Math.PI) / 180;
          dx = 0.5 * Math.cos(angle);
          dy = 0.5 * Math.sin(angle);
          d2 = 0.25;
        }
        const f = (Math.min(REPULSION / d2, MAX_REPULSION) * t) / Math.sqrt(d2);
        const fx = f * dx;
        const fy = f * dy;
        avx -= fx;
        avy -= fy;
        vx[j] = vx[j]! + fx;
        vy[j] = vy[j]! + fy;
      }
      vx[i] = avx;
      vy[i] = avy;
    }
    const s = this.springs;
    for (let k = 0; k < s.length; k += 2) {
      const a = s[k]!;
      const b = s[k + 1]!;
      let dx = px[b]! - px[a]!;
      let dy = py[b]! - py[a]!;
      let d = Math.sqrt(dx * dx + dy * dy);
      if (d < 0.01) {
        dx = 0.5;
        dy = 0.5;
        d = Math.SQRT1_2;
      }
      const f = (SPRING_STIFFNESS * (d - SPRING_LENGTH) * t) / d;
      vx[a] = vx[a]! + f * dx;
      vy[a] = vy[a]! + f * dy;
      vx[b] = vx[b]! - f * dx;
      vy[b] = vy[b]! - f * dy;
    }
    for (let i = 0; i < n; i++) {
      const e = list[i]!;
      if (e.pinned) {
        e.vx = 0;
        e.vy = 0;
        continue;
      }
      e.vx = (vx[i]! + (CENTRE_X - e.x) * CENTRING * t) * DAMPING;
      e.vy = (vy[i]! + (CENTRE_Y - e.y) * CENTRING * t) * DAMPING;
      e.x += e.vx;
      e.y += e.vy;
    }
    this.temperature = t * this.cooling;
    this.ticks += 1;
  }

  /** Runs ticks until the layout is cold (tests and the first picture of a bench). */
  runToEnd(): void {
    while (!this.settled) this.tick();
  }
}
