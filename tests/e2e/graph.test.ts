// The Graph page worked through as a user does, against the offline mock and
// against the dev bridge: browse the sample graph, explore and expand a node,
// find a path, select on the canvas by keyboard, write a node and an edge,
// delete with confirmation, and export the graph and import the file into a
// new graph that then holds the same nodes and edges. In mock mode Cypher and
// the weighted path are the mock's documented limit, and the page says so.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Page } from '@playwright/test';
import { connectDevBridge, ipc, removeHome, startDevBridge, startStudio, startStudioOnMock, type DevBridge, type Studio } from './harness';

const SHOTS = process.env.GRAPH_SHOTS;

async function shoot(page: Page, name: string): Promise<void> {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  for (const [w, h] of [[1024, 640], [1440, 900]] as const) {
    for (const theme of ['light', 'dark']) {
      await page.setViewportSize({ width: w, height: h });
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await page.waitForTimeout(150);
      await page.screenshot({ path: join(SHOTS, `${name}-${w}x${h}-${theme}.png`) });
    }
  }
  await page.setViewportSize({ width: 1280, height: 800 });
}

const status = (page: Page) => page.getByRole('status', { name: 'Graph status' });
const messages = (page: Page) => page.locator('.graph-messages');
const inspector = (page: Page) => page.getByRole('complementary', { name: 'Inspector' });
const run = (page: Page) => page.getByRole('toolbar', { name: 'Graph' }).getByRole('button', { name: 'Run', exact: true });
const mode = (page: Page, name: string) => page.getByRole('radiogroup', { name: 'Read mode' }).getByRole('radio', { name, exact: true });
const field = (page: Page, name: string) => page.getByRole('textbox', { name, exact: true });
const view = (page: Page, name: string) => page.getByRole('tablist', { name: 'Result views' }).getByRole('tab', { name, exact: true });

interface Dump {
  nodes: { id: string; labels?: string[] }[];
  edges: { id: string; from: string; to: string; label?: string }[];
}

/** The graph as the server holds it, read straight through the connection (the check, not the thing tested). */
async function stored(studio: Studio, graph: string): Promise<{ nodes: string[]; edges: string[] }> {
  const answer = (await ipc(studio, 'bridge.call', { op: 'graphExport', args: { graph } })) as { ok: boolean; result: { json?: Dump } & Dump };
  expect(answer.ok).toBe(true);
  const body = answer.result.json ?? answer.result;
  return {
    nodes: body.nodes.map((n) => `${n.id}:${(n.labels ?? []).join('|')}`).sort(),
    edges: body.edges.map((e) => `${e.id}:${e.from}->${e.to}:${e.label ?? ''}`).sort(),
  };
}

async function openGraph(page: Page, studio: Studio, graph: string): Promise<void> {
  await page.goto(`${studio.url}#/graph/${graph}`);
  await expect(page.getByRole('tablist', { name: 'Open graphs' }).getByRole('tab', { name: graph })).toBeVisible();
  await expect(status(page)).toHaveText('No read has run yet');
}

async function browse(page: Page): Promise<void> {
  await mode(page, 'Browse').click();
  await run(page).click();
  await expect(status(page)).toContainText(/^\d+ nodes?, \d+ edges?/);
}

/** Where on the screen the canvas shows each node: its tooltip read by moving a pointer over a grid finer than a node. */
async function nodesOnScreen(page: Page): Promise<Map<string, { x: number; y: number }>> {
  const found = await page.locator('canvas.graph-canvas-surface').evaluate((canvas: HTMLCanvasElement) => {
    const box = canvas.getBoundingClientRect();
    const at: Record<string, { x: number[]; y: number[] }> = {};
    for (let y = box.top + 2; y < box.bottom; y += 4) {
      for (let x = box.left + 2; x < box.right; x += 4) {
        canvas.dispatchEvent(new PointerEvent('pointermove', { clientX: x, clientY: y, bubbles: true, pointerId: 1 }));
        const id = canvas.title.split(' ')[0];
        if (!id) continue;
        (at[id] ??= { x: [], y: [] }).x.push(x);
        at[id].y.push(y);
      }
    }
    return at;
  });
  const mid = (v: number[]) => (Math.min(...v) + Math.max(...v)) / 2;
  return new Map(Object.entries(found).map(([id, at]) => [id, { x: mid(at.x), y: mid(at.y) }]));
}

