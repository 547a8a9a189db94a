// Small layout pieces every page shares.
import { cloneElement, isValidElement, useId, type ReactElement, type ReactNode } from 'react';

export function Spinner({ label = 'Working', size = 14 }: { label?: string; size?: number }) {
  return <span className="spinner" role="status" aria-label={label} style={{ width: size, height: size }} />;
}

export function Toolbar({ children, label }: { children: ReactNode; label?: string }) {
  return (
    <div className="toolbar" role="toolbar" aria-label={label}>
      {children}
    </div>
  );
}

export function PageHeader({ title, description, actions }: { title: ReactNode; description?: ReactNode; actions?: ReactNode }) {
  return (
    <header className="page-header">
      <div className="page-header-text">
        <h2>{title}</h2>
        {description ? <p className="muted">{description}</p> : null}
      </div>
      {actions ? <div className="page-header-actions">{actions}</div> : null}
    </header>
  );
}

/** A label with its control; an error (announced) takes the hint's place. */
export function Field({ label, hint, error, children }: { label: ReactNode; hint?: ReactNode; error?: ReactNode; children: ReactNode }) {
  const id = useId();
  const noteId = `${id}-note`;
  const note = error ? (
    <span id={noteId} className="field-error" role="alert">
      {error}
    </span>
  ) : hint ? (
    <span id={noteId} className="field-hint muted">
      {hint}
    </span>
  ) : null;
  let control = children;
  let controlId: string | undefined;
  if (isValidElement(children)) {
    const el = children as ReactElement<{ id?: string; 'aria-describedby'?: string; 'aria-invalid'?: boolean }>;
    controlId = el.props.id ?? `${id}-control`;
    control = cloneElement(el, {
      id: controlId,
      'aria-describedby': note ? noteId : el.props['aria-describedby'],
      'aria-invalid': error ? true : el.props['aria-invalid'],
    });
  }
  return (
    <div className="field">
      <label htmlFor={controlId}>{label}</label>
      {control}
      {note}
    </div>
  );
}
