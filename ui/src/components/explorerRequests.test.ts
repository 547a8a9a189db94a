import { describe, expect, it } from 'vitest';
import { dropOpenRequestsExcept, postOpenRequest, takeOpenRequest, type OpenKind } from './explorerRequests';
import { peekRequest, takeRequest } from './screenRequests';

describe('explorer open requests', () => {
  // posted (kind, connection) · taken by (kind, connection) → name opened, request still waiting after
  it.each<[string, [OpenKind, string], [OpenKind, string], string | null, boolean]>([
    ['its own page takes it', ['vector', 'c1'], ['vector', 'c1'], 'n', false],
    ['a page of another kind leaves it', ['document', 'c1'], ['vector', 'c1'], null, true],
    ['a graph request is not the document page\'s', ['graph', 'c1'], ['document', 'c1'], null, true],
    ['a request from another connection is dropped', ['vector', 'c1'], ['vector', 'c2'], null, false],
    ['and dropped by a page of another kind too', ['graph', 'c1'], ['vector', 'c2'], null, false],
  ])('%s', (_, [kind, conn], [takerKind, takerConn], opened, waiting) => {
    takeRequest('browse');
    postOpenRequest(kind, 'n', conn);
    expect(takeOpenRequest(takerKind, takerConn)).toBe(opened);
    expect(peekRequest('browse') !== undefined).toBe(waiting);
  });

  it('is taken once, and its own page still gets it after another kind looked', () => {
    takeRequest('browse');
    postOpenRequest('graph', 'social', 'c1');
    expect(takeOpenRequest('vector', 'c1')).toBeNull();
    expect(takeOpenRequest('document', 'c1')).toBeNull();
    expect(takeOpenRequest('graph', 'c1')).toBe('social');
    expect(takeOpenRequest('graph', 'c1')).toBeNull();
  });

  it('leaving for another page drops what that page cannot take', () => {
    takeRequest('browse');
    postOpenRequest('document', 'users', 'c1');
    dropOpenRequestsExcept('document');
    expect(peekRequest('browse')?.content.name).toBe('users');
    dropOpenRequestsExcept('vector');
    expect(peekRequest('browse')).toBeUndefined();
    postOpenRequest('document', 'users', 'c1');
    dropOpenRequestsExcept(undefined);
    expect(takeOpenRequest('document', 'c1')).toBeNull();
  });
});
