// TEMPORARY: the core's result export lands from another branch and replaces
// this file at merge. Only the signatures are real; the grid codes against them.

export interface ResultExportRequest {
  result: unknown;
  resultRef?: string;
  format: 'csv' | 'json';
  /** Payload column indices in displayed order. */
  columns: number[];
  /** Payload row indices in output order (selected rows in sorted order, or
   *  all in sorted order); null = payload order. */
  rows: number[] | null;
}

export async function exportResult(_req: ResultExportRequest, _suggestedName: string): Promise<{ saved: boolean }> {
  throw new Error('not available yet');
}

export async function resultText(_req: ResultExportRequest): Promise<string> {
  throw new Error('not available yet');
}
