// Any bridge reply, shown by kind: the truncation notice, the payload, the
// diagnostics line with the query plan, and the warnings.
import { useMemo, type ReactNode } from 'react';
import { keptRowFetcher } from '../platform/resultRows';
import { CopyBar } from './CopyBar';
import { formatNumber } from './formats';
import { JsonViewer } from './JsonViewer';
import { ResultGrid } from './ResultGrid';
import { diagnosticsParts, gridData, jsonText, queryPlan, rowCountOf, truncationNotice, warningsOf, type GridData, type QueryPlan, type QueryResult, type RowsPayload } from './resultRules';
import { RowSource } from './rowSource';
import './result.css';

export interface ResultViewProps {
  result: QueryResult | null | undefined;
  /** Draws the rows payload in place of the read-only grid (the console's editable grid). */
  renderRows?: (rows: RowsPayload, result: QueryResult, view: RowsView) => ReactNode;
  /** The core's handle on this reply, passed on to copies and downloads. */
  resultRef?: string;
}

export function ResultView({ result, renderRows, resultRef }: ResultViewProps) {
  const rowsPayload = result?.kind === 'rows' ? result.rows : undefined;
  const grid = useMemo(() => rowsView(rowsPayload, resultRef), [rowsPayload, resultRef]);
  if (!result || typeof result !== 'object') return null;
  const notice = truncationNotice(result);
  const diagnostics = result.diagnostics && typeof result.diagnostics === 'object' ? result.diagnostics : null;
  const plan = queryPlan(diagnostics);
  const warnings = warningsOf(diagnostics);
  return (
    <div className="result-view">
      {notice ? (
        <p className="result-notice" role="note" aria-label="Result truncation notice">
          ⚠ {notice}
        </p>
      ) : null}
      <Payload result={result} grid={grid} renderRows={renderRows} resultRef={resultRef} />
      {diagnostics ? (
        <div className="result-diagnostics">
          <p className="diagnostics-line">
            {diagnosticsParts(diagnostics).map((part, i) => (
              <span key={i}>{part}</span>
            ))}
          </p>
          {plan ? <QueryPlanView plan={plan} /> : null}
        </div>
      ) : null}
      {warnings.map((w, i) => (
        <p key={i} className="result-warning" role="note">
          ⚠ {w}
        </p>
      ))}
    </div>
  );
}

/** The columns of a rows payload and where its rows come from. */
export interface RowsView {
  columns: string[];
  source: RowSource;
}

const isRowList = (v: unknown): v is unknown[][] => Array.isArray(v) && v.every(Array.isArray);

/** A payload that holds only its first rows reads the rest from the reply the core kept. */
export function rowsView(payload: RowsPayload | null | undefined, resultRef: string | undefined): RowsView | null {
  const grid: GridData | null = gridData(payload);
  if (!grid) return null;
  const count = rowCountOf(payload);
  const fetcher = resultRef !== undefined && count > grid.rows.length ? keptRowFetcher(resultRef) : null;
  const sample = fetcher && isRowList(payload?.sampleRows) ? payload.sampleRows : [];
  return { columns: grid.columns, source: new RowSource(grid.rows, count, fetcher, sample) };
}

function Payload({ result, grid, renderRows, resultRef }: { result: QueryResult; grid: RowsView | null; renderRows?: ResultViewProps['renderRows']; resultRef?: string }) {
  switch (result.kind) {
    case 'rows':
      if (!result.rows || typeof result.rows !== 'object') return null;
      if (renderRows && grid) return <>{renderRows(result.rows, result, grid)}</>;
      return grid ? <ResultGrid columns={grid.columns} source={grid.source} result={result} resultRef={resultRef} /> : null;
    case 'documents': {
      const list = Array.isArray(result.documents) ? result.documents : [];
      return <TextPayload text={jsonText(list)} fileName="documents.json" mediaType="application/json" />;
    }
    case 'toon': {
      const text = typeof result.toon === 'string' ? result.toon : '';
      return <TextPayload text={text} fileName="result.toon" mediaType="text/plain" />;
    }
    case 'json':
      return <TextPayload text={jsonText(result.json)} fileName="result.json" mediaType="application/json" />;
    case 'cacheValue': {
      const v = result.cacheValue;
      if (v === null || v === undefined) return <p className="mono">(nil)</p>;
      const text = typeof v === 'string' ? v : jsonText(v);
      return (
        <div className="result-text">
          <CopyBar text={text} fileName="value.txt" mediaType="text/plain" />
          <pre className="mono result-pre">{text}</pre>
        </div>
      );
    }
    case 'message':
      return <p className="result-message">{typeof result.message === 'string' ? result.message : jsonText(result.message)}</p>;
    case 'empty':
      return <p className="muted">(empty)</p>;
    default:
      return <JsonViewer value={result} />;
  }
}

/** A text shown in full with its copy bar (JSON, documents, TOON). */
function TextPayload({ text, fileName, mediaType }: { text: string; fileName: string; mediaType: string }) {
  return (
    <div className="result-text">
      <CopyBar text={text} fileName={fileName} mediaType={mediaType} />
      <pre className="json-view result-pre">{text}</pre>
    </div>
  );
}

function QueryPlanView({ plan }: { plan: QueryPlan }) {
  return (
    <div className="query-plan" aria-label="Query plan">
      <p className="plan-head">
        <span className={plan.fullScan ? 'badge badge-error' : 'badge'}>{plan.operator}</span>
        {plan.indexName ? <span>via {plan.indexName}</span> : null}
        {plan.scanSource ? <span>source: {plan.scanSource}</span> : null}
        {plan.estimatedRows !== null ? (
          <span>
            <span className="muted">Est. rows</span> {formatNumber(plan.estimatedRows)}
          </span>
        ) : null}
        {plan.estimatedCost !== null ? (
          <span>
            <span className="muted">Est. cost</span> {String(plan.estimatedCost)}
          </span>
        ) : null}
      </p>
      {plan.fullScan ? (
        <p className="plan-warning">
          {plan.scanReason ? `Full table scan — no index was used: ${plan.scanReason}` : 'Full table scan — no index was used.'}
        </p>
      ) : null}
      {plan.planText ? (
        <details>
          <summary>Raw plan</summary>
          <pre className="result-pre">{plan.planText}</pre>
        </details>
      ) : null}
      <p className="muted plan-note">Row and cost figures are the server&apos;s estimates.</p>
    </div>
  );
}
