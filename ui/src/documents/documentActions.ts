// The Documents page's two action menus: one for the current collection, one
// for a document. What each needs follows the shared availability rule; the
// page supplies what each action does.
import { evaluateActions, type ActionDef, type CapabilityNeed, type EvaluatedAction, type Situation } from '../components/availability';
import type { DocumentIdText } from '../platform/commands';

const read: CapabilityNeed = { engine: 'document', permission: 'document_read' };
const write: CapabilityNeed = { engine: 'document', permission: 'document_write', writes: true };
// Analysing reads, but the server asks for the write permission; a read-only connection may still do it.
const analyse: CapabilityNeed = { engine: 'document', permission: 'document_write' };

export const NO_COLLECTION = 'Choose a collection first.';

export interface CollectionTarget {
  collection: string;
}

export interface CollectionHandlers {
  browse(): void;
  query(): void;
  refresh(): void;
  count(): void;
  analyze(): void;
  createIndex(): void;
  exportIt(): void;
  importInto(): void;
  copyName(): void;
  drop(): void;
}

export function collectionActionDefs(h: CollectionHandlers): ActionDef<CollectionTarget>[] {
  return [
    { id: 'collection.browse', label: 'Browse documents', group: 'open', capability: read, run: h.browse },
    { id: 'collection.query', label: 'Filter documents', group: 'query', capability: read, run: h.query },
    { id: 'collection.refresh', label: 'Refresh', group: 'utility', capability: read, run: h.refresh },
    { id: 'collection.count', label: 'Count documents', group: 'data', capability: read, run: h.count },
    { id: 'collection.analyze', label: 'Analyze shape', group: 'schema', capability: analyse, run: h.analyze },
    { id: 'collection.createIndex', label: 'Create index', group: 'schema', capability: write, run: h.createIndex },
    { id: 'collection.export', label: 'Export as JSON Lines', group: 'io', capability: read, run: h.exportIt },
    { id: 'collection.import', label: 'Import documents', group: 'io', capability: write, run: h.importInto },
    { id: 'collection.copyName', label: 'Copy name', group: 'utility', run: h.copyName },
    {
      id: 'collection.drop', label: (t) => `Drop ${t.collection || 'collection'}`, group: 'dangerous', capability: write, confirm: 'typed', run: h.drop,
    },
  ];
}

/** The collection menu as shown: with no collection chosen every action waits for one, whatever else it needs. */
export function collectionMenu(defs: readonly ActionDef<CollectionTarget>[], collection: string, situation: Situation): EvaluatedAction<CollectionTarget>[] {
  const actions = evaluateActions(defs, { collection }, situation);
  if (collection) return actions;
  return actions.map((a) => ({ ...a, enabled: false, reason: NO_COLLECTION }));
}

export interface DocumentTarget {
  row: number;
  id: DocumentIdText | null;
}

export interface DocumentHandlers {
  inspect(t: DocumentTarget): void;
  edit(t: DocumentTarget): void;
  copyId(t: DocumentTarget): void;
  copyJson(t: DocumentTarget): void;
  remove(t: DocumentTarget): void;
}

export const DOCUMENT_MENU_LABEL = 'Actions for this document';

export function documentActionDefs(h: DocumentHandlers, production: boolean): ActionDef<DocumentTarget>[] {
  const hasId = (t: DocumentTarget) => t.id !== null;
  return [
    { id: 'document.inspect', label: 'Inspect', group: 'open', capability: read, run: h.inspect },
    { id: 'document.edit', label: 'Edit document', group: 'data', capability: write, applies: hasId, run: h.edit },
    { id: 'document.copyId', label: 'Copy id', group: 'utility', applies: hasId, run: h.copyId },
    { id: 'document.copyJson', label: 'Copy JSON', group: 'utility', run: h.copyJson },
    {
      id: 'document.delete', label: 'Delete document', group: 'dangerous', capability: write, applies: hasId,
      confirm: production ? 'typed' : 'confirm', run: h.remove,
    },
  ];
}
