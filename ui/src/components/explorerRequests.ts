// What passes between the object explorer and the model pages: the explorer's
// "open this object" request, and the data changes the pages report back so
// the explorer reloads what they touched. One rule for every page, here.
import { useEffect, useRef } from 'react';
import { peekRequest, postRequest, takeRequest, useRequestsVersion, type BrowseRequest } from './screenRequests';

export type OpenKind = BrowseRequest['model'];

/** The explorer asks the page of `kind` on `connection` to open `name`. */
export function postOpenRequest(kind: OpenKind, name: string, connection: string): void {
  postRequest('browse', { model: kind, name, connection });
}

/**
 * The page of `kind` on `connection` takes the waiting open request if it is
 * addressed to it: the name to open, once. A request for another kind stays for
 * its own page; one posted on another connection is stale and is dropped.
 */
export function takeOpenRequest(kind: OpenKind, connection: string): string | null {
  const posted = peekRequest('browse');
  if (!posted) return null;
  if (posted.content.connection !== connection) {
    takeRequest('browse');
    return null;
  }
  if (posted.content.model !== kind) return null;
  takeRequest('browse');
  return posted.content.name;
}

/**
 * Leaving for a page drops the open requests nobody took that are not for
 * that page's kind, so a page mounted later never opens an object the user
 * asked for before going elsewhere. `kind` undefined: a page without objects.
 */
export function dropOpenRequestsExcept(kind: string | undefined): void {
  const posted = peekRequest('browse');
  if (posted && posted.content.model !== kind) takeRequest('browse');
}

/** A model page's part: calls `open` with each open request addressed to it. */
export function useOpenRequest(kind: OpenKind, connection: string, open: (name: string) => void): void {
  const version = useRequestsVersion();
  const openRef = useRef(open);
  openRef.current = open;
  useEffect(() => {
    const name = takeOpenRequest(kind, connection);
    if (name !== null) openRef.current(name);
  }, [version, kind, connection]);
}
