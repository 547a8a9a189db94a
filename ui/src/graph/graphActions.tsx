// The node and edge actions of the Graph page's menus ("⋯" on a table row),
// with the availability gates of the graph engine and the confirmation marker
// the core gives for each risky step.
import { MenuButton } from '../components/ActionMenus';
import { evaluateActions, type ActionDef, type CapabilityNeed, type EvaluatedAction, type Situation } from '../components/availability';
import type { GraphEdge } from './graphApi';

export const READ: CapabilityNeed = { engine: 'graph', permission: 'graph_read' };
export const WRITE: CapabilityNeed = { engine: 'graph', permission: 'graph_write', writes: true };

export const NO_EDGE_ID =
  'This connection came from a response that carried no edge record, so it has no id to send. Expand either endpoint to fetch the real edge.';
export const READ_IN_FLIGHT = 'A read is in flight. Wait for it, or discard it.';

export type Markers = Partial<Record<'delete-node' | 'delete-edge' | 'overwrite-node' | 'overwrite-edge', string>>;

export interface NodeTarget {
  graph: string;
  node: string;
}

export interface EdgeTarget {
  graph: string;
  edge: GraphEdge;
}

export interface ActionHandlers {
  inspectNode: (id: string) => void;
  expand: (id: string) => void;
  replaceNode: (id: string) => void;
  deleteNode: (id: string) => void;
  inspectEdge: (key: string) => void;
  replaceEdge: (edge: GraphEdge) => void;
  deleteEdge: (id: string) => void;
  copy: (text: string) => void;
  reading: () => boolean;
}

export function nodeActions(h: ActionHandlers, markers: Markers): ActionDef<NodeTarget>[] {
  return [
    { id: 'node.inspect', label: 'Inspect', group: 'open', capability: READ, run: (t) => h.inspectNode(t.node) },
    { id: 'node.expand', label: 'Expand neighbours', group: 'query', capability: READ, disabled: () => (h.reading() ? READ_IN_FLIGHT : null), run: (t) => h.expand(t.node) },
    { id: 'node.replace', label: 'Replace node', group: 'data', capability: WRITE, confirm: markers['overwrite-node'] ?? 'confirm', run: (t) => h.replaceNode(t.node) },
    { id: 'node.copyId', label: 'Copy id', group: 'utility', run: (t) => h.copy(t.node) },
    { id: 'node.delete', label: 'Delete node and its edges', group: 'dangerous', capability: WRITE, confirm: markers['delete-node'] ?? 'confirm', run: (t) => h.deleteNode(t.node) },
  ];
}

export function edgeActions(h: ActionHandlers, markers: Markers, noun = 'edge'): ActionDef<EdgeTarget>[] {
  const noId = (t: EdgeTarget) => (t.edge.id ? null : NO_EDGE_ID);
  return [
    { id: 'edge.inspect', label: 'Inspect', group: 'open', capability: READ, run: (t) => h.inspectEdge(t.edge.key) },
    { id: 'edge.replace', label: `Replace ${noun}`, group: 'data', capability: WRITE, confirm: markers['overwrite-edge'] ?? 'confirm', disabled: noId, run: (t) => h.replaceEdge(t.edge) },
    { id: 'edge.copyId', label: 'Copy id', group: 'utility', disabled: noId, run: (t) => t.edge.id && h.copy(t.edge.id) },
    { id: 'edge.delete', label: `Delete ${noun}`, group: 'dangerous', capability: WRITE, confirm: markers['delete-edge'] ?? 'confirm', disabled: noId, run: (t) => t.edge.id && h.deleteEdge(t.edge.id) },
  ];
}

/** The "⋯" button of a table row and its menu. */
export function RowMenu<T>({ label, actions, target, situation }: { label: string; actions: ActionDef<T>[]; target: T; situation: Situation }) {
  return (
    <MenuButton
      label={label}
      title={label}
      menuLabel={label}
      trigger="⋯"
      panelClass="graph-menu"
      actions={() => evaluateActions(actions, target, situation) as EvaluatedAction<unknown>[]}
      target={target}
    />
  );
}
