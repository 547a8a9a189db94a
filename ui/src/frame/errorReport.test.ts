import { describe, expect, it } from 'vitest';
import { errorReport } from './errorReport';

describe('errorReport', () => {
  it('writes the thirteen lines, with placeholders for what is missing', () => {
    const text = errorReport({
      where: 'Graph',
      error: { name: 'TypeError', message: 'x is undefined', stack: '  at f (a.js:1)\n' },
      componentStack: null,
      fragment: '',
      now: new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)),
      userAgent: 'UA',
    });
    expect(text.split('\n')).toEqual([
      'Kestova Studio — error report',
      'where:     Graph',
      'build:     0.1.0-rc.3 (95dfeb9b074d)',
      'route:     #/',
      'time:      2026-01-02T03:04:05.006Z',
      'userAgent: UA',
      '',
      'TypeError: x is undefined',
      '',
      'at f (a.js:1)',
      '',
      'component stack:',
      '(none)',
    ]);
    expect(errorReport({ where: 'S', error: {}, componentStack: '\n  in Page', fragment: '#/sql', now: new Date(0), userAgent: '' }))
      .toContain('Error: \n\n(no stack)\n\ncomponent stack:\nin Page');
  });
});
