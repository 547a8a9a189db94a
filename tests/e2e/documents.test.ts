// The Documents page worked through as a user does, against the offline mock
// and against the dev bridge: browse, filter, page, edit a cell and a whole
// document, insert, delete with its confirmation (7 and "7" stay two
// documents), export to a file and import it into a new collection, analyze
// shape, and create and drop an index.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Page } from '@playwright/test';
import { connectDevBridge, ipc, removeHome, startDevBridge, startStudio, startStudioOnMock, type DevBridge, type Studio } from './harness';

const SHOTS = process.env.DOCUMENTS_SHOTS;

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

type Doc = Record<string, unknown>;

/** Writes documents straight through the connection's bridge (the seed, not the thing tested). */
async function seed(studio: Studio, collection: string, documents: Doc[]): Promise<void> {
  const answer = (await ipc(studio, 'bridge.call', { op: 'documentImport', args: { collection, documents } })) as { ok: boolean; result: { inserted: number } };
  expect(answer.ok).toBe(true);
  expect(answer.result.inserted).toBe(documents.length);
}

/** A collection's documents as JSON texts, read through the server's export. */
async function exportedLines(studio: Studio, collection: string): Promise<string[]> {
  const answer = (await ipc(studio, 'bridge.call', { op: 'documentExport', args: { collection } })) as { result: { content: string } };
  return answer.result.content.split('\n').filter((l) => l.trim() !== '');
}

const status = (page: Page) => page.getByRole('status', { name: 'Documents status' });
const actionStatus = (page: Page) => page.getByRole('status', { name: 'Collection action status' });
const table = (page: Page) => page.getByRole('table', { name: 'Documents table' });
const rowOf = (page: Page, label: string) => table(page).getByRole('row').filter({ has: page.getByRole('button', { name: label, exact: true }) });

async function openCollection(page: Page, studio: Studio, collection: string): Promise<void> {
  await page.goto(studio.url + '#/documents');
  await expect(page.getByRole('button', { name: 'Insert document' })).toBeVisible();
  await page.getByLabel('Browse collection').selectOption(collection);
  await expect(status(page)).toContainText('Documents: ');
}

async function collectionAction(page: Page, collection: string, label: string): Promise<void> {
  await page.getByRole('button', { name: 'Collection actions' }).click();
  await page.getByRole('menu', { name: `Actions for ${collection}` }).getByRole('menuitem', { name: label }).click();
}

function people(): Doc[] {
  const docs: Doc[] = [
    { _id: 'a', name: 'Ada', age: 36, tags: ['math', 'rust'], 'address.city': 'Oslo' },
    { _id: 'b', name: 'Bo', age: 25, tags: ['go'] },
    { _id: 7, name: 'Cy', age: 41 },
    { _id: '7', name: 'Di', age: 30 },
    { _id: 'z', name: 'Zed', age: 50 },
  ];
  for (let i = 0; i < 25; i++) docs.push({ _id: `p${String(i).padStart(2, '0')}`, name: `Person ${i}`, age: i });
  return docs;
}

