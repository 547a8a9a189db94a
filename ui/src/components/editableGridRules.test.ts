import { describe, expect, it } from 'vitest';
import type { CellLiteralAnswer, EditGate } from '../platform/commands';
import { cellTooltip, editorStart, insertPlaceholder, keyLiteral, planInsert, typeLine } from './editableGridRules';
import { isMonospaceCell, statusPill } from './gridRules';

// Stands in for the core's literal rule with the same answers for INT and TEXT.
async function literal(raw: string, type: string | null, asNull: boolean): Promise<CellLiteralAnswer> {
  if (asNull) return { ok: true, literal: 'NULL', display: 'NULL' };
  if ((type ?? '').trim().toUpperCase() === 'INT') {
    const t = raw.trim();
    if (!/^[+-]?\d+$/.test(t)) return { ok: false, error: `'${raw}' is not a valid INT` };
    const v = t.replace(/^\+/, '');
    return { ok: true, literal: v, display: v };
  }
  return { ok: true, literal: `'${raw.replace(/'/g, "''")}'`, display: raw };
}

const gate: EditGate = {
  table: 'users',
  pkColumn: 'id',
  pkIndex: 0,
  columns: [
    { name: 'id', type: 'INT', nullable: false },
    { name: 'name', type: 'TEXT', nullable: false },
    { name: 'note', type: '', nullable: true },
    null,
  ],
};
const columns = ['id', 'name', 'note', 'computed'];

describe('editable grid rules', () => {
  it('labels columns and cells by their part in the table', () => {
    expect([0, 1, 3].map((i) => cellTooltip(gate, i))).toEqual([
      'Primary key — not editable (it addresses the row for UPDATEs)',
      'Double-click to edit',
      'Not editable — this column is not part of the table schema',
    ]);
    expect([gate.columns[0], gate.columns[2], null].map(typeLine)).toEqual(['INT', '—', '—']);
    expect(insertPlaceholder(gate.columns[1]!)).toBe('TEXT (required)');
    expect(insertPlaceholder(gate.columns[2]!)).toBe('TEXT, empty = NULL');
    expect(editorStart('NULL', gate.columns[2]!)).toBe('');
    expect(editorStart('NULL', gate.columns[1]!)).toBe('NULL');
    expect(editorStart(null, gate.columns[2]!)).toBe('');
  });

  it('plans an insert or says what is missing', async () => {
    const cases: [string[], unknown][] = [
      [['', 'a', '', 'x'], { ok: false, error: "primary key 'id' needs a value — the schema does not mark it auto-generated or nullable" }],
      [['1', '', '', ''], { ok: false, error: "column 'name' is not nullable — provide a value" }],
      [['1a', 'a', '', ''], { ok: false, error: "column 'id': '1a' is not a valid INT" }],
      [['+7', "O'Brien", '', 'ignored'], { ok: true, names: ['id', 'name', 'note'], literals: ['7', "'O''Brien'", 'NULL'], displays: ['7', "O'Brien", 'NULL', ''] }],
    ];
    for (const [fields, want] of cases) expect(await planInsert(gate, columns, fields, literal)).toEqual(want);
    const none: EditGate = { ...gate, columns: [null, null, null, null] };
    expect(await planInsert(none, columns, ['1', 'a', '', ''], literal)).toEqual({ ok: false, error: 'no insertable columns in this result' });
  });

  it('addresses a row by its key', async () => {
    expect(await keyLiteral(gate, ['12', 'a'], literal)).toEqual({ ok: true, literal: '12' });
    expect(await keyLiteral(gate, ['x', 'a'], literal)).toEqual({ ok: false, error: "cannot address the row by primary key: 'x' is not a valid INT" });
    expect(await keyLiteral(gate, [null, 'a'], literal)).toMatchObject({ ok: false });
    expect(await keyLiteral(gate, undefined, literal)).toEqual({ ok: false, error: 'row not found' });
  });

  it('sets status words as pills and ids and numbers in monospace', () => {
    expect([' Active ', 'INACTIVE', 'pending', 'done', null, 3].map(statusPill)).toEqual(['ok', 'danger', 'warn', null, null, null]);
    const mono: [string, unknown, boolean][] = [
      ['id', 'x', true], ['user_id', 'x', true], ['IDS', 'x', true], ['idea', 'x', false], ['paid', 'x', false],
      ['n', 42, true], ['n', ' -1.50 ', true], ['n', '1.', false], ['n', '1e5', false], ['n', null, false],
    ];
    for (const [col, value, want] of mono) expect([col, value, isMonospaceCell(col, value)]).toEqual([col, value, want]);
  });
});
