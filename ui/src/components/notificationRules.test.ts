import { describe, expect, it } from 'vitest';
import { addNotification, badgeText, importSummary, ioOutcome, markAllRead, unreadCount, type StudioNotification } from './notificationRules';

const note = (id: string, read = false): StudioNotification => ({ id, kind: 'info', title: id, createdAt: 0, read });

describe('notification list', () => {
  it('keeps the newest 50 and ignores an id it already holds', () => {
    let list: readonly StudioNotification[] = [];
    for (let i = 1; i <= 51; i++) list = addNotification(list, note(`n${i}`));
    expect(list).toHaveLength(50);
    expect(list[0]!.id).toBe('n51');
    expect(list.some((n) => n.id === 'n1')).toBe(false);
    const again = addNotification(list, { ...note('n30'), title: 'changed' });
    expect(again).toBe(list);
  });

  it('counts unread and marks all read without churning a read list', () => {
    const list = [note('a'), note('b', true), note('c')];
    expect(unreadCount(list)).toBe(2);
    const read = markAllRead(list);
    expect(unreadCount(read)).toBe(0);
    expect(markAllRead(read)).toBe(read);
  });

  it.each([[0, null], [1, '1'], [9, '9'], [10, '9+'], [11, '9+']])('badge for %s unread is %s', (n, text) => {
    expect(badgeText(n)).toBe(text);
  });
});

describe('outcome notifications', () => {
  it.each([
    [ioOutcome('Export', 'users', true), { kind: 'success', title: 'Export: users' }],
    [ioOutcome('Export', 'users', false, 'disk full'), { kind: 'error', title: 'Export failed: users', detail: 'disk full' }],
    [importSummary('Import', 'users', 5, 0), { kind: 'success', title: 'Import: users', detail: '5 imported, 0 failed.' }],
    [importSummary('Import', 'users', 0, 3), { kind: 'error', title: 'Import: users', detail: '0 imported, 3 failed.' }],
    [importSummary('Import', 'users', 2, 3), { kind: 'info', title: 'Import: users', detail: '2 imported, 3 failed.' }],
    [importSummary('Import', 'users', 0, 0), { kind: 'success', title: 'Import: users', detail: '0 imported, 0 failed.' }],
  ])('%#', (got, expected) => {
    expect(got).toEqual(expected);
  });
});
