// The Vectors page worked through as a user does: against the offline mock
// (whose search is a fixed answer) and against the dev bridge, whose search
// really scores the stored vectors. A 4-dimensional collection is created,
// records upserted, searched with and without a metadata filter, browsed and
// inspected, deleted with the confirmation a production connection asks for,
// and exported and imported into a new collection with the same records and
// the same shape.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Page } from '@playwright/test';
import { expectNoAxeViolations } from './axe';
import { connectDevBridge, ipc, removeHome, startDevBridge, startStudio, startStudioOnMock, type DevBridge, type Studio } from './harness';

const SHOTS = process.env.VECTOR_SHOTS;

async function shoot(page: Page, name: string): Promise<void> {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  for (const [w, h] of [[1024, 640], [1440, 900]] as const) {
    for (const theme of ['light', 'dark']) {
      await page.setViewportSize({ width: w, height: h });
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await page.screenshot({ path: join(SHOTS, `${name}-${w}x${h}-${theme}.png`) });
    }
  }
  await page.setViewportSize({ width: 1280, height: 800 });
}

interface Item { id: string; vector: number[]; metadata: unknown }

/** Reads a collection straight through the connection's bridge (to check, not the thing tested). */
async function bridgeCall(studio: Studio, op: string, args: Record<string, unknown>): Promise<Record<string, unknown>> {
  const answer = (await ipc(studio, 'bridge.call', { op, args })) as { ok: boolean; result: Record<string, unknown> };
  expect(answer.ok).toBe(true);
  return answer.result;
}

async function openVectors(page: Page, studio: Studio): Promise<void> {
  await page.goto(studio.url + '#/vector');
  await expect(page.getByRole('button', { name: 'New collection' }).first()).toBeVisible();
}

const field = (page: Page, name: string) => page.getByRole('textbox', { name, exact: true });
const results = (page: Page) => page.getByRole('table', { name: 'Search results' });
const records = (page: Page) => page.getByRole('table', { name: 'Vector records' });
const status = (page: Page) => page.getByRole('status', { name: 'Vector status' });
const inspector = (page: Page) => page.locator('.vector-inspector .bottom-viewer-body');
const toolbar = (page: Page) => page.getByRole('toolbar', { name: 'Vectors' });

async function createCollection(page: Page, name: string, dimension: string, metric: string): Promise<void> {
  await toolbar(page).getByRole('button', { name: 'New collection' }).click();
  const editor = page.getByRole('region', { name: 'New collection' });
  await editor.getByRole('textbox', { name: 'Name' }).fill(name);
  await editor.getByRole('textbox', { name: 'Dimension' }).fill(dimension);
  await editor.getByRole('combobox', { name: 'Metric' }).selectOption(metric);
  await editor.getByRole('button', { name: 'Create collection' }).click();
  await expect(page.getByRole('tab', { name, exact: true })).toHaveAttribute('aria-selected', 'true');
  await expect(page.getByLabel('Collection details')).toContainText(`Dimension${dimension}`);
}

async function upsert(page: Page, id: string, vector: string, metadata: string): Promise<void> {
  const editor = page.getByRole('region', { name: 'Upsert record' });
  if (!(await editor.isVisible())) await toolbar(page).getByRole('button', { name: 'Upsert record' }).click();
  await editor.getByRole('textbox', { name: 'Id' }).fill(id);
  await editor.getByRole('textbox', { name: 'Vector' }).fill(vector);
  await editor.getByRole('textbox', { name: 'Metadata (JSON, optional)' }).fill(metadata);
  await editor.getByRole('button', { name: 'Upsert', exact: true }).click();
}

async function search(page: Page, query: string, topK: string, filter: string): Promise<void> {
  await page.getByRole('tab', { name: /^Search/ }).click();
  await field(page, 'Query vector').fill(query);
  await field(page, 'Top-K').fill(topK);
  await field(page, 'Metadata filter').fill(filter);
  await page.getByRole('button', { name: 'Search', exact: true }).click();
}

