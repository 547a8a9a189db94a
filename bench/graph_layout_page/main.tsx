// The graph canvas alone, fed a graph of a chosen size: what the bench measures.
import { createRoot } from 'react-dom/client';
import { GraphCanvas, type CanvasEdge, type CanvasNode } from '../../ui/src/graph/GraphCanvas';

// A fixed pseudo-random graph: the same picture in every run.
function graph(nodes: number, edges: number): { nodes: CanvasNode[]; edges: CanvasEdge[] } {
  let seed = 12345;
  const rand = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
  const labels = ['Person', 'City', 'Company', 'Topic', ''];
  const ns = Array.from({ length: nodes }, (_, i) => ({ id: `node-${i}`, labels: labels[i % labels.length] ? [labels[i % labels.length]!] : [] }));
  const es = Array.from({ length: edges }, (_, i) => {
    const from = Math.floor(rand() * nodes);
    const to = (from + 1 + Math.floor(rand() * (nodes - 1))) % nodes;
    return { key: `id:e${i}`, from: `node-${from}`, to: `node-${to}`, label: 'KNOWS' };
  });
  return { nodes: ns, edges: es };
}

declare global {
  interface Window {
    mountGraph: (nodes: number, edges: number) => number;
  }
}

const root = createRoot(document.getElementById('root')!);
window.mountGraph = (nodes, edges) => {
  const g = graph(nodes, edges);
  // The bench's own graph is made before the measured window opens.
  performance.mark('layout-start');
  const t0 = performance.now();
  root.render(<GraphCanvas nodes={g.nodes} edges={g.edges} selectedNodeId={null} selectedEdgeKey={null} onSelectNode={() => undefined} onSelectEdge={() => undefined} />);
  return t0;
};
