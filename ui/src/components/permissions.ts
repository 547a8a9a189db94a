// The session's permission list as every page reads it. The server enforces
// access on each request; these answers only decide what the view offers.

export function hasPermission(permissions: readonly string[] | null | undefined, name: string): boolean {
  if (!permissions || permissions.length === 0) return true;
  return permissions.includes('admin') || permissions.includes(name);
}

export function permissionLabel(permissions: readonly string[] | null | undefined): string {
  if (!permissions || permissions.length === 0) return 'not reported by this server (the server still enforces access)';
  if (permissions.includes('admin')) return 'admin — all permissions';
  return permissions.join(', ');
}
