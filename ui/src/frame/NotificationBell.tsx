import { useEffect } from 'react';
import { badgeText } from '../components/notificationRules';
import { useNotifications } from '../components/notifications';
import { usePopover } from '../components/usePopover';

const GLYPH = { success: '✓', error: '⚠', info: '•' } as const;
const WORD = { success: 'Success', error: 'Error', info: 'Info' } as const;

export function NotificationBell() {
  const centre = useNotifications();
  const pop = usePopover();
  const badge = badgeText(centre.unreadCount);
  const name = centre.unreadCount > 0 ? `Notifications, ${centre.unreadCount} unread` : 'Notifications';

  useEffect(() => {
    if (!pop.open) return;
    centre.markAllRead();
    pop.panelRef.current?.focus();
    // Everything that arrives while the panel is open is read at once, too.
  }, [pop.open, centre.unreadCount]);

  return (
    <div className="popover-anchor">
      <button type="button" ref={pop.buttonRef} className="icon-button bell" aria-label={name} title={name} aria-expanded={pop.open} onClick={pop.toggle}>
        🔔
        {badge && <span className="bell-badge" aria-hidden="true">{badge}</span>}
      </button>
      {pop.open && (
        <div ref={pop.panelRef} className="popover notifications-panel" role="region" aria-label="Notifications" tabIndex={-1}>
          <div className="popover-head">
            <h2>Notifications</h2>
            {centre.notifications.length > 0 && (
              <button type="button" className="link-button" onClick={centre.clear}>Clear all</button>
            )}
          </div>
          {centre.notifications.length === 0 ? (
            <p className="muted">No notifications yet.</p>
          ) : (
            <ul className="notification-list">
              {centre.notifications.map((n) => (
                <li key={n.id} className={`notification notification-${n.kind}`}>
                  <span className="notification-glyph" aria-hidden="true">{GLYPH[n.kind]}</span>
                  <div className="notification-body">
                    <div className="notification-title">
                      <span className="visually-hidden">{WORD[n.kind]}: </span>
                      {n.title}
                    </div>
                    {n.detail && <div className="notification-detail">{n.detail}</div>}
                    <time className="muted" dateTime={new Date(n.createdAt).toISOString()}>
                      {new Date(n.createdAt).toLocaleTimeString()}
                    </time>
                  </div>
                  <button type="button" className="icon-button" aria-label={`Dismiss notification: ${n.title}`} title="Dismiss" onClick={() => centre.dismiss(n.id)}>
                    ×
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}
