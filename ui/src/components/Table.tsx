// A plain table for short lists a page lays out itself.
import type { ReactNode } from 'react';

export interface TableColumn<R> {
  key: string;
  header?: ReactNode;
  align?: 'end' | 'start';
  width?: number | string;
  cell: (row: R, index: number) => ReactNode;
}

export function Table<R>({ columns, rows, rowKey, caption, emptyMessage }: {
  columns: readonly TableColumn<R>[];
  rows: readonly R[];
  rowKey: (row: R, index: number) => string | number;
  caption?: string;
  emptyMessage?: ReactNode;
}) {
  const align = (c: TableColumn<R>) => (c.align === 'end' ? 'end' : undefined);
  return (
    <table className="plain-table">
      {caption ? <caption className="visually-hidden">{caption}</caption> : null}
      <thead>
        <tr>
          {columns.map((c) => (
            <th key={c.key} scope="col" style={{ textAlign: align(c), width: c.width }}>
              {c.header ?? c.key}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.length === 0 && emptyMessage ? (
          <tr>
            <td colSpan={columns.length} className="muted">{emptyMessage}</td>
          </tr>
        ) : (
          rows.map((r, i) => (
            <tr key={rowKey(r, i)}>
              {columns.map((c) => (
                <td key={c.key} style={{ textAlign: align(c) }}>{c.cell(r, i)}</td>
              ))}
            </tr>
          ))
        )}
      </tbody>
    </table>
  );
}
