// Column widths of a long result, worked out before its first rows are drawn.
// A long result draws with fixed widths (with the automatic table layout every
// scrolled-in row would lay the whole table out again and shift the columns
// under the pointer). The widths come from the texts themselves, measured on a
// canvas in the grid's own fonts: no table is laid out to find them, so the
// first rows go to the screen in one layout.
import { cellText, isInspectable, isMonospaceCell, statusPill, type Cell, type Row } from './gridRules';

/** The fonts a grid sets its texts in. */
export type GridFont = 'cell' | 'mono' | 'head' | 'pill';

/** What a grid's cells put around their texts, in px (paddings and borders). */
export interface GridEdges {
  cell: number;
  /** The header cell, its sort mark included: a sort must not cut the name. */
  head: number;
  pill: number;
  inspect: number;
}

export interface TextMeasure {
  width(text: string, font: GridFont): number;
  edges: GridEdges;
}

/** A cell's text never widens its column beyond this (the `.cell-text` cap). */
export const CELL_TEXT_MAX = 420;
/** Rows looked at per column, spread evenly over the sample. */
export const FIT_SAMPLE_ROWS = 400;
/** The longest texts (by characters) of a column that are measured. */
const LONGEST = 3;
/** An inspectable cell shows this many characters and an ellipsis. */
const INSPECT_SHOWN = 80;

/** The `LONGEST` longest texts of one column over an even sample of rows. */
function longestTexts(rows: readonly Row[], column: number): { text: string; value: Cell }[] {
  const step = Math.max(1, Math.floor(rows.length / FIT_SAMPLE_ROWS));
  const longest: { text: string; value: Cell }[] = [];
  for (let p = 0; p < rows.length; p += step) {
    const value = rows[p]?.[column];
    const text = cellText(value);
    if (longest.length < LONGEST) {
      longest.push({ text, value });
      continue;
    }
    let k = 0;
    for (let j = 1; j < LONGEST; j++) if (longest[j]!.text.length < longest[k]!.text.length) k = j;
    if (text.length > longest[k]!.text.length) longest[k] = { text, value };
  }
  return longest;
}

/** How wide one cell's content draws: as the grid draws it (text, status pill or inspect button). */
function cellWidth(name: string, text: string, value: Cell, m: TextMeasure): number {
  const font: GridFont = isMonospaceCell(name, value) ? 'mono' : 'cell';
  if (isInspectable(text)) {
    const shown = text.length > INSPECT_SHOWN ? `${text.slice(0, INSPECT_SHOWN)}…` : text;
    return Math.min(m.width(shown, font) + m.edges.inspect, CELL_TEXT_MAX);
  }
  if (statusPill(text)) return m.width(text, 'pill') + m.edges.pill;
  return Math.min(m.width(text, font), CELL_TEXT_MAX);
}

/**
 * Widths in px of the given columns: the wider of the header (its name, with
 * room for the sort mark) and the longest texts of an even sample of rows (the
 * first rows and those spread over the rest), each capped as a cell caps it.
 */
export function fitColumnWidths(names: readonly string[], columns: readonly number[], rows: readonly Row[], m: TextMeasure): Map<number, number> {
  const out = new Map<number, number>();
  for (const c of columns) {
    const name = names[c] ?? '';
    let widest = 0;
    for (const { text, value } of longestTexts(rows, c)) widest = Math.max(widest, cellWidth(name, text, value, m));
    const head = m.width(name, 'head') + m.edges.head;
    out.set(c, Math.ceil(Math.max(head, widest + m.edges.cell)) + 1);
  }
  return out;
}

let measure: TextMeasure | null | undefined;

const sides = (s: CSSStyleDeclaration, what: 'padding' | 'border', suffix = ''): number =>
  (parseFloat(s.getPropertyValue(`${what}-left${suffix}`)) || 0) + (parseFloat(s.getPropertyValue(`${what}-right${suffix}`)) || 0);

/**
 * The grid's fonts and cell edges, read once from a hidden sample of its own
 * markup (so the style sheet stays the one place they are set), with a canvas
 * to measure texts. Null where there is no document or canvas.
 */
export function gridTextMeasure(): TextMeasure | null {
  if (measure !== undefined) return measure;
  measure = null;
  if (typeof document === 'undefined') return null;
  const ctx = document.createElement('canvas').getContext('2d');
  if (!ctx) return null;
  const probe = document.createElement('div');
  probe.setAttribute('aria-hidden', 'true');
  probe.style.cssText = 'position:absolute;left:-10000px;top:0;visibility:hidden;contain:strict;width:0;height:0;overflow:hidden';
  probe.innerHTML =
    '<table class="grid"><thead><tr><th><button class="sort-button"><span class="sort-name">M</span><span class="sort-mark">▲</span></button></th></tr></thead>' +
    '<tbody><tr><td>M</td><td class="mono">0</td><td><span class="pill pill-ok">ok</span></td><td><button class="cell-inspect">x</button></td></tr></tbody></table>';
  document.body.append(probe);
  try {
    const style = (selector: string) => getComputedStyle(probe.querySelector(selector)!);
    const th = style('th');
    const td = style('td');
    const mark = style('.sort-mark');
    const fonts: Record<GridFont, string> = { cell: td.font, mono: style('td.mono').font, head: style('.sort-name').font, pill: style('.pill').font };
    const textWidth = (text: string, font: GridFont) => {
      ctx.font = fonts[font];
      return ctx.measureText(text).width;
    };
    ctx.font = mark.font;
    const markRoom = ctx.measureText('▲').width + (parseFloat(style('.sort-button').columnGap) || 0);
    const pill = style('.pill');
    const inspect = style('.cell-inspect');
    measure = {
      width: textWidth,
      edges: {
        cell: sides(td, 'padding') + (parseFloat(td.borderRightWidth) || 0),
        head: sides(th, 'padding') + (parseFloat(th.borderRightWidth) || 0) + markRoom,
        pill: sides(pill, 'padding') + sides(pill, 'border', '-width'),
        inspect: sides(inspect, 'padding') + sides(inspect, 'border', '-width'),
      },
    };
  } finally {
    probe.remove();
  }
  return measure;
}
