// Copy and download of a result: the core writes the CSV or JSON (streamed
// into the file for a download), so the page never builds it as one string.
import { invoke, isChannelError } from './channel';
import type { ExportSelection, JsonValue } from './commands';
import { chooseSaveTarget, deliverDownload } from './files';

export interface ResultExportRequest {
  result: unknown;
  resultRef?: string;
  format: 'csv' | 'json';
  columns: number[];
  rows: number[] | null;
}

/** Saves the export: the native save dialog then the core writes the file
 *  (desktop), or the core prepares a download the page fetches (browser).
 *  A cancelled dialog answers saved false. */
export async function exportResult(req: ResultExportRequest, suggestedName: string): Promise<{ saved: boolean }> {
  const target = await chooseSaveTarget(suggestedName);
  if (!target) return { saved: false };
  const answer = await withResultOnce(req, (selection) =>
    invoke('results.export', { ...selection, target, name: suggestedName }),
  );
  deliverDownload(answer);
  return { saved: true };
}

/** The export's text, for the clipboard. */
export async function resultText(req: ResultExportRequest): Promise<string> {
  return withResultOnce(req, (selection) => invoke('results.text', selection));
}

/** Names the kept answer when there is one; sends the result itself only when
 *  there is no reference or the core no longer keeps it. */
export async function withResultOnce<T>(
  req: ResultExportRequest,
  run: (selection: ExportSelection) => Promise<T>,
): Promise<T> {
  const base = { format: req.format, columns: req.columns, rows: req.rows };
  if (req.resultRef) {
    try {
      return await run({ ...base, resultRef: req.resultRef });
    } catch (e) {
      if (!(isChannelError(e) && e.code === 'result.expired')) throw e;
    }
  }
  return run({ ...base, result: req.result as JsonValue });
}
