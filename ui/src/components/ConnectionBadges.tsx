import type { ConnectionSummary } from '../platform/commands';

/** What the badges need: the session's connection (whose titles say why), or a page's own two flags. */
export type BadgeSource = Pick<ConnectionSummary, 'production' | 'environment' | 'readOnly'> | { production: boolean; readOnly: boolean };

/** The "Production" and "Read only" badges of a connection, at the end of a page's toolbar. */
export function ConnectionBadges({ of, className }: { of: BadgeSource; className: string }) {
  const hint = 'environment' in of ? of.environment.hint : undefined;
  const readOnly = typeof of.readOnly === 'boolean' ? { readOnly: of.readOnly, explanation: undefined } : of.readOnly;
  return (
    <span className={className}>
      {of.production ? (
        <span className="badge badge-error" title={hint}>
          Production
        </span>
      ) : null}
      {readOnly.readOnly ? (
        <span className="badge" title={readOnly.explanation}>
          Read only
        </span>
      ) : null}
    </span>
  );
}
