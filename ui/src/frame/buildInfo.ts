// Fixed when the workbench is built; shown in error reports and the login footer.
export const BUILD_INFO = {
  version: '0.1.0-rc.3',
  commit: '95dfeb9b074d',
} as const;

export function buildLabel(): string {
  return `${BUILD_INFO.version} (${BUILD_INFO.commit})`;
}

/** Makes the build information reachable for diagnostics from the developer tools. */
export function publishBuildInfo(): void {
  (globalThis as { __KESTOVA_STUDIO_BUILD__?: typeof BUILD_INFO }).__KESTOVA_STUDIO_BUILD__ = BUILD_INFO;
}
