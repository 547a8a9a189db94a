import { describe, expect, it } from 'vitest';
import { BUILD_INFO } from './buildInfo';
import { errorReport } from './errorReport';

describe('errorReport', () => {
  it('writes the thirteen lines, with placeholders for what is missing', () => {
    // The version is the core's; the commit is the checkout's.
    expect(BUILD_INFO.version).toMatch(/^\d+\.\d+\.\d+/);
    expect(BUILD_INFO.commit).toMatch(/^([0-9a-f]{12}|unknown)$/);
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
      `build:     ${BUILD_INFO.version} (${BUILD_INFO.commit})`,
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
