/// <reference types="node" />
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// One version for the whole program: the core's.
function studioVersion(): string {
  const header = readFileSync(new URL('../core/base/app_info.hpp', import.meta.url), 'utf8');
  const m = /kVersion = "([^"]+)"/.exec(header);
  if (!m) throw new Error('core/base/app_info.hpp names no kVersion');
  return m[1]!;
}

function studioCommit(): string {
  try {
    return execFileSync('git', ['rev-parse', '--short=12', 'HEAD'], { encoding: 'utf8' }).trim();
  } catch {
    return 'unknown';
  }
}

// The view is written against React's API, but runs on preact/compat, which
// implements the same API in a fraction of the code: the web process holds
// several MB less at start-up (bench/startup.sh), and the heavy views
// measured no slower (bench/editor_typing.mjs, bench/grid_scroll.sh). Only
// these exact specifiers are mapped; the sources keep importing 'react'.
const reactOnPreact = [
  { find: /^react$/, replacement: 'preact/compat' },
  { find: /^react-dom$/, replacement: 'preact/compat' },
  { find: /^react-dom\/client$/, replacement: 'preact/compat/client' },
  { find: /^react-dom\/server$/, replacement: 'preact/compat/server' },
  { find: /^react\/jsx-runtime$/, replacement: 'preact/compat/jsx-runtime' },
  { find: /^react\/jsx-dev-runtime$/, replacement: 'preact/compat/jsx-dev-runtime' },
];

// The documents are compiled into the host, so the build must be self-contained:
// no inline module scripts (the CSP allows only the hashed theme script) and
// no source maps shipped.
export default defineConfig({
  plugins: [react()],
  resolve: { alias: reactOnPreact },
  // A build-time switch for end-to-end tests (scripts/test.sh sets
  // STUDIO_TEST_HOOKS=1): the page fault probe and the channel handle tests
  // call. With it off, neither is in the bundle at all.
  define: {
    __STUDIO_TEST_HOOKS__: JSON.stringify(process.env.STUDIO_TEST_HOOKS === '1'),
    __STUDIO_VERSION__: JSON.stringify(studioVersion()),
    __STUDIO_COMMIT__: JSON.stringify(studioCommit()),
  },
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    target: 'es2022',
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    // The channel's exact-number parse needs the reviver's source text, on by
    // default from Node 22 and behind a flag in Node 20.
    execArgv: Number(process.versions.node.split('.')[0]) < 22 ? ['--harmony-json-parse-with-source'] : [],
  },
});
