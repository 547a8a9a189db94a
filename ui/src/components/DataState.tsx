// One place for the states of anything loaded: error, loading, empty, stale.
import type { ReactNode } from 'react';

export interface DataStateProps {
  loading?: boolean;
  error?: string | null;
  empty?: boolean;
  emptyTitle?: string;
  emptyHint?: ReactNode;
  emptyAction?: { label: string; onClick: () => void };
  staleAsOf?: string | null;
  onRetry?: () => void;
  loadingPlaceholder?: ReactNode;
  label?: string;
  children?: ReactNode;
}

export function DataState({
  loading, error, empty, emptyTitle = 'Nothing here yet', emptyHint, emptyAction, staleAsOf, onRetry, loadingPlaceholder, label, children,
}: DataStateProps) {
  if (error) {
    return (
      <div className="data-state data-error" role="alert">
        <p>{error}</p>
        {onRetry ? <button type="button" onClick={onRetry}>Retry</button> : null}
      </div>
    );
  }
  if (loading) {
    return (
      <div className="data-state data-loading" role="status" aria-busy="true">
        {loadingPlaceholder ?? (
          <div className="placeholder-lines" aria-hidden="true">
            <span />
            <span />
            <span style={{ width: '62%' }} />
          </div>
        )}
        <span className="visually-hidden">{label ? `Loading ${label}` : 'Loading'}</span>
      </div>
    );
  }
  if (empty) {
    return (
      <div className="data-state data-empty">
        <p className="data-empty-title">{emptyTitle}</p>
        {emptyHint ? <p className="muted">{emptyHint}</p> : null}
        {emptyAction ? <button type="button" onClick={emptyAction.onClick}>{emptyAction.label}</button> : null}
      </div>
    );
  }
  if (staleAsOf) {
    return (
      <>
        <p className="data-stale" role="note">
          Showing data from {staleAsOf}. The connection was lost, so this may no longer be current.
        </p>
        {children}
      </>
    );
  }
  return <>{children}</>;
}
