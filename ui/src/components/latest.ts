// Numbers requests per key so that only the newest answer of each key is
// used: a late answer to an older request (a refresh, overlapping reloads)
// never overwrites a newer one.

export class LatestRequests {
  private readonly newest = new Map<string, number>();
  private next = 0;

  /** A ticket for a new request under `key`; every older ticket of the key is now stale. */
  begin(key: string): number {
    this.next += 1;
    this.newest.set(key, this.next);
    return this.next;
  }

  /** Whether the ticket is still the newest of its key (and no reset came since). */
  isLatest(key: string, ticket: number): boolean {
    return this.newest.get(key) === ticket;
  }

  /** Makes every ticket handed out so far stale. */
  reset(): void {
    this.newest.clear();
  }
}
