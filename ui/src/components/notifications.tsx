// The notification centre that pages report outcomes to. Outside the shell
// (no provider) every call does nothing.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import {
  addNotification, importSummary, ioOutcome, markAllRead as markRead, notificationId, unreadCount,
  type NotificationKind, type StudioNotification,
} from './notificationRules';

export interface NotificationCentre {
  notifications: readonly StudioNotification[];
  unreadCount: number;
  notify(kind: NotificationKind, title: string, detail?: string, id?: string): void;
  markAllRead(): void;
  dismiss(id: string): void;
  clear(): void;
  ioOutcome(label: string, target: string, success: boolean, detail?: string): void;
  importSummary(label: string, target: string, imported: number, failed: number): void;
}

const noop = () => {};
const NONE: NotificationCentre = {
  notifications: [],
  unreadCount: 0,
  notify: noop,
  markAllRead: noop,
  dismiss: noop,
  clear: noop,
  ioOutcome: noop,
  importSummary: noop,
};

const Ctx = createContext<NotificationCentre>(NONE);

export function NotificationProvider({ children }: { children: ReactNode }) {
  const [list, setList] = useState<readonly StudioNotification[]>([]);
  const notify = useCallback((kind: NotificationKind, title: string, detail?: string, id?: string) => {
    const n: StudioNotification = { id: id ?? notificationId(), kind, title, createdAt: Date.now(), read: false };
    if (detail !== undefined && detail !== '') n.detail = detail;
    setList((l) => addNotification(l, n));
  }, []);
  const value = useMemo<NotificationCentre>(
    () => ({
      notifications: list,
      unreadCount: unreadCount(list),
      notify,
      markAllRead: () => setList((l) => markRead(l)),
      dismiss: (id) => setList((l) => l.filter((n) => n.id !== id)),
      clear: () => setList([]),
      ioOutcome: (label, target, success, detail) => {
        const o = ioOutcome(label, target, success, detail);
        notify(o.kind, o.title, o.detail);
      },
      importSummary: (label, target, imported, failed) => {
        const o = importSummary(label, target, imported, failed);
        notify(o.kind, o.title, o.detail);
      },
    }),
    [list, notify],
  );
  return <Ctx.Provider value={value}>{children}</Ctx.Provider>;
}

export function useNotifications(): NotificationCentre {
  return useContext(Ctx);
}
