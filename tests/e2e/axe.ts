// Accessibility check for end-to-end tests: axe-core over the page as it
// stands, failing on any violation with a readable list of what and where.
import AxeBuilder from '@axe-core/playwright';
import { expect, type Page } from '@playwright/test';

export interface AxeOptions {
  /** CSS selectors left out of the check (a piece another part owns, named in the test). */
  exclude?: string[];
  /** Names the state in the failure message ("login, dark"). */
  state?: string;
}

export async function expectNoAxeViolations(page: Page, opts: AxeOptions = {}): Promise<void> {
  let builder = new AxeBuilder({ page }).withTags(['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice']);
  for (const selector of opts.exclude ?? []) builder = builder.exclude(selector);
  const { violations } = await builder.analyze();
  const report = violations
    .map((v) => `${v.id} (${v.impact}): ${v.help}\n` + v.nodes.slice(0, 5).map((n) => `    ${n.target.join(' ')} — ${n.failureSummary?.split('\n').slice(1).join(' ')}`).join('\n'))
    .join('\n');
  expect(report, `axe violations in ${opts.state ?? 'the page'}`).toBe('');
}

/** Sets the theme the way the toggle stores it, before the page loads. */
export async function useTheme(page: Page, theme: 'light' | 'dark'): Promise<void> {
  await page.emulateMedia({ colorScheme: theme });
}
