import { Component, Fragment, type ErrorInfo, type ReactNode } from 'react';
import { errorReport, errorTitle } from './errorReport';
import { copyText } from '../components/clipboard';

interface Props {
  where: string;
  children: ReactNode;
  /** The whole workbench's boundary fills the window. */
  full?: boolean;
}

interface State {
  error: Error | null;
  componentStack: string | null;
  attempt: number;
  copied: boolean;
}


export class ErrorBoundary extends Component<Props, State> {
  override state: State = { error: null, componentStack: null, attempt: 0, copied: false };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error instanceof Error ? error : new Error(String(error)), copied: false };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(`[studio] render error in ${this.props.where}:`, error);
    this.setState({ componentStack: info.componentStack ?? null });
  }

  private report(): string {
    const e = this.state.error ?? new Error('unknown');
    return errorReport({
      where: this.props.where,
      error: e,
      componentStack: this.state.componentStack,
      fragment: window.location.hash,
      now: new Date(),
      userAgent: navigator.userAgent,
    });
  }

  private reload = () => this.setState((s) => ({ error: null, componentStack: null, attempt: s.attempt + 1, copied: false }));

  private copy = () => {
    copyText(this.report()).then(
      () => this.setState({ copied: true }),
      () => this.setState({ copied: false }),
    );
  };

  override render(): ReactNode {
    const { error } = this.state;
    if (!error) return <Fragment key={this.state.attempt}>{this.props.children}</Fragment>;
    return (
      <section className={this.props.full ? 'error-panel error-panel-full' : 'error-panel'} role="alert" data-testid="error-panel">
        <h2>This panel stopped working</h2>
        <p>
          The {this.props.where} panel hit an unexpected error. Your session and the other panels are unaffected — the server was not
          asked to do anything.
        </p>
        <p className="error-title">{errorTitle(error)}</p>
        <div className="error-actions">
          <button type="button" onClick={this.reload}>Reload this panel</button>
          <button type="button" onClick={this.copy}>Copy diagnostics</button>
          {this.state.copied && <span className="muted" role="status">Copied</span>}
        </div>
        <details>
          <summary>Diagnostic details</summary>
          <pre>{this.report()}</pre>
        </details>
      </section>
    );
  }
}