/** The walk both peers share: create, the vector text checks, upsert, browse and inspect. */
async function createAndUpsert(page: Page, name: string): Promise<void> {
  await createCollection(page, name, '4', 'cosine');
  // The vector text is read by the core as typed; the dimension is the collection's.
  await toolbar(page).getByRole('button', { name: 'Upsert record' }).click();
  const editor = page.getByRole('region', { name: 'Upsert record' });
  const vector = editor.getByRole('textbox', { name: 'Vector' });
  await editor.getByRole('textbox', { name: 'Id' }).fill('a');
  await expect(vector).toHaveAttribute('placeholder', '4 numbers');
  for (const [text, message] of [
    ['1, 2, 3', 'This collection stores 4-dimensional vectors; this one has 3.'],
    ['1, abc, 3, 4', 'Value 2 is "abc", which is not a finite number.'],
    ['[]', 'Enter a vector — this field is empty.'],
  ] as const) {
    await vector.fill(text);
    await expect(editor).toContainText(message);
    await expect(editor.getByRole('button', { name: 'Upsert', exact: true })).toBeDisabled();
  }
  await upsert(page, 'a', '[1, 0, 0, 0]', '{"tier": "gold", "n": 1}');
  await expect(inspector(page)).toContainText('"id": "a"');
  await upsert(page, 'b', '0.9 0.1 0 0', '{"tier": "silver", "n": 2}');
  await upsert(page, 'c', '0,,1,0,0', '');
  await expect(page.getByRole('tab', { name: 'Browse Vectors (3)' })).toBeVisible();

  await page.getByRole('tab', { name: 'Browse Vectors (3)' }).click();
  await expect(records(page).getByRole('row')).toHaveCount(4);
  await expect(records(page)).toContainText('[0.9, 0.1, 0, 0]');
  await records(page).getByRole('row').filter({ hasText: 'silver' }).getByRole('button', { name: 'Inspect' }).click();
  await expect(inspector(page)).toContainText('Record b');
  await expect(inspector(page)).toContainText('4 dimensions');
  await expect(inspector(page)).toContainText('[0.9, 0.1, 0, 0]');
  // Fetch by id reads a record the page may not show; the server's refusal of an unknown id goes to Messages.
  await field(page, 'Fetch by id').fill('zz');
  await field(page, 'Fetch by id').press('Enter');
  await expect(page.getByRole('tab', { name: 'Messages' })).toHaveAttribute('aria-selected', 'true');
  await expect(inspector(page)).toContainText("vector 'zz' not found");
  await field(page, 'Fetch by id').fill('c');
  await page.getByRole('button', { name: 'Fetch', exact: true }).click();
  await expect(inspector(page)).toContainText('Record c');
  await expect(inspector(page)).toContainText('This record carries no metadata.');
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

  test('create a 4-dimensional collection, upsert, browse, search, delete with a plain confirmation', async ({ page }) => {
    await openVectors(page, studio);
    await expect(page.getByText('No collection open')).toBeVisible();
    await shoot(page, 'vector-empty');
    await createAndUpsert(page, 'm4');

    // The mock's search is a fixed answer; the page shows it as a server's, with the scale text.
    await search(page, '1 0 0 0', '5000', '');
    await expect(results(page).getByRole('row')).toHaveCount(2);
    await expect(status(page)).toContainText('1 of 1000 requested');
    await expect(results(page).getByRole('columnheader', { name: 'Score' })).toHaveAttribute('title', 'Cosine similarity, −1 to 1. Higher is closer.');
    await field(page, 'Metadata filter').fill('[1]');
    await expect(page.getByRole('region', { name: 'Search' })).toContainText('The filter must be a JSON object');
    await expect(page.getByRole('button', { name: 'Search', exact: true })).toBeDisabled();
    await field(page, 'Metadata filter').fill('{}');
    await expect(page.getByRole('button', { name: 'Search', exact: true })).toBeEnabled();
    await shoot(page, 'vector-search-mock');

    // Off production a record's delete asks without a phrase.
    await page.getByRole('tab', { name: /^Browse Vectors/ }).click();
    await records(page).getByRole('row').filter({ hasText: 'silver' }).getByRole('button', { name: 'Actions' }).click();
    const menu = page.getByRole('menu', { name: 'Actions for b' });
    await expect(menu.getByRole('menuitem', { name: 'Copy vector (4 numbers)' })).toBeEnabled();
    await menu.getByRole('menuitem', { name: 'Delete b…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Confirm this change' });
    await expect(dialog).toContainText('This will permanently delete “b” from m4. It cannot be undone.');
    await expect(dialog.getByRole('textbox')).toHaveCount(0);
    await dialog.getByRole('button', { name: 'Do it' }).click();
    await expect(inspector(page)).toContainText('Deleted “b”.');
    await expect(page.getByRole('tab', { name: 'Browse Vectors (2)' })).toBeVisible();

    // Dropping asks for the typed word everywhere: DROP off production.
    await toolbar(page).getByRole('button', { name: 'Drop collection' }).click();
    const drop = page.getByRole('dialog', { name: 'Confirm this change' });
    await expect(drop).toContainText('This will permanently drop “m4” — every vector in it, its metadata, and its catalog entry. It cannot be undone.');
    await expect(drop.getByRole('button', { name: 'Do it' })).toBeDisabled();
    await drop.getByRole('textbox').fill('DROP');
    await drop.getByRole('button', { name: 'Do it' }).click();
    await expect(page.getByText('No collection open')).toBeVisible();
    expect((await bridgeCall(studio, 'vectorList', {})).json).toMatchObject({ collections: ['items'] });
  });
});

