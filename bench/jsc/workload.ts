// The view's own heavy work, run inside JavaScriptCore outside any page, so
// engine settings (the JIT on or off) can be compared on what the studio's
// code does with big results and long drafts, not on a synthetic loop.
import { cellText, columnType, sortOrder } from '../../ui/src/components/gridRules';
import { formatSql, scanTokens } from '../../ui/src/sql/editor/editorRules';

type Cell = string | null;

function rows(count: number, cols: number): Cell[][] {
  const out: Cell[][] = new Array(count);
  for (let r = 0; r < count; r++) {
    const row: Cell[] = new Array(cols);
    row[0] = String(r + 1);
    for (let c = 1; c < cols; c++) {
      const k = (r * 31 + c * 17) % 97;
      row[c] = c % 4 === 1 ? String(k * 13) : c % 4 === 2 ? `text ${k} of row ${r}` : c % 4 === 3 ? (k % 3 ? 'active' : 'pending') : k % 11 ? `v${k}` : null;
    }
    out[r] = row;
  }
  return out;
}

function draft(chars: number): string {
  const parts: string[] = [];
  let n = 0;
  for (let i = 0; n < chars; i++) {
    const s = `SELECT id, name, 'it''s ${i}' AS label, count(*) FROM orders_${i % 17} WHERE total > ${i} AND status IN ('a', 'b') GROUP BY id, name ORDER BY 2 DESC; -- note ${i}\n`;
    parts.push(s);
    n += s.length;
  }
  return parts.join('');
}

function time(what: string, work: () => unknown, out: string[]): void {
  const start = Date.now();
  work();
  out.push(`${what}=${Date.now() - start}`);
}

export function run(): string {
  const out: string[] = [];
  let data: Cell[][] = [];
  time('build', () => (data = rows(100_000, 20)), out);
  time('types', () => { for (let c = 0; c < 20; c++) columnType(data, c); }, out);
  time('sortNumber', () => sortOrder(data, { column: 1, direction: 'asc' }), out);
  time('sortText', () => sortOrder(data, { column: 2, direction: 'desc' }), out);
  time('cells', () => {
    // What drawing windows of rows costs: every cell of 2,000 windows of 40 rows.
    let len = 0;
    for (let w = 0; w < 2000; w++) for (let r = 0; r < 40; r++) for (const v of data[(w * 37 + r) % data.length]) len += cellText(v).length;
    return len;
  }, out);
  const text = draft(100_000);
  time('tokens', () => { for (let i = 0; i < 20; i++) scanTokens(text); }, out);
  time('format', () => formatSql(text), out);
  return out.join(' ');
}
