// Constants replaced at build time (vite.config.ts `define`).
declare const __STUDIO_TEST_HOOKS__: boolean;
declare const __STUDIO_VERSION__: string;
declare const __STUDIO_COMMIT__: string;
