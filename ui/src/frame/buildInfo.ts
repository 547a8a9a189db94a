// Fixed when the workbench is built (vite.config.ts reads the version from the
// core's app_info.hpp and the commit from git); shown in error reports and the
// login footer.
export const BUILD_INFO = {
  version: __STUDIO_VERSION__,
  commit: __STUDIO_COMMIT__,
} as const;

export function buildLabel(): string {
  return `${BUILD_INFO.version} (${BUILD_INFO.commit})`;
}

/** Makes the build information reachable for diagnostics from the developer tools. */
export function publishBuildInfo(): void {
  (globalThis as { __KESTOVA_STUDIO_BUILD__?: typeof BUILD_INFO }).__KESTOVA_STUDIO_BUILD__ = BUILD_INFO;
}
