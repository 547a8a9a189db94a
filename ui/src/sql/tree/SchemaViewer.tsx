// The Schema page: the server's catalogue for language models, as TOON or JSON.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorMessage } from '../../components/clipboard';
import { DataState } from '../../components/DataState';
import { PageHeader } from '../../components/pieces';
import { ResultView } from '../../components/ResultView';
import type { QueryResult } from '../../components/resultRules';
import { invoke } from '../../platform/channel';
import './tree.css';

type Format = 'toon' | 'json';

interface State {
  loading: boolean;
  error: string | null;
  result: QueryResult | null;
}

/** The refusal text of an answer, or null when it is not refused. */
export function refusalOf(answer: QueryResult): string | null {
  if (answer.ok === false || answer.status === 'error') return typeof answer.error === 'string' && answer.error ? answer.error : 'request failed';
  return null;
}

export function SchemaViewer() {
  const [format, setFormat] = useState<Format>('toon');
  const [state, setState] = useState<State>({ loading: true, error: null, result: null });
  const seq = useRef(0);

  const load = useCallback((f: Format) => {
    const mine = ++seq.current;
    setState((s) => ({ ...s, loading: true }));
    invoke('bridge.call', { op: 'llmSchema', args: { format: f } }).then(
      (answer) => {
        if (mine !== seq.current) return;
        const result = answer as QueryResult;
        const refused = refusalOf(result);
        setState(refused ? { loading: false, error: refused, result: null } : { loading: false, error: null, result });
      },
      (e: unknown) => mine === seq.current && setState({ loading: false, error: errorMessage(e) || 'request failed', result: null }),
    );
  }, []);

  useEffect(() => load(format), [format, load]);

  return (
    <div className="schema-page">
      <PageHeader
        title="Schema"
        description="The server catalog — SQL tables and document collections — exported as TOON or JSON."
        actions={
          <>
            <label className="schema-format">
              <span>Format</span>
              <select value={format} onChange={(e) => setFormat(e.currentTarget.value as Format)}>
                <option value="toon">TOON</option>
                <option value="json">JSON</option>
              </select>
            </label>
            <button type="button" onClick={() => load(format)} disabled={state.loading}>
              Refresh
            </button>
          </>
        }
      />
      <div className="schema-body">
        <DataState
          loading={state.loading && !state.result}
          error={state.error}
          onRetry={() => load(format)}
          empty={!state.loading && !state.result}
          emptyTitle="Schema not loaded"
          emptyHint="Press 'Refresh' to load the catalog in the selected format."
          label="the schema"
        >
          <ResultView result={state.result} />
        </DataState>
      </div>
    </div>
  );
}
