import { describe, expect, it } from 'vitest';
import { evaluateActions, groupActions, menuLabel, type EvaluatedAction, type Situation } from '../components/availability';
import { collectionActionDefs, collectionMenu, documentActionDefs, type CollectionHandlers, type DocumentHandlers } from './documentActions';

const noop = () => undefined;
const collectionHandlers: CollectionHandlers = {
  browse: noop, query: noop, refresh: noop, count: noop, analyze: noop, createIndex: noop, exportIt: noop, importInto: noop, copyName: noop, drop: noop,
};
const documentHandlers: DocumentHandlers = { inspect: noop, edit: noop, copyId: noop, copyJson: noop, remove: noop };

const situation = (over: Partial<Situation> = {}): Situation => ({ isEnabled: () => true, permissions: ['document_read', 'document_write'], readOnly: false, ...over });

/** The menu as lines: "group: label" plus " — reason" when disabled. */
function lines<T>(actions: EvaluatedAction<T>[]): string[] {
  return groupActions(actions).flatMap((g) => g.actions.map((a) => `${g.group}: ${menuLabel(a)}${a.enabled ? '' : ` — ${a.reason}`}`));
}

describe('collection actions', () => {
  it('lists the actions by group, the confirming one with "…"', () => {
    expect(lines(collectionMenu(collectionActionDefs(collectionHandlers), 'people', situation()))).toEqual([
      'open: Browse documents',
      'query: Filter documents',
      'data: Count documents',
      'schema: Analyze shape',
      'schema: Create index',
      'io: Export as JSON Lines',
      'io: Import documents',
      'utility: Refresh',
      'utility: Copy name',
      'dangerous: Drop people…',
    ]);
  });

  it.each([
    [
      'a read-only connection blocks the writes; analysing still runs',
      situation({ readOnly: true }),
      ['Create index', 'Import documents', 'Drop people…'],
      'This connection is read-only.',
    ],
    [
      'reading only: the write permission is missing, analysing included',
      situation({ permissions: ['document_read'] }),
      ['Analyze shape', 'Create index', 'Import documents', 'Drop people…'],
      'Your role does not hold document_write.',
    ],
    [
      'the engine switched off blocks all but copying the name',
      situation({ isEnabled: (e) => e !== 'document' }),
      ['Browse documents', 'Filter documents', 'Count documents', 'Analyze shape', 'Create index', 'Export as JSON Lines', 'Import documents', 'Refresh', 'Drop people…'],
      'The document engine is switched off on this server.',
    ],
  ])('%s', (_name, s, blocked, reason) => {
    const actions = collectionMenu(collectionActionDefs(collectionHandlers), 'people', s);
    expect(actions.filter((a) => !a.enabled).map((a) => menuLabel(a))).toEqual(blocked);
    for (const a of actions.filter((x) => !x.enabled)) expect(a.reason).toBe(reason);
  });

  it('with no collection chosen every action waits for one, even where something else blocks it', () => {
    const actions = collectionMenu(collectionActionDefs(collectionHandlers), '', situation({ readOnly: true }));
    expect(actions).toHaveLength(10);
    for (const a of actions) {
      expect(a.enabled).toBe(false);
      expect(a.reason).toBe('Choose a collection first.');
    }
  });
});

describe('document actions', () => {
  const id = { text: '7', json: '7' };
  const labels = (production: boolean, target: { row: number; id: typeof id | null }, s = situation()) =>
    lines(evaluateActions(documentActionDefs(documentHandlers, production), target, s));

  it('offers all five for a document with an id, by group', () => {
    expect(labels(false, { row: 0, id })).toEqual([
      'open: Inspect',
      'data: Edit document',
      'utility: Copy id',
      'utility: Copy JSON',
      'dangerous: Delete document…',
    ]);
  });

  it('a document without an id can only be inspected and copied as JSON', () => {
    expect(labels(false, { row: 3, id: null })).toEqual(['open: Inspect', 'utility: Copy JSON']);
  });

  it('a read-only connection keeps the edit and the delete listed, disabled with why', () => {
    expect(labels(true, { row: 0, id }, situation({ readOnly: true }))).toEqual([
      'open: Inspect',
      'data: Edit document — This connection is read-only.',
      'utility: Copy id',
      'utility: Copy JSON',
      'dangerous: Delete document… — This connection is read-only.',
    ]);
  });

  it('on production the delete asks for the typed word', () => {
    const del = documentActionDefs(documentHandlers, true).find((a) => a.id === 'document.delete');
    expect(del?.confirm).toBe('typed');
  });
});
