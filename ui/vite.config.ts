import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The documents are compiled into the host, so the build must be self-contained:
// no inline module scripts (the CSP allows only the hashed theme script) and
// no source maps shipped.
export default defineConfig({
  plugins: [react()],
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
  },
});
