// Integers beyond 2^53 cross the channel exactly: from the mock into the page
// (as bigint) and back into the core as the same digits.
import { expect, test } from '@playwright/test';
import { hasTestHooks, ipc, ipcText, removeHome, startStudioOnMock, TEST_HOOKS_MISSING, type Studio } from './harness';

let studio: Studio;

test.beforeAll(async () => {
  studio = await startStudioOnMock();
});

test.afterAll(async () => {
  await studio.stop();
  removeHome(studio.home);
});

test('a 2^64-1 id round-trips from the mock through the page and back', async ({ page }) => {
  const max = '18446744073709551615';
  const stored = await ipcText(studio, 'bridge.call',
    `{"op":"documentInsert","args":{"collection":"exact","id":"a","document":{"id":${max},"near":9007199254740993,"small":7}}}`);
  expect(JSON.parse(stored).ok).toBe(true);

  await page.goto(studio.url);
  await expect(page.getByRole('navigation', { name: 'Navigation' })).toBeVisible();
  test.skip(!(await hasTestHooks(page)), TEST_HOOKS_MISSING);

  const seen = await page.evaluate(async () => {
    const channel = (globalThis as unknown as { __kestovaStudioTest: { invoke(c: string, a: unknown): Promise<unknown> } }).__kestovaStudioTest;
    const got = (await channel.invoke('bridge.call', { op: 'documentGet', args: { collection: 'exact', id: 'a' } })) as {
      documents: Array<{ id: bigint; near: bigint; small: number }>;
    };
    const doc = got.documents[0]!;
    await channel.invoke('bridge.call', {
      op: 'documentInsert',
      args: { collection: 'exact', id: 'b', document: { id: doc.id, less: doc.id - 1n, near: doc.near, small: doc.small } },
    });
    return { types: [typeof doc.id, typeof doc.near, typeof doc.small], shown: [String(doc.id), String(doc.near), String(doc.small)] };
  });
  expect(seen.types).toEqual(['bigint', 'bigint', 'number']);
  expect(seen.shown).toEqual([max, '9007199254740993', '7']);

  // What the page sent back is in the core digit for digit.
  const back = await ipcText(studio, 'bridge.call', '{"op":"documentGet","args":{"collection":"exact","id":"b"}}');
  expect(back).toContain(`{"_id":"b","id":${max},"less":18446744073709551614,"near":9007199254740993,"small":7}`);
});
