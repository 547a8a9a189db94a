// The SQL editor worked through as a user does, on the SQL page against the
// offline mock: typing with auto-closing and indentation, completion from the
// mock's schema, find and replace, comments, line moves, formatting and undo.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type Page } from '@playwright/test';
import { editorText, expectEditorText, fillEditor, removeHome, startStudioOnMock, type Studio } from './harness';

const SHOTS = process.env.EDITOR_SHOTS;

let studio: Studio;

test.beforeAll(async () => {
  studio = await startStudioOnMock();
});
test.afterAll(async () => {
  await studio.stop();
  removeHome(studio.home);
});

async function openEditor(page: Page): Promise<void> {
  await page.goto(studio.url + '#/sql');
  await page.getByRole('button', { name: 'New query tab' }).click();
  await expect(page.getByRole('textbox', { name: 'SQL editor' })).toBeVisible();
}

const editor = (page: Page) => page.getByRole('textbox', { name: 'SQL editor' });

test('typing, completion, auto-closing and highlighting', async ({ page }) => {
  await openEditor(page);
  await expect(editor(page)).toHaveAttribute('spellcheck', 'false');
  await expect(page.getByTestId('sql-editor').locator('[title^="Ctrl/Cmd+Enter runs the selection"]')).toBeVisible();

  // A draft set the way other tests do it arrives untouched by auto-closing or indentation.
  const draft = "SELECT (a, [b]) FROM t\n  WHERE x = '(' AND {y}\n(";
  await fillEditor(page, draft);
  await expectEditorText(page, draft);

  await fillEditor(page, '');
  await page.keyboard.type('select * from us');
  await page.keyboard.press('Control+Space');
  const list = page.getByRole('listbox', { name: 'SQL completions' });
  await expect(list.getByRole('option').first()).toContainText('users');
  await expect(list.getByRole('option').first()).toContainText('table');
  // Arrows move the active item, wrapping.
  await page.keyboard.press('ArrowDown');
  await expect(list.getByRole('option').nth(1)).toHaveAttribute('aria-selected', 'true');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  await expect(list.getByRole('option').last()).toHaveAttribute('aria-selected', 'true');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await expect(list).toBeHidden();
  await expectEditorText(page, 'select * from users');

  // After a qualifier only that table's columns are offered.
  await page.keyboard.type(' where users.');
  await page.keyboard.press('Control+Space');
  await expect(list.getByRole('option').first()).toBeVisible();
  const kinds = await list.locator('.sql-completion-kind').allTextContents();
  expect(kinds.length).toBeGreaterThan(0);
  expect(new Set(kinds)).toEqual(new Set(['column']));
  await expect(list.locator('.sql-completion-detail').first()).toContainText('users: ');
  // Escape closes without inserting.
  await page.keyboard.press('Escape');
  await expect(list).toBeHidden();
  await page.keyboard.type('id in (1');
  await page.keyboard.type(')');
  await expectEditorText(page, 'select * from users where users.id in (1)');

  // Enter keeps the indentation and adds two spaces after an opening bracket.
  await fillEditor(page, '  values (');
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.keyboard.type('1');
  await expectEditorText(page, '  values (\n    1');

  await fillEditor(page, "select 1 -- note\nfrom t where s = 'from'");
  const keywords = await page.getByTestId('sql-editor').locator('.tok-keyword').allTextContents();
  expect(keywords).toEqual(['select', 'from', 'where']);
  await expect(page.getByTestId('sql-editor').locator('.tok-comment')).toHaveText('-- note');
  await expect(page.getByTestId('sql-editor').locator('.tok-string')).toHaveText("'from'");
});