/** Dragging a node of the sample graph moves it where it is dropped, and the layout settles again around it. */
async function dragNode(page: Page): Promise<void> {
  const canvas = page.locator('canvas.graph-canvas-surface');
  const shown = await nodesOnScreen(page);
  expect([...shown.keys()].sort()).toEqual(['p1', 'u1', 'u2', 'u3']);
  const from = shown.get('u2')!;
  const to = { x: from.x + 70, y: from.y - 50 };
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 5; i++) await page.mouse.move(from.x + (70 * i) / 5, from.y - (50 * i) / 5);
  await page.mouse.up();
  await expect(canvas).toHaveAttribute('data-settled', 'true', { timeout: 15_000 });
  // Released, it relaxes a little back towards its neighbours, but stays moved the way it was dragged.
  const after = (await nodesOnScreen(page)).get('u2')!;
  expect(Math.hypot(after.x - from.x, after.y - from.y)).toBeGreaterThan(20);
  expect((after.x - from.x) * (to.x - from.x) + (after.y - from.y) * (to.y - from.y)).toBeGreaterThan(0);
  // A drag is not a click: nothing was selected.
  await expect(inspector(page)).toContainText('Select a node or an edge');
}

/** The whole walk, the same on both peers. */
async function walkThrough(page: Page, studio: Studio): Promise<void> {
  await openGraph(page, studio, 'social');
  await browse(page);
  await expect(status(page)).toContainText('4 nodes, 3 edges');
  await expect(messages(page)).toContainText('Both listings are id-ordered pages of this graph, not the whole graph.');
  await expect(page.locator('canvas.graph-canvas-surface')).toHaveAttribute('aria-label', /^Graph visualization: 4 nodes, 3 edges\./);
  await expect(page.locator('canvas.graph-canvas-surface')).toHaveAttribute('data-settled', 'true', { timeout: 15_000 });
  await shoot(page, 'graph-browse');

  // The canvas by keyboard: the cursor walks the node list, Enter selects into the inspector.
  const canvas = page.locator('canvas.graph-canvas-surface');
  await canvas.focus();
  await page.keyboard.press('ArrowRight');
  await expect(page.getByText('Cursor on node', { exact: false })).toHaveText(/^Cursor on node \S+, labels \w+\.$/);
  await page.keyboard.press('Enter');
  await expect(inspector(page).getByRole('heading', { name: 'Node' })).toBeVisible();
  await page.keyboard.press('f');
  await page.keyboard.press('Escape');
  await expect(inspector(page)).toContainText('Select a node or an edge');
  // Chromium draws the canvas from a worker; the positions it sends back are what the pointer hits.
  await expect(canvas).toHaveAttribute('data-surface', 'worker');
  await expect(canvas).toHaveAttribute('data-settled', 'true', { timeout: 15_000 });

  await dragNode(page);

  // Explore from u1: nodes with BFS depths and dashed, implied hops; then expand u2.
  await mode(page, 'Explore').click();
  await field(page, 'Start node').fill('u1');
  await run(page).click();
  await expect(messages(page)).toContainText('BFS');
  await view(page, 'Table').click();
  const nodes = page.getByRole('table', { name: 'Nodes' });
  await nodes.getByRole('row').filter({ has: page.getByRole('cell', { name: 'u2', exact: true }) }).getByRole('button', { name: 'Expand neighbours' }).click();
  await expect(messages(page)).toContainText(/Expanded “u2”: \d+ edges? and \d+ new nodes?\./);
  await page.getByRole('tablist', { name: 'Result tables' }).getByRole('tab', { name: /^Edges/ }).click();
  await expect(page.getByRole('table', { name: 'Edges' }).getByRole('cell', { name: 'e2', exact: true })).toBeVisible();
  await shoot(page, 'graph-expanded-table');

  // A path by fewest hops.
  await mode(page, 'Path').click();
  await field(page, 'From').fill('u1');
  await field(page, 'To').fill('u3');
  await run(page).click();
  await expect(messages(page)).toContainText('Path by fewest hops: 2 hops');
  await view(page, 'Graph').click();

  // Write a node and an edge.
  await page.getByRole('tablist', { name: 'Graph sections' }).getByRole('tab', { name: 'Write' }).click();
  const nodeForm = page.getByRole('region', { name: 'Write node' });
  await nodeForm.getByRole('textbox', { name: 'Node id' }).fill('u9');
  await nodeForm.getByRole('textbox', { name: 'Labels (comma-separated)' }).fill('User');
  await nodeForm.getByRole('textbox', { name: 'Properties (JSON)' }).fill('{"name": ');
  await expect(nodeForm.getByRole('button', { name: 'Write node' })).toBeDisabled();
  await expect(nodeForm).toContainText('Properties must be JSON: ');
  await nodeForm.getByRole('textbox', { name: 'Properties (JSON)' }).fill('{"name": "Nine"}');
  await nodeForm.getByRole('button', { name: 'Write node' }).click();
  await expect(messages(page)).toContainText('Writing node “u9” succeeded.');
  const edgeForm = page.getByRole('region', { name: 'Write edge' });
  await edgeForm.getByRole('textbox', { name: 'Edge id' }).fill('e9');
  await edgeForm.getByRole('textbox', { name: 'Type' }).fill('KNOWS');
  await edgeForm.getByRole('textbox', { name: 'From' }).fill('u3');
  await edgeForm.getByRole('textbox', { name: 'To' }).fill('u9');
  await edgeForm.getByRole('button', { name: 'Write edge' }).click();
  await expect(messages(page)).toContainText('Writing edge “e9” succeeded.');
  await shoot(page, 'graph-write');
  expect((await stored(studio, 'social')).edges).toContain('e9:u3->u9:KNOWS');

  // Writing the same node id again asks first.
  await nodeForm.getByRole('button', { name: 'Write node' }).click();
  const replace = page.getByRole('dialog', { name: 'Replace this node' });
  await expect(replace).toContainText('replace the node “u9” in “social”');
  await replace.getByRole('button', { name: 'Cancel' }).click();

  // Delete with confirmation, from the inspector.
  await page.getByRole('tablist', { name: 'Graph sections' }).getByRole('tab', { name: 'Query' }).click();
  await browse(page);
  await view(page, 'Table').click();
  await page.getByRole('tablist', { name: 'Result tables' }).getByRole('tab', { name: /^Nodes/ }).click();
  await page.getByRole('table', { name: 'Nodes' }).getByRole('row').filter({ has: page.getByRole('cell', { name: 'u9', exact: true }) }).getByRole('button', { name: 'Inspect' }).click();
  await inspector(page).getByRole('button', { name: 'Load from the server' }).click();
  await expect(inspector(page)).toContainText('1 incident edge');
  await inspector(page).getByRole('button', { name: 'Delete node' }).click();
  const confirm = page.getByRole('dialog', { name: 'Delete this node' });
  await expect(confirm).toContainText('This will permanently delete the node “u9” from “social”. Its 1 incident edge go with it.');
  await shoot(page, 'graph-delete-confirm');
  await confirm.getByRole('button', { name: 'Do it' }).click();
  await expect(messages(page)).toContainText('Deleted node “u9”.');
  await expect(status(page)).toContainText('4 nodes');

  // Export, then import the file into a new graph.
  const before = await stored(studio, 'social');
  await page.getByRole('button', { name: 'Export / Import' }).click();
  const downloading = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Export graph' }).click();
  const download = await downloading;
  expect(download.suggestedFilename()).toBe('social.graph.json');
  const path = join(studio.home, 'social.graph.json');
  await download.saveAs(path);
  const file = JSON.parse(readFileSync(path, 'utf8')) as Dump;
  expect([file.nodes.length, file.edges.length]).toEqual([before.nodes.length, before.edges.length]);
  await expect(messages(page)).toContainText(`Exported ${before.nodes.length} node(s) and ${before.edges.length} edge(s) as social.graph.json.`);

  await page.getByRole('button', { name: 'New graph…' }).click();
  await page.getByRole('textbox', { name: 'New graph' }).fill('social_copy');
  await page.keyboard.press('Enter');
  await expect(messages(page)).toContainText('Creating graph “social_copy” succeeded.');
  await expect(page.getByRole('tablist', { name: 'Open graphs' }).getByRole('tab', { name: 'social_copy' })).toHaveAttribute('aria-selected', 'true');
  const choosing = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: 'Import', exact: true }).click();
  await (await choosing).setFiles(path);
  await expect(messages(page)).toContainText(`${before.nodes.length + before.edges.length} imported, 0 failed.`);
  await shoot(page, 'graph-imported');
  expect(await stored(studio, 'social_copy')).toEqual(before);

  // Dropping the copy closes its tab.
  await page.getByRole('button', { name: 'Drop graph' }).click();
  const drop = page.getByRole('dialog', { name: 'Drop this graph' });
  await drop.getByRole('textbox').fill('social_copy');
  await drop.getByRole('button', { name: 'Do it' }).click();
  await expect(messages(page)).toContainText('Dropping graph “social_copy” succeeded.');
  await expect(page.getByRole('tablist', { name: 'Open graphs' }).getByRole('tab', { name: 'social_copy' })).toHaveCount(0);
}

