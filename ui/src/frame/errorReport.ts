import { buildLabel } from './buildInfo';

export interface ReportInput {
  where: string;
  error: { name?: unknown; message?: unknown; stack?: unknown };
  componentStack: string | null | undefined;
  fragment: string;
  now: Date;
  userAgent: string;
}

export function errorTitle(error: { name?: unknown; message?: unknown }): string {
  const name = typeof error.name === 'string' && error.name ? error.name : 'Error';
  const message = typeof error.message === 'string' ? error.message : String(error.message ?? '');
  return `${name}: ${message}`;
}

export function errorReport(r: ReportInput): string {
  const stack = typeof r.error.stack === 'string' ? r.error.stack.trim() : '';
  const components = (r.componentStack ?? '').trim();
  return [
    'Kestova Studio — error report',
    `where:     ${r.where}`,
    `build:     ${buildLabel()}`,
    `route:     ${r.fragment || '#/'}`,
    `time:      ${r.now.toISOString()}`,
    `userAgent: ${r.userAgent}`,
    '',
    errorTitle(r.error),
    '',
    stack || '(no stack)',
    '',
    'component stack:',
    components || '(none)',
  ].join('\n');
}
