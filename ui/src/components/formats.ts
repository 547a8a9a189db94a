// Display formats every page shares: counts and elapsed times.

/** "s" unless the count is exactly one. */
export function plural(n: number): string {
  return n === 1 ? '' : 's';
}

/**
 * A count with a comma before every group of three digits; the fraction is
 * dropped and a missing value reads "—". BigInt keeps values beyond 2^53
 * exact and never falls into exponent notation.
 */
export function formatNumber(value: number | null | undefined): string {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '—';
  const whole = Math.trunc(Math.abs(value));
  const digits = BigInt(whole).toString();
  let out = '';
  for (let i = 0; i < digits.length; i++) {
    if (i > 0 && (digits.length - i) % 3 === 0) out += ',';
    out += digits[i];
  }
  // A negative fraction such as -0.4 truncates to 0, which reads as 0, not -0.
  return value < 0 && whole > 0 ? `-${out}` : out;
}

/**
 * Elapsed time: seconds with one decimal below a minute ("12.3s"), minutes
 * and two-digit seconds from a minute on ("1:05"). The value is rounded to
 * the tenth it is shown with before the format is chosen, so 59,950 ms reads
 * "1:00" and never "60.0s".
 */
export function formatElapsed(ms: number | null | undefined): string {
  const safe = typeof ms === 'number' && Number.isFinite(ms) && ms > 0 ? ms : 0;
  const tenths = Math.round(safe / 100);
  if (tenths < 600) return `${(tenths / 10).toFixed(1)}s`;
  const seconds = Math.floor(tenths / 10);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}