/** The whole walk, the same on both peers. */
async function walkThrough(page: Page, studio: Studio, prefix: string): Promise<void> {
  const coll = `${prefix}-people`;
  await seed(studio, coll, people());
  await openCollection(page, studio, coll);

  // Browse: 30 documents, pages of 25, the total from the count.
  await expect(status(page)).toContainText(/^Documents: 25 · Total: 30 · Query complete/);
  await expect(page.getByRole('tab', { name: /Documents.*30/ })).toBeVisible();
  await expect(rowOf(page, 'a')).toContainText('Ada');
  await shoot(page, 'documents-table');

  // Page 2 holds the last 5.
  await page.getByRole('navigation', { name: 'Document pages' }).getByRole('button', { name: /next/i }).click();
  await expect(status(page)).toContainText(/^Documents: 5 · Total: 30/);
  await page.getByRole('navigation', { name: 'Document pages' }).getByRole('button', { name: /prev/i }).click();
  await expect(status(page)).toContainText(/^Documents: 25 /);

  // Filter with the builder: age > 30 (the value reads as a number).
  await page.getByRole('button', { name: 'Add condition' }).click();
  await page.getByLabel('Condition 1 field').fill('age');
  await page.getByLabel('Condition 1 operator').selectOption({ label: 'greater than' });
  await page.getByLabel('Condition 1 value').fill('30');
  await page.getByRole('button', { name: 'Apply filter' }).click();
  await expect(status(page)).toContainText(/^Documents: 3 · Total: 3/);
  await collectionAction(page, coll, 'Count documents');
  await expect(actionStatus(page)).toHaveText(`${coll} holds 3 documents matching age greater than 30.`);

  // A raw filter that names no operator is refused with its message.
  await page.getByRole('button', { name: 'Raw JSON' }).click();
  await page.getByLabel('Filter (raw DocumentFilter JSON)').fill('{"Or":[]}');
  await page.getByRole('button', { name: 'Apply filter' }).click();
  await expect(page.getByRole('alert').filter({ hasText: 'unknown filter "Or"' })).toHaveText(
    'unknown filter "Or" — the filters this engine has are All, Eq, Ne, Gt, Gte, Lt, Lte, In, Contains, And.',
  );
  await page.getByLabel('Filter (raw DocumentFilter JSON)').fill('{"In":{"field":"_id","values":["a",7,"7"]}}');
  await page.getByRole('button', { name: 'Apply filter' }).click();
  await expect(status(page)).toContainText(/^Documents: 3 · Total: 3/);
  await shoot(page, 'documents-filtered');

  // Edit a cell; a number cell refuses text; a dotted key is not editable.
  const nameCell = rowOf(page, 'a').getByRole('cell').nth(1);
  await expect(nameCell).toHaveAttribute('title', 'Double-click to edit');
  await nameCell.dblclick();
  await page.getByLabel('Edit name').fill('Ada L');
  await page.getByLabel('Edit name').press('Enter');
  await expect(actionStatus(page)).toHaveText('Updated name of a.');
  await expect(rowOf(page, 'a')).toContainText('Ada L');
  const ageCell = rowOf(page, 'a').getByRole('cell').nth(2);
  await ageCell.dblclick();
  await page.getByLabel('Edit age').fill('12a');
  await page.getByLabel('Edit age').press('Enter');
  await expect(table(page).getByRole('alert')).toHaveText('This field holds a number.');
  await page.getByLabel('Edit age').press('Escape');
  const dotted = rowOf(page, 'a').getByRole('cell').filter({ hasText: 'Oslo' });
  await expect(dotted).toHaveAttribute('title', /nested path/);

  // Whole-document edit of the number id 7 (the text "7" is another document).
  const sevens = table(page).getByRole('button', { name: '7', exact: true });
  await expect(sevens).toHaveCount(2);
  await sevens.first().click();
  await page.getByRole('complementary', { name: 'Inspector' }).getByRole('button', { name: 'Edit document' }).click();
  await page.getByLabel('Document JSON').fill('{"_id": 8, "name": "Cy"}');
  await page.getByRole('button', { name: 'Save changes' }).click();
  await expect(page.getByRole('complementary', { name: 'Inspector' }).getByRole('alert')).toHaveText(
    'The id cannot be changed here (this is 7). Insert a new document instead.',
  );
  await page.getByLabel('Document JSON').fill('{"name": "Cyrus", "age": 42}');
  await page.getByRole('button', { name: 'Save changes' }).click();
  await expect(actionStatus(page)).toHaveText('Saved 7.');
  const lines = await exportedLines(studio, coll);
  expect(lines).toContain('{"_id":7,"name":"Cyrus","age":42}');
  expect(lines).toContain('{"_id":"7","name":"Di","age":30}');

  // Insert through the toolbar's dialog.
  await page.getByRole('button', { name: 'Reset' }).click();
  await page.getByRole('button', { name: 'Insert document' }).click();
  const insert = page.getByRole('dialog', { name: `Insert into ${coll}` });
  await insert.getByLabel('Document id (optional)').fill('n1');
  await insert.getByLabel('Document JSON').fill('{"name": "New", "age": 1}');
  await insert.getByRole('button', { name: 'Insert' }).click();
  await expect(status(page)).toContainText('Total: 31');

  // Delete the number 7 with its confirmation: the text "7" stays.
  await page.getByRole('button', { name: 'Raw JSON' }).click();
  await page.getByLabel('Filter (raw DocumentFilter JSON)').fill('{"Eq":{"field":"_id","value":7}}');
  await page.getByRole('button', { name: 'Apply filter' }).click();
  await expect(status(page)).toContainText(/^Documents: 1 · Total: 1/);
  await table(page).getByRole('button', { name: '7', exact: true }).click();
  await page.getByRole('complementary', { name: 'Inspector' }).getByRole('button', { name: 'Delete document' }).click();
  const confirmDelete = page.getByRole('dialog', { name: 'Delete this document' });
  await expect(confirmDelete).toContainText(`This will permanently delete document 7 from ${coll}. It cannot be undone.`);
  await shoot(page, 'documents-delete');
  await confirmDelete.getByRole('button', { name: 'Delete it' }).click();
  await expect(actionStatus(page)).toHaveText(`Deleted document 7 from ${coll}.`);
  await expect(status(page)).toContainText(/^Documents: 0 · Total: 0/);
  await expect(page.getByText('No documents match')).toBeVisible();
  const after = await exportedLines(studio, coll);
  expect(after.some((l) => l.startsWith('{"_id":7,'))).toBe(false);
  expect(after).toContain('{"_id":"7","name":"Di","age":30}');
  await page.getByRole('button', { name: 'Reset' }).click();

  // Analyze shape.
  await collectionAction(page, coll, 'Analyze shape');
  await expect(actionStatus(page)).toHaveText(new RegExp(`^Analyzed ${coll} — 30 documents; `));

  // Export to a file, import it back into a new collection: the same documents.
  await page.getByRole('button', { name: 'Export / Import' }).click();
  const downloading = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Export .jsonl' }).click();
  const download = await downloading;
  expect(download.suggestedFilename()).toBe(`${coll}.jsonl`);
  const dir = join(studio.home, 'exports');
  mkdirSync(dir, { recursive: true });
  const path = join(dir, `${coll}.jsonl`);
  await download.saveAs(path);
  await expect(page.getByRole('status', { name: 'Export outcome' })).toHaveText(`Exported 30 document(s) as ${coll}.jsonl.`);
  const fileLines = readFileSync(path, 'utf8').split('\n').filter((l) => l.trim() !== '');
  expect(fileLines.length).toBe(30);

  const copy = `${coll}-copy`;
  await page.getByRole('button', { name: 'Create collection' }).click();
  await page.getByRole('dialog', { name: 'Create a collection' }).getByLabel('Collection name').fill(copy);
  await page.getByRole('dialog', { name: 'Create a collection' }).getByRole('button', { name: 'Create' }).click();
  await expect(page.getByRole('tab', { name: copy, exact: true })).toHaveAttribute('aria-selected', 'true');
  const choosing = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: 'Import', exact: true }).click();
  await (await choosing).setFiles(path);
  await expect(page.getByRole('status', { name: 'Import outcome' })).toHaveText('30 inserted, 0 failed.');
  await expect(status(page)).toContainText(/^Documents: 25 · Total: 30/);
  await shoot(page, 'documents-imported');
  const source = await exportedLines(studio, coll);
  const copied = await exportedLines(studio, copy);
  expect(copied.sort()).toEqual(source.sort());

  // Create and drop an index.
  await page.getByRole('tab', { name: coll, exact: true }).click();
  await page.getByRole('tab', { name: 'Indexes' }).click();
  await expect(page.getByText(`No indexes on ${coll} — finds fall back to a scan.`)).toBeVisible();
  await page.getByLabel('Index name').fill('by_name');
  await page.getByLabel('Index field').fill('name');
  await page.getByRole('button', { name: 'Create index' }).click();
  await expect(page.getByRole('status', { name: 'Index status' })).toHaveText(`Created index by_name on ${coll}.`);
  await expect(page.getByRole('table', { name: 'Indexes table' })).toContainText('by_name');
  await shoot(page, 'documents-indexes');
  await page.getByRole('button', { name: 'Drop index by_name' }).click();
  const dropIndex = page.getByRole('dialog', { name: 'Drop this index' });
  await expect(dropIndex).toContainText(`This will drop index by_name from ${coll}. Finds on its field fall back to a scan until it is rebuilt.`);
  await dropIndex.getByRole('button', { name: 'Drop it' }).click();
  await expect(page.getByRole('status', { name: 'Index status' })).toHaveText(`Dropped index by_name from ${coll}.`);
  await expect(page.getByText(`No indexes on ${coll} — finds fall back to a scan.`)).toBeVisible();

  // Schema: a sample size of 0 samples the default 100.
  await page.getByRole('tab', { name: 'Schema' }).click();
  await page.getByLabel('Sample size').fill('0');
  await page.getByRole('button', { name: 'Analyze schema' }).click();
  await expect(page.getByRole('region', { name: 'Schema' })).toContainText(
    `Analyzed 30 sampled documents from ${coll} — 6 field paths. Fields nested deeper than 4 levels are not expanded.`,
  );
  await expect(page.getByLabel('Sample size')).toHaveValue('100');
  await expect(page.getByRole('list', { name: 'Schema fields' }).getByRole('listitem').filter({ hasText: 'tags[]' })).toContainText('string 100%');
  await shoot(page, 'documents-schema');

  // Aggregations: a typed pipeline with an unknown stage is refused; a good one runs.
  await page.getByRole('tab', { name: 'Aggregations' }).click();
  await page.getByLabel('Aggregation pipeline (JSON)').fill('[{"Match":"All"},{"Foo":1}]');
  await page.getByRole('button', { name: 'Run pipeline' }).click();
  await expect(page.getByRole('alert').filter({ hasText: 'stage 2' })).toHaveText(
    'stage 2: no stage called Foo — this engine has Match, Group, Sort, Skip, Limit, Project, Count',
  );
  await page.getByLabel('Aggregation pipeline (JSON)').fill('[{"Match":{"Eq":{"field":"name","value":"Bo"}}}]');
  await page.getByRole('button', { name: 'Run pipeline' }).click();
  await expect(page.getByRole('region', { name: 'Aggregations' })).toContainText('Bo');
  await expect(page.getByRole('region', { name: 'Aggregations' })).not.toContainText('Ada');

  // Drop the copy with its typed confirmation.
  await page.getByRole('tab', { name: 'Documents' }).click();
  await page.getByLabel('Browse collection').selectOption(copy);
  await collectionAction(page, copy, `Drop ${copy}…`);
  const drop = page.getByRole('dialog', { name: 'Drop this collection' });
  await expect(drop.getByRole('button', { name: 'Drop it' })).toBeDisabled();
  await drop.getByRole('textbox').fill(copy);
  await drop.getByRole('button', { name: 'Drop it' }).click();
  await expect(actionStatus(page)).toHaveText(`Dropped collection ${copy}.`);
  await expect(page.getByText('Choose a collection to browse.')).toBeVisible();
}

