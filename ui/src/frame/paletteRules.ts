// The palette's matcher: runs on every keystroke, so it stays a single pass.

export interface Match {
  score: number;
  ranges: [number, number][];
}

const BOUNDARY = new Set([' ', '-', '_', '/', '.', ':', ',']);

function isUpper(ch: string): boolean {
  return ch !== ch.toLowerCase() && ch === ch.toUpperCase();
}

function isLower(ch: string): boolean {
  return ch !== ch.toUpperCase() && ch === ch.toLowerCase();
}

export function fuzzyMatch(query: string, text: string): Match | null {
  const q = query.trim().toLowerCase();
  if (q === '') return { score: 0, ranges: [] };
  const positions: number[] = [];
  let qi = 0;
  for (let i = 0; i < text.length && qi < q.length; i++) {
    if (text[i]!.toLowerCase() === q[qi]) {
      positions.push(i);
      qi += 1;
    }
  }
  if (qi < q.length) return null;

  let score = 0;
  let prev = -2;
  for (const p of positions) {
    score += p === prev + 1 ? 8 : 1;
    const before = p > 0 ? text[p - 1]! : '';
    if (p === 0 || BOUNDARY.has(before)) score += 6;
    else if (isUpper(text[p]!) && isLower(before)) score += 4;
    if (p === 0) score += 2;
    prev = p;
  }
  const first = positions[0]!;
  const last = positions[positions.length - 1]!;
  score -= Math.min(first, 4);
  score -= last - first + 1 - positions.length;

  const ranges: [number, number][] = [];
  for (const p of positions) {
    const r = ranges[ranges.length - 1];
    if (r && r[1] === p) r[1] = p + 1;
    else ranges.push([p, p + 1]);
  }
  return { score, ranges };
}

export interface PaletteCommand {
  id: string;
  title: string;
  category: 'Navigate' | 'Connection' | 'Query' | 'Objects' | 'View' | 'Help' | 'Session';
  keywords: string[];
  run: () => void;
}

export interface RankedCommand<C> {
  command: C;
  match: Match;
}

export function rankCommands<C extends { title: string; keywords: readonly string[] }>(query: string, commands: readonly C[]): RankedCommand<C>[] {
  if (query.trim() === '') return commands.map((command) => ({ command, match: { score: 0, ranges: [] } }));
  const out: RankedCommand<C>[] = [];
  for (const command of commands) {
    const byTitle = fuzzyMatch(query, command.title);
    if (byTitle) {
      out.push({ command, match: byTitle });
      continue;
    }
    const byKeywords = fuzzyMatch(query, command.keywords.join(' '));
    if (byKeywords) out.push({ command, match: { score: byKeywords.score - 1000, ranges: [] } });
  }
  return out.sort((a, b) => b.match.score - a.match.score);
}
