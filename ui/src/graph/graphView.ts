// Presentation rules of the Graph page that need no core: counts with their
// nouns, the canvas's view of the core's model, and the mode forms' requests.
import { formatNumber } from '../components/formats';
import type { CanvasEdge, CanvasNode } from './GraphCanvas';
import type { GraphDirection, GraphEdge, GraphModel, GraphNode, GraphReadRequest } from './graphApi';

export type ReadMode = 'query' | 'explore' | 'path' | 'browse' | 'find';
export type PathKind = 'hops' | 'weight';

export const READ_MODES: readonly { id: ReadMode; label: string }[] = [
  { id: 'query', label: 'Query' },
  { id: 'explore', label: 'Explore' },
  { id: 'path', label: 'Path' },
  { id: 'browse', label: 'Browse' },
  { id: 'find', label: 'Find' },
];

export const DEPTH_MAX = 10;
export const TRAVERSE_LIMIT_MAX = 1000;
export const BROWSE_MAX = 1000;
export const BROWSE_DEFAULT = 500;
export const EXPAND_SERVER_DEFAULT = 10000;
export const CYPHER_ROWS = 100;
export const DRAW_LIMIT = 500;

export const RELATIONSHIPS_STARTER = 'MATCH (a)-[r]->(b)\nRETURN a, r, b\nLIMIT 100';
export const NODES_STARTER = 'MATCH (n)\nRETURN n\nLIMIT 100';

export interface ModeForms {
  cypher: string;
  start: string;
  direction: GraphDirection;
  edgeType: string;
  maxDepth: string;
  maxNodes: string;
  pathKind: PathKind;
  from: string;
  to: string;
  weightProperty: string;
  pageSize: string;
  offset: string;
  findLabel: string;
  findProperty: string;
  findValue: string;
  findAsNumber: boolean;
  findRows: string;
}

export const DEFAULT_FORMS: ModeForms = {
  cypher: RELATIONSHIPS_STARTER,
  start: '',
  direction: 'outgoing',
  edgeType: '',
  maxDepth: '3',
  maxNodes: '100',
  pathKind: 'hops',
  from: '',
  to: '',
  weightProperty: '',
  pageSize: String(BROWSE_DEFAULT),
  offset: '0',
  findLabel: '',
  findProperty: '',
  findValue: '',
  findAsNumber: false,
  findRows: String(CYPHER_ROWS),
};

/** The read a mode's form asks for; the core trims and normalises it. */
export function requestFor(mode: ReadMode, f: ModeForms): GraphReadRequest {
  switch (mode) {
    case 'query':
      return { mode: 'query', cypher: f.cypher };
    case 'find':
      return { mode: 'find', label: f.findLabel, property: f.findProperty, value: f.findValue, asNumber: f.findAsNumber, rows: f.findRows };
    case 'explore':
      return { mode: 'traverse', start: f.start, direction: f.direction, edgeType: f.edgeType, maxDepth: f.maxDepth, limit: f.maxNodes };
    case 'path':
      return f.pathKind === 'hops'
        ? { mode: 'path', from: f.from, to: f.to, direction: f.direction, edgeType: f.edgeType, maxDepth: f.maxDepth }
        : { mode: 'weighted', from: f.from, to: f.to, direction: f.direction, weightProperty: f.weightProperty };
    case 'browse':
      return { mode: 'browse', limit: f.pageSize, offset: f.offset };
  }
}

/** Whether a mode's own input is there (the core's check covers Query and Find). */
export function inputComplete(mode: ReadMode, f: ModeForms): boolean {
  if (mode === 'explore') return f.start.trim() !== '';
  if (mode === 'path') return f.from.trim() !== '' && f.to.trim() !== '';
  return true;
}

/** Offset after "Previous page" / "Next page", from the page size text. */
export function pageOffset(offset: string, pageSize: string, forward: boolean): number {
  const at = Math.max(0, Math.trunc(Number(offset)) || 0);
  const n = Number(pageSize);
  const size = Number.isFinite(n) ? Math.min(BROWSE_MAX, Math.max(1, Math.trunc(n))) : BROWSE_DEFAULT;
  return forward ? at + size : Math.max(0, at - size);
}

/** "Offset" keeps to whole numbers at 0 or above while typed. */
export function offsetText(text: string): string {
  const digits = text.replace(/[^0-9]/g, '');
  return digits === '' ? '0' : String(Number(digits));
}

export function counted(n: number, word: string): string {
  return `${formatNumber(n)} ${word}${n === 1 ? '' : 's'}`;
}

export function toCanvasNodes(nodes: readonly GraphNode[]): CanvasNode[] {
  return nodes.map((n) => ({ id: n.id, labels: n.labels }));
}

export function toCanvasEdges(edges: readonly GraphEdge[]): CanvasEdge[] {
  return edges.map((e) => ({ key: e.key, from: e.source, to: e.target, label: e.type ?? null, inferred: e.inferred, undirected: e.undirected }));
}

/** The nodes drawn: the first `limit`, the rest listed in the Table view only. */
export function drawnPart(graph: GraphModel, limit = DRAW_LIMIT): { nodes: GraphNode[]; hidden: number } {
  if (graph.nodes.length <= limit) return { nodes: graph.nodes, hidden: 0 };
  return { nodes: graph.nodes.slice(0, limit), hidden: graph.nodes.length - limit };
}

/** The JSON view and "Copy the result as JSON". */
export function resultJson(graphName: string, graph: GraphModel, result: { columns: string[]; rows: unknown[][] } | null): string {
  const body: Record<string, unknown> = { graph: graphName, nodes: graph.nodes, edges: graph.edges };
  if (result) {
    body.columns = result.columns;
    body.rows = result.rows;
  }
  return JSON.stringify(body, null, 2);
}

export function cellText(cell: unknown): string {
  if (cell === null || cell === undefined) return '';
  if (typeof cell === 'object') return JSON.stringify(cell);
  return String(cell);
}

/** The open-graph tabs after closing `name`, and which graph is current then. */
export function closeTab(tabs: readonly string[], name: string, current: string | null): { tabs: string[]; current: string | null } {
  const next = tabs.filter((t) => t !== name);
  if (current !== name) return { tabs: next, current };
  return { tabs: next, current: next.length ? next[next.length - 1]! : null };
}

export function openTab(tabs: readonly string[], name: string): string[] {
  return tabs.includes(name) ? [...tabs] : [...tabs, name];
}