/** The object explorer's count of collections. */
const treeCollections = (page: Page) =>
  page.getByRole('tree', { name: 'Object explorer' }).locator('[data-kind="collections"]').locator('.db-tree-count');

/** The two action menus: hint groups, the document menu by mouse and by keys, and the explorer following creates and drops. */
async function menusWalk(page: Page, studio: Studio, prefix: string): Promise<void> {
  const coll = `${prefix}-menus`;
  await seed(studio, coll, [{ _id: 'a', name: 'Ada' }, { _id: 7, name: 'Cy' }, { _id: 'c', name: 'Cleo' }]);
  await page.goto(studio.url + '#/documents');
  await expect(page.getByRole('button', { name: 'Insert document' })).toBeVisible();
  const before = Number(await treeCollections(page).textContent());
  expect(before).toBeGreaterThan(0);

  // No collection chosen: every action is there, in its group, waiting for one.
  await page.getByRole('button', { name: 'Collection actions' }).click();
  const none = page.getByRole('menu', { name: 'Actions for collections' });
  await expect(none.getByRole('menuitem')).toHaveCount(10);
  for (const item of await none.getByRole('menuitem').all()) {
    await expect(item).toBeDisabled();
    await expect(item).toHaveAccessibleDescription('Choose a collection first.');
  }
  await shoot(page, 'documents-menu-none');
  await page.keyboard.press('Escape');
  await expect(none).toBeHidden();

  // Creating a collection shows in the explorer's count and list.
  const made = `${prefix}-made`;
  await page.getByRole('button', { name: 'Create collection' }).click();
  await page.getByRole('dialog', { name: 'Create a collection' }).getByLabel('Collection name').fill(made);
  await page.getByRole('dialog', { name: 'Create a collection' }).getByRole('button', { name: 'Create' }).click();
  await expect(treeCollections(page)).toHaveText(String(before + 1));
  await expect(page.getByRole('tree', { name: 'Object explorer' }).getByRole('treeitem', { name: made })).toBeVisible();

  // Choosing a collection in the explorer opens it here.
  await page.getByRole('tree', { name: 'Object explorer' }).getByRole('treeitem', { name: coll }).click();
  await expect(page.getByRole('tab', { name: coll, exact: true })).toHaveAttribute('aria-selected', 'true');

  // The collection menu in its groups, the confirming drop last with "…"; Up and Down move along it.
  await expect(status(page)).toContainText('Documents: 3');
  await page.getByRole('button', { name: 'Collection actions' }).click();
  const menu = page.getByRole('menu', { name: `Actions for ${coll}` });
  const groups = menu.getByRole('group');
  await expect(groups).toHaveCount(7);
  await expect(groups.first().getByRole('menuitem')).toHaveText(['Browse documents']);
  await expect(groups.nth(3).getByRole('menuitem')).toHaveText(['Analyze shape', 'Create index']);
  await expect(groups.last().getByRole('menuitem')).toHaveText([`Drop ${coll}…`]);
  await expect(menu.getByRole('menuitem', { name: 'Browse documents' })).toBeFocused();
  await page.keyboard.press('ArrowDown');
  await expect(menu.getByRole('menuitem', { name: 'Filter documents' })).toBeFocused();
  await shoot(page, 'documents-menu-collection');
  await page.keyboard.press('Enter');
  await expect(page.getByLabel('Condition 1 field')).toBeFocused();

  // Right-click on a document's label: the document menu; Inspect selects it.
  await rowOf(page, 'a').getByRole('button', { name: 'a', exact: true }).click({ button: 'right' });
  const docMenu = page.getByRole('menu', { name: 'Actions for this document' });
  await expect(docMenu.getByRole('menuitem')).toHaveText(['Inspect', 'Edit document', 'Copy id', 'Copy JSON', 'Delete document…']);
  await shoot(page, 'documents-menu-document');
  await docMenu.getByRole('menuitem', { name: 'Inspect' }).click();
  await expect(page.getByRole('complementary', { name: 'Inspector' }).getByRole('heading', { name: 'a' })).toBeVisible();

  // From the keyboard: Shift+F10 on the number id 7, Down to "Edit document", Enter opens the Update dialog with its id.
  const seven = table(page).getByRole('button', { name: '7', exact: true });
  await seven.focus();
  await page.keyboard.press('Shift+F10');
  await expect(docMenu.getByRole('menuitem', { name: 'Inspect' })).toBeFocused();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  const update = page.getByRole('dialog', { name: `Update a document in ${coll}` });
  await expect(update.getByLabel('Document id')).toHaveValue('7');
  await update.getByRole('button', { name: 'Cancel' }).click();

  // The Context Menu key on a document without an id (the projection drops _id): only what needs no id; Escape gives the focus back.
  await page.getByRole('button', { name: 'Options' }).click();
  await page.getByRole('textbox', { name: 'Project', exact: true }).fill('_id');
  await page.getByLabel('Projection mode').selectOption({ label: 'Drop' });
  const nameless = table(page).getByRole('button', { name: 'document 3', exact: true });
  await nameless.focus();
  await page.keyboard.press('ContextMenu');
  await expect(docMenu.getByRole('menuitem')).toHaveText(['Inspect', 'Copy JSON']);
  await page.keyboard.press('Escape');
  await expect(docMenu).toBeHidden();
  await expect(nameless).toBeFocused();
  await page.getByRole('button', { name: 'Reset' }).click();

  // A card's "⋯" button opens the same menu; its delete asks first.
  await page.getByRole('toolbar', { name: 'Document view' }).getByRole('button', { name: 'List' }).click();
  await page.getByRole('button', { name: 'Actions for a', exact: true }).click();
  await shoot(page, 'documents-menu-card');
  await docMenu.getByRole('menuitem', { name: 'Delete document…' }).click();
  const confirmDelete = page.getByRole('dialog', { name: 'Delete this document' });
  await expect(confirmDelete).toContainText(`This will permanently delete document a from ${coll}. It cannot be undone.`);
  await confirmDelete.getByRole('button', { name: 'Delete it' }).click();
  await expect(actionStatus(page)).toHaveText(`Deleted document a from ${coll}.`);

  // Dropping the made collection takes it out of the explorer again.
  await page.getByLabel('Browse collection').selectOption(made);
  await collectionAction(page, made, `Drop ${made}…`);
  const drop = page.getByRole('dialog', { name: 'Drop this collection' });
  await drop.getByRole('textbox').fill(made);
  await drop.getByRole('button', { name: 'Drop it' }).click();
  await expect(actionStatus(page)).toHaveText(`Dropped collection ${made}.`);
  await expect(treeCollections(page)).toHaveText(String(before));
  await expect(page.getByRole('tree', { name: 'Object explorer' }).getByRole('treeitem', { name: made })).toHaveCount(0);
}