test.describe('with the dev bridge', () => {
  let studio: Studio;
  let bridge: DevBridge;
  test.beforeAll(async () => {
    studio = await startStudio();
    bridge = await startDevBridge();
  });
  test.afterAll(async () => {
    await bridge.stop();
    await studio.stop();
    removeHome(studio.home);
  });

  async function connect(peer: DevBridge, extra: Record<string, unknown> = {}): Promise<void> {
    await connectDevBridge(studio, peer, extra);
  }

  test('search scores the records, with and without a filter; l2 shows distances', async ({ page }) => {
    await connect(bridge);
    await openVectors(page, studio);
    await createAndUpsert(page, 'd4');

    await search(page, '1 0 0 0', '10', '');
    await expect(results(page).getByRole('row')).toHaveCount(4);
    await expect(results(page).getByRole('row').nth(1)).toContainText('1.000000');
    await expect(results(page).getByRole('row').nth(1).getByRole('button', { name: 'Inspect a' })).toBeVisible();
    await expect(status(page)).toContainText('3 of 10 requested');
    await expect(status(page)).toContainText('Exact flat scan');
    await expect(status(page).getByText('Exact flat scan')).toHaveAttribute('title', 'Exact flat scan — every vector was scored.');
    await shoot(page, 'vector-search');

    await search(page, '1 0 0 0', '10', '{"tier": {"$in": ["silver"]}}');
    await expect(results(page).getByRole('row')).toHaveCount(2);
    await expect(results(page)).toContainText('silver');
    await search(page, '1 0 0 0', '10', '{"tier": "platinum"}');
    await expect(page.getByText('No matches')).toBeVisible();
    await expect(page.getByRole('tab', { name: 'Search (0)' })).toBeVisible();
    await page.getByRole('tab', { name: 'Stats' }).click();
    await expect(page.getByLabel('Stats')).toContainText('Top-K requested10');
    await expect(page.getByLabel('Stats')).toContainText('Index usedExact flat scan');

    // An l2 collection shows the distance beside the negated squared score.
    await createCollection(page, 'l2c', '2', 'l2');
    await upsert(page, 'p', '[0, 0.5]', '');
    await search(page, '0 0', '3', '');
    await expect(results(page).getByRole('columnheader', { name: 'L2 distance' })).toBeVisible();
    await expect(results(page).getByRole('row').nth(1)).toContainText('-0.250000');
    await expect(results(page).getByRole('row').nth(1)).toContainText('0.500000');
    // Back on d4, its own search is still there.
    await page.getByRole('tab', { name: 'd4', exact: true }).click();
    await expect(page.getByRole('tab', { name: 'Stats' })).toHaveAttribute('aria-selected', 'true');
  });

  test('on production, delete asks for PRODUCTION, upsert asks only for an existing id; export and import keep records and shape', async ({ page }) => {
    await connect(bridge, { environment: 'production' });
    await bridgeCall(studio, 'vectorCreate', { collection: 'p4', dimension: 4, metric: 'dot', quantization: 'int8' });
    for (const [id, vector, tier] of [['x', [1, 2, 3, 4], 'gold'], ['y', [0.5, 0.25, 0, -1], 'free'], ['z', [0, 0, 0, 1e-7], null]] as const)
      await bridgeCall(studio, 'vectorUpsert', { collection: 'p4', id, vector: [...vector], metadata: tier ? { tier } : null });
    await page.goto(studio.url + '#/vector/p4');
    await expect(page.getByRole('tab', { name: 'p4', exact: true })).toHaveAttribute('aria-selected', 'true');
    await expect(toolbar(page).getByText('Production', { exact: true })).toBeVisible();
    await expect(page.getByLabel('Collection details')).toContainText('Quantizationint8');

    // A new id is written without asking; an existing one asks for the typed word.
    await upsert(page, 'w', '1 1 1 1', '');
    await expect(page.getByRole('tab', { name: 'Browse Vectors (4)' })).toBeVisible();
    await upsert(page, 'x', '1 2 3 5', '{"tier": "gold"}');
    let dialog = page.getByRole('dialog', { name: 'Production — confirm this change' });
    await expect(dialog).toContainText('On a PRODUCTION connection, this will replace the record “x” in p4.');
    await dialog.getByRole('button', { name: 'Cancel' }).click();

    await page.getByRole('tab', { name: /^Browse Vectors/ }).click();
    await records(page).getByRole('row').filter({ has: page.getByRole('cell', { name: 'w', exact: true }) }).getByRole('button', { name: 'Inspect' }).click();
    await inspector(page).getByRole('button', { name: 'Delete record' }).click();
    dialog = page.getByRole('dialog', { name: 'Production — confirm this change' });
    await expect(dialog).toContainText('On a PRODUCTION connection, this will permanently delete “w” from p4. It cannot be undone.');
    const doIt = dialog.getByRole('button', { name: 'Do it' });
    await dialog.getByRole('textbox').fill('DROP');
    await expect(doIt).toBeDisabled();
    await dialog.getByRole('textbox').fill('PRODUCTION');
    await dialog.getByRole('textbox').press('Enter');
    await expect(dialog).toBeVisible();
    await shoot(page, 'vector-confirm-production');
    await doIt.click();
    await expect(inspector(page)).toContainText('Deleted “w”.');
    await expect(page.getByRole('tab', { name: 'Browse Vectors (3)' })).toBeVisible();

    // Export: the file keeps the shape beside the items, and Node's own reader reads it.
    await toolbar(page).getByRole('button', { name: 'Export / Import' }).click();
    const downloading = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Export collection' }).click();
    const download = await downloading;
    expect(download.suggestedFilename()).toBe('p4.vectors.json');
    const path = join(studio.home, 'p4.vectors.json');
    await download.saveAs(path);
    const file = JSON.parse(readFileSync(path, 'utf8')) as { dimension: number; metric: string; quantization: string; truncated: boolean; items: Item[] };
    expect(file).toMatchObject({ dimension: 4, metric: 'dot', quantization: 'int8', truncated: false });
    expect(file.items.map((i) => i.id)).toEqual(['x', 'y', 'z']);
    await expect(inspector(page)).toContainText('Exported 3 vector(s) as p4.vectors.json — dimension 4, metric dot.');

    // Import into a new collection named in the New collection editor, with no collection open.
    await page.getByRole('tab', { name: 'p4', exact: true }).press('Delete');
    await expect(page.getByText('No collection open')).toBeVisible();
    await toolbar(page).getByRole('button', { name: 'New collection' }).click();
    await page.getByRole('region', { name: 'New collection' }).getByRole('textbox', { name: 'Name' }).fill('p4copy');
    await toolbar(page).getByRole('button', { name: 'Export / Import' }).click();
    await page.getByRole('checkbox', { name: 'Create collection if missing' }).check();
    const choosing = page.waitForEvent('filechooser');
    await page.getByRole('button', { name: 'Import file' }).click();
    await (await choosing).setFiles(path);
    dialog = page.getByRole('dialog', { name: 'Production — confirm this change' });
    await expect(dialog).toContainText('On a PRODUCTION connection, this will write 3 records into p4copy, replacing any record that already has the same id.');
    await dialog.getByRole('textbox').fill('PRODUCTION');
    await dialog.getByRole('button', { name: 'Do it' }).click();
    await expect(page.locator('.vector-page')).toContainText('3 imported, 0 failed.');
    await expect(page.locator('.vector-page')).toContainText("Collection 'p4copy' was created.");

    const a = (await bridgeCall(studio, 'vectorExport', { collection: 'p4' })) as { items: Item[] };
    const b = (await bridgeCall(studio, 'vectorExport', { collection: 'p4copy' })) as { items: Item[] };
    expect(b.items).toEqual(a.items);
    const d = (await bridgeCall(studio, 'vectorDescribe', { collection: 'p4copy' })).json;
    expect(d).toMatchObject({ dimension: 4, metric: 'dot', quantization: 'int8', count: 3 });
  });

  test('a search answer for a collection the user left neither shows there nor leaves a spinner', async ({ page }) => {
    const slow = await startDevBridge([], { latencyMs: 1200 });
    try {
      await connect(slow);
      await bridgeCall(studio, 'vectorCreate', { collection: 'one', dimension: 2, metric: 'cosine' });
      await bridgeCall(studio, 'vectorCreate', { collection: 'two', dimension: 2, metric: 'cosine' });
      await bridgeCall(studio, 'vectorUpsert', { collection: 'one', id: 'only-in-one', vector: [1, 0], metadata: null });
      await page.goto(studio.url + '#/vector/two');
      await expect(page.getByLabel('Collection details')).toContainText('Dimension2', { timeout: 20_000 });
      await page.goto(studio.url + '#/vector/one');
      await expect(page.getByLabel('Collection details')).toContainText('Dimension2', { timeout: 20_000 });
      await search(page, '1 0', '5', '');
      await expect(page.getByRole('status', { name: 'Searching' })).toBeVisible();
      await shoot(page, 'vector-searching');
      await page.getByRole('combobox', { name: 'Browse collection' }).selectOption('two');
      await expect(page.getByRole('tab', { name: 'two', exact: true })).toHaveAttribute('aria-selected', 'true');
      await page.waitForTimeout(2500);
      await expect(page.getByRole('status', { name: 'Searching' })).toHaveCount(0);
      await expect(page.getByText('only-in-one')).toHaveCount(0);
      await expect(page.getByText('Paste a vector and run a search.')).toBeVisible();
      // Back in the first collection, its answer is there.
      await page.getByRole('tab', { name: 'one', exact: true }).click();
      await expect(results(page).getByRole('button', { name: 'Inspect only-in-one' })).toBeVisible();
    } finally {
      await slow.stop();
    }
  });
});

test.describe('accessibility', () => {
  // The page's CSP blocks the injected checker; the check runs with it bypassed.
  test.use({ bypassCSP: true });
  let studio: Studio;
  test.beforeAll(async () => {
    studio = await startStudioOnMock();
  });
  test.afterAll(async () => {
    await studio.stop();
    removeHome(studio.home);
  });

  test('the page with results, in both themes, passes axe', async ({ page }) => {
    await page.goto(studio.url + '#/vector/items');
    await expect(page.getByLabel('Collection details')).toContainText('Dimension3');
    await search(page, '1 0 0', '10', '');
    await expect(results(page)).toBeVisible();
    for (const theme of ['dark', 'light']) {
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await expectNoAxeViolations(page, { state: `vector search, ${theme}` });
    }
  });
});
