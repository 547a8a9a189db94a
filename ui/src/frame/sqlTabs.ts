// Opening prepared SQL texts in new tabs (never run from here: the console's
// write guard sees them when the user runs them).
import { invoke } from '../platform/channel';
import type { TableSchema } from '../platform/commands';

async function quoted(name: string): Promise<string> {
  return invoke('sql.quoteIdentifier', { name });
}

export type TableAction = 'browse' | 'script' | 'insert' | 'createIndex' | 'export' | 'drop';

/** Title and text of the tab a table action opens, or null when none can be written. */
export async function tableActionText(action: TableAction, table: TableSchema): Promise<{ title: string; text: string } | null> {
  switch (action) {
    case 'browse':
    case 'export': {
      const text = await invoke('sql.browseTable', { table: table.table });
      return text === null ? null : { title: table.table, text };
    }
    case 'script': {
      // Refused type texts reject with a message naming the column and type.
      const text = await invoke('sql.createTable', { schema: table });
      return { title: `${table.table} DDL`, text };
    }
    case 'insert': {
      const t = await quoted(table.table);
      const cols = await Promise.all(table.columns.map((c) => quoted(c.name)));
      return {
        title: `Insert into ${table.table}`,
        text: `INSERT INTO ${t} (${cols.join(', ')})\nVALUES (${table.columns.map(() => '?').join(', ')});`,
      };
    }
    case 'createIndex': {
      const first = table.columns[0]?.name ?? 'column';
      const t = await quoted(table.table);
      const c = await quoted(first);
      const idx = await quoted(`idx_${table.table}_${first}`);
      return { title: `Index ${table.table}`, text: `CREATE INDEX ${idx} ON ${t} (${c});` };
    }
    case 'drop':
      return { title: `Drop ${table.table}`, text: `DROP TABLE ${await quoted(table.table)}` };
  }
}
