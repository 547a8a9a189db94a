// The notification list: newest first, 50 kept, an id is added once.

export type NotificationKind = 'success' | 'error' | 'info';

export interface StudioNotification {
  id: string;
  kind: NotificationKind;
  title: string;
  detail?: string;
  createdAt: number;
  read: boolean;
}

export const MAX_NOTIFICATIONS = 50;

let counter = 0;

export function notificationId(now: number = Date.now()): string {
  counter += 1;
  return `n-${now.toString(36)}-${counter.toString(36)}`;
}

export function addNotification(list: readonly StudioNotification[], n: StudioNotification): readonly StudioNotification[] {
  if (list.some((x) => x.id === n.id)) return list;
  return [n, ...list].slice(0, MAX_NOTIFICATIONS);
}

export function markAllRead(list: readonly StudioNotification[]): readonly StudioNotification[] {
  return list.every((n) => n.read) ? list : list.map((n) => (n.read ? n : { ...n, read: true }));
}

export function unreadCount(list: readonly StudioNotification[]): number {
  return list.reduce((sum, n) => sum + (n.read ? 0 : 1), 0);
}

export function badgeText(unread: number): string | null {
  if (unread <= 0) return null;
  return unread > 9 ? '9+' : String(unread);
}

export interface OutcomeNote {
  kind: NotificationKind;
  title: string;
  detail?: string;
}

export function ioOutcome(label: string, target: string, success: boolean, detail?: string): OutcomeNote {
  const note: OutcomeNote = success
    ? { kind: 'success', title: `${label}: ${target}` }
    : { kind: 'error', title: `${label} failed: ${target}` };
  if (detail !== undefined) note.detail = detail;
  return note;
}

export function importSummary(label: string, target: string, imported: number, failed: number): OutcomeNote {
  const kind: NotificationKind = failed === 0 ? 'success' : imported === 0 ? 'error' : 'info';
  return { kind, title: `${label}: ${target}`, detail: `${imported} imported, ${failed} failed.` };
}
