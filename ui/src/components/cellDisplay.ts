// How a result cell is set: a few status words as coloured pills, ids and
// numbers in monospace so digits line up.

export function statusPill(value: unknown): 'ok' | 'danger' | 'warn' | null {
  if (typeof value !== 'string') return null;
  switch (value.trim().toLowerCase()) {
    case 'active':
      return 'ok';
    case 'inactive':
      return 'danger';
    case 'pending':
      return 'warn';
    default:
      return null;
  }
}

export function isMonospaceCell(column: string, value: unknown): boolean {
  if (/(?:^|_)ids?$/i.test(column)) return true;
  if (typeof value === 'number') return true;
  return typeof value === 'string' && /^-?[0-9]+(?:[.][0-9]+)?$/.test(value.trim());
}