test.describe('with the mock', () => {
  test.setTimeout(300_000);
  let studio: Studio;
  test.beforeAll(async () => {
    studio = await startStudioOnMock();
  });
  test.afterAll(async () => {
    await studio.stop();
    removeHome(studio.home);
  });

  test('browse, filter, page, edit, insert, delete, export and import, analyze, indexes', async ({ page }) => {
    await walkThrough(page, studio, 'm');
  });

  test('collection and document menus; the explorer follows creates and drops', async ({ page }) => {
    await menusWalk(page, studio, 'm');
  });
});

test.describe('with the dev bridge', () => {
  test.setTimeout(300_000);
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

  async function connect(extra: Record<string, unknown>): Promise<void> {
    await connectDevBridge(studio, bridge, extra);
  }

  test('browse, filter, page, edit, insert, delete, export and import, analyze, indexes', async ({ page }) => {
    await connect({});
    await walkThrough(page, studio, 'b');
  });

  test('collection and document menus; the explorer follows creates and drops', async ({ page }) => {
    await connect({});
    await menusWalk(page, studio, 'b');
  });

  test('on production, deleting a document asks for the typed word', async ({ page }) => {
    await connect({ environment: 'production' });
    await seed(studio, 'prod', [{ _id: 'x1', name: 'kept' }]);
    await openCollection(page, studio, 'prod');
    await expect(page.locator('.documents-badges').getByText('Production', { exact: true })).toBeVisible();
    await table(page).getByRole('button', { name: 'x1', exact: true }).click();
    await page.getByRole('complementary', { name: 'Inspector' }).getByRole('button', { name: 'Delete document' }).click();
    const dialog = page.getByRole('dialog', { name: 'Production — delete this document' });
    await expect(dialog).toContainText('On a PRODUCTION connection, this will permanently delete document x1 from prod. It cannot be undone.');
    await expect(dialog.getByRole('button', { name: 'Delete it' })).toBeDisabled();
    await dialog.getByRole('textbox').fill('PRODUCTION');
    await dialog.getByRole('button', { name: 'Delete it' }).click();
    await expect(actionStatus(page)).toHaveText('Deleted document x1 from prod.');
  });

  test('on a read-only connection the writes in both menus say why; analysing still runs', async ({ page }) => {
    await connect({});
    await seed(studio, 'ro', [{ _id: 'r1', name: 'kept' }]);
    await connect({ readOnly: true });
    await openCollection(page, studio, 'ro');
    await page.getByRole('button', { name: 'Collection actions' }).click();
    const menu = page.getByRole('menu', { name: 'Actions for ro' });
    for (const label of ['Create index', 'Import documents', 'Drop ro…']) {
      await expect(menu.getByRole('menuitem', { name: label })).toBeDisabled();
      await expect(menu.getByRole('menuitem', { name: label })).toHaveAccessibleDescription('This connection is read-only.');
    }
    await expect(menu.getByRole('menuitem', { name: 'Analyze shape' })).toBeEnabled();
    await shoot(page, 'documents-menu-readonly');
    await page.keyboard.press('Escape');
    await table(page).getByRole('button', { name: 'r1', exact: true }).click({ button: 'right' });
    const docMenu = page.getByRole('menu', { name: 'Actions for this document' });
    await expect(docMenu.getByRole('menuitem', { name: 'Edit document' })).toHaveAccessibleDescription('This connection is read-only.');
    await expect(docMenu.getByRole('menuitem', { name: 'Delete document…' })).toBeDisabled();
    await expect(docMenu.getByRole('menuitem', { name: 'Copy JSON' })).toBeEnabled();
    await page.keyboard.press('Escape');
    await connect({ readOnly: false });
  });
});