test.describe('with the mock', () => {
  let studio: Studio;
  test.beforeAll(async () => {
    studio = await startStudioOnMock();
  });
  test.afterAll(async () => {
    await studio.stop();
    removeHome(studio.home);
  });

  test('browse, explore, expand, path, write, delete, export and import', async ({ page }) => {
    await walkThrough(page, studio);
  });

  test('a web view that cannot hand a canvas to a worker lays out and draws on the page thread', async ({ page }) => {
    // As in a web view without the feature: feature detection keeps the canvas on the page thread.
    await page.addInitScript(() => {
      delete (HTMLCanvasElement.prototype as Partial<HTMLCanvasElement>).transferControlToOffscreen;
    });
    await openGraph(page, studio, 'social');
    await browse(page);
    const canvas = page.locator('canvas.graph-canvas-surface');
    await expect(canvas).toHaveAttribute('data-settled', 'true', { timeout: 15_000 });
    await expect(canvas).toHaveAttribute('data-surface', 'page');
    await canvas.focus();
    await page.keyboard.press('ArrowRight');
    await expect(page.getByText('Cursor on node', { exact: false })).toHaveText(/^Cursor on node \S+, labels \w+\.$/);
    await dragNode(page);
  });

  test('Cypher and the weighted path show the mock\'s limit', async ({ page }) => {
    await openGraph(page, studio, 'social');
    await mode(page, 'Query').click();
    await run(page).click();
    await expect(messages(page).getByRole('alert')).toContainText('not available in mock mode');
    // Find is Cypher too, sent through the same query surface.
    await mode(page, 'Find').click();
    await field(page, 'Label').fill('Person');
    await expect(page.locator('.graph-form')).toContainText('Runs as MATCH (n:Person) RETURN n LIMIT 100');
    await run(page).click();
    await expect(messages(page).getByRole('alert')).toContainText('not available in mock mode');
    await mode(page, 'Path').click();
    await page.getByRole('combobox', { name: 'Kind' }).selectOption('weight');
    await field(page, 'From').fill('u1');
    await field(page, 'To').fill('u3');
    await run(page).click();
    await expect(messages(page).getByRole('alert')).toContainText('not available in mock mode');
    await shoot(page, 'graph-mock-limit');
  });

  test('the Query form refuses a write clause before sending', async ({ page }) => {
    await openGraph(page, studio, 'social');
    await mode(page, 'Query').click();
    await page.getByRole('textbox', { name: 'Cypher (read-only subset)' }).fill('MATCH (n) SET n.x = 1 RETURN n');
    await expect(page.locator('.graph-query')).toContainText('`SET` is refused by the graph core rather than ignored.');
    await expect(run(page)).toBeDisabled();
  });
});

test.describe('with the dev bridge', () => {
  let studio: Studio;
  let bridge: DevBridge;
  test.beforeAll(async () => {
    studio = await startStudio();
    bridge = await startDevBridge();
    await connectDevBridge(studio, bridge);
  });
  test.afterAll(async () => {
    await studio.stop();
    await bridge.stop();
    removeHome(studio.home);
  });

  test('browse, explore, expand, path, write, delete, export and import', async ({ page }) => {
    await walkThrough(page, studio);
  });
});
