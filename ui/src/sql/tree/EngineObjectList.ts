// The names of a model's document collections, vector collections or graphs,
// every page of them (the core follows the server's cursors). A reload keeps
// the names on screen until the new list arrives.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorMessage } from '../../components/clipboard';
import { hasPermission } from '../../components/permissions';
import { useSession } from '../../components/studio';
import { invoke } from '../../platform/channel';

export type ObjectModel = 'document' | 'vector' | 'graph';

export type EngineObjectState =
  | { state: 'unsupported' }
  | { state: 'forbidden' }
  | { state: 'idle' }
  | { state: 'loading' }
  | { state: 'ready'; names: string[]; refreshing: boolean }
  | { state: 'error'; message: string };

const READ_PERMISSION: Record<ObjectModel, string> = { document: 'document_read', vector: 'vector_read', graph: 'graph_read' };

/** The list's state before anything is loaded, from the engine switch and the permission list. */
export function objectListGate(model: ObjectModel, enabled: boolean, permissions: readonly string[] | null | undefined): EngineObjectState {
  if (!enabled) return { state: 'unsupported' };
  if (!hasPermission(permissions, READ_PERMISSION[model])) return { state: 'forbidden' };
  return { state: 'idle' };
}

export function useEngineObjectList(model: ObjectModel, autoload = true): { list: EngineObjectState; reload: () => void } {
  const session = useSession();
  const gate = objectListGate(model, session.isEnabled(model), session.connection.permissions);
  const [list, setList] = useState<EngineObjectState>(gate);
  const seq = useRef(0);
  const gateState = gate.state;

  const reload = useCallback(() => {
    if (gateState !== 'idle') return;
    const mine = ++seq.current;
    setList((s) => (s.state === 'ready' ? { ...s, refreshing: true } : { state: 'loading' }));
    invoke('tree.objectNames', { model }).then(
      (a) => mine === seq.current && setList({ state: 'ready', names: a.names, refreshing: false }),
      (e: unknown) => mine === seq.current && setList({ state: 'error', message: errorMessage(e) || 'request failed' }),
    );
  }, [model, gateState]);

  useEffect(() => {
    seq.current += 1;
    setList(gateState === 'idle' ? { state: 'idle' } : { state: gateState } as EngineObjectState);
    if (gateState === 'idle' && autoload) reload();
  }, [gateState, model, autoload, reload, session.connection.id]);

  return { list, reload };
}