test('find and replace searches on after the inserted text and keeps offsets past "İ"', async ({ page }) => {
  await openEditor(page);
  await fillEditor(page, 'ab İ AB');
  await page.keyboard.press('Control+Home');
  await page.keyboard.press('Control+f');
  const bar = page.getByRole('search', { name: 'Find and replace in the editor' });
  await expect(bar.getByRole('textbox', { name: 'Find', exact: true })).toBeFocused();
  await page.keyboard.type('ab');
  await expect(bar.getByRole('status')).toHaveText('1 of 2');
  await bar.getByLabel('Replace with').fill('abab');
  await bar.getByRole('button', { name: 'Replace', exact: true }).click();
  // The caret is after the inserted "abab": the current match is the next original one.
  await expectEditorText(page, 'abab İ AB');
  await expect(bar.getByRole('status')).toHaveText('3 of 3');
  await bar.getByRole('button', { name: 'Replace', exact: true }).click();
  await expectEditorText(page, 'abab İ abab');

  await bar.getByRole('button', { name: 'Match case' }).click();
  await bar.getByRole('textbox', { name: 'Find', exact: true }).fill('AB');
  await expect(bar.getByRole('status')).toHaveText('No results');
  await bar.getByRole('textbox', { name: 'Find', exact: true }).fill('b');
  await bar.getByRole('textbox', { name: 'Find', exact: true }).press('Enter');
  await bar.getByRole('textbox', { name: 'Find', exact: true }).press('Enter');
  await bar.getByRole('button', { name: 'Match case' }).click();
  await bar.getByLabel('Replace with').fill('_');
  await bar.getByRole('button', { name: 'Replace all' }).click();
  await expectEditorText(page, 'a_a_ İ a_a_');
  await bar.getByLabel('Replace with').press('Escape');
  await expect(bar).toBeHidden();
  await expect(editor(page)).toBeFocused();
});

test('comments, line moves, formatting and undo', async ({ page }) => {
  await openEditor(page);
  await fillEditor(page, 'select 1\nselect 2');
  await page.keyboard.press('Control+/');
  await expectEditorText(page, 'select 1\n-- select 2');
  await page.keyboard.press('Alt+ArrowUp');
  await expectEditorText(page, '-- select 2\nselect 1');
  await page.keyboard.press('Control+/');
  await expectEditorText(page, 'select 2\nselect 1');

  await fillEditor(page, 'select a,b from t where x=1;select 1');
  await expectEditorText(page, 'select a,b from t where x=1;select 1');
  await page.keyboard.press('Control+Shift+F');
  await expectEditorText(page, 'SELECT a,b\nFROM t\nWHERE x=1;\n\nSELECT 1');
  await page.keyboard.press('Control+z');
  await expectEditorText(page, 'select a,b from t where x=1;select 1');
  await page.keyboard.press('Control+Shift+KeyZ');
  await expectEditorText(page, 'SELECT a,b\nFROM t\nWHERE x=1;\n\nSELECT 1');
});

test('each query tab keeps its own text and undo', async ({ page }) => {
  await openEditor(page);
  await fillEditor(page, 'SELECT 1');
  await page.waitForTimeout(700); // edits closer together than this undo as one step
  await page.keyboard.insertText(' AS one');
  const tabs = page.getByRole('tablist', { name: 'Query tabs' }).getByRole('tab');
  const first = await tabs.count();
  await page.getByRole('button', { name: 'New query tab' }).click();
  await expectEditorText(page, '');
  await fillEditor(page, 'SELECT 2');
  await tabs.nth(first - 1).click();
  await expectEditorText(page, 'SELECT 1 AS one');
  await editor(page).click();
  await page.keyboard.press('Control+z');
  await expectEditorText(page, 'SELECT 1');
  // The draft the page keeps follows the editor, undo included: a reload shows the same text.
  await page.waitForTimeout(400);
  await page.reload();
  await expect(editor(page)).toBeVisible();
  expect(await editorText(page)).toBe('SELECT 1');
});

test('screenshots of the editor with colours, completion and the find bar', async ({ page }) => {
  test.skip(!SHOTS, 'EDITOR_SHOTS names the folder for screenshots');
  mkdirSync(SHOTS!, { recursive: true });
  await openEditor(page);
  const sql = "-- top customers\nSELECT name, COUNT(*) AS orders, 'x''y' AS s\nFROM users\nWHERE active = TRUE AND (id > 10)\nORDER BY orders DESC LIMIT 5;\nSELECT * FROM users WHERE ";
  for (const [w, h] of [[1024, 640], [1440, 900]] as const) {
    await page.setViewportSize({ width: w, height: h });
    await fillEditor(page, sql);
    await page.keyboard.press('Control+End');
    await page.keyboard.press('Control+Space');
    await expect(page.getByRole('listbox', { name: 'SQL completions' })).toBeVisible();
    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await page.screenshot({ path: join(SHOTS!, `editor-completion-${w}x${h}-${theme}.png`) });
    }
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+Home');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('End');
    await page.keyboard.press('Control+f');
    await page.keyboard.type('users');
    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await page.screenshot({ path: join(SHOTS!, `editor-find-${w}x${h}-${theme}.png`) });
    }
    await page.keyboard.press('Escape');
  }
});
