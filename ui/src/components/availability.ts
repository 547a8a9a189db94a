// Whether an action may run for the active connection, and the words shown
// when it may not. Advisory only: the server checks every request itself.
import { hasPermission } from './permissions';

export interface CapabilityNeed {
  engine?: string;
  permission?: string;
  writes?: boolean;
  comingSoon?: string;
  elsewhere?: { command: string; reason: string };
}

export interface Situation {
  isEnabled: (engine: string) => boolean;
  permissions: readonly string[] | null | undefined;
  readOnly: boolean;
}

export type BlockCause = 'engine-off' | 'permission' | 'read-only';

export type Availability =
  | { state: 'available' }
  | { state: 'blocked'; cause: BlockCause; reason: string }
  | { state: 'elsewhere'; command: string; reason: string }
  | { state: 'coming-soon'; reason: string };

const ENGINE_NAMES: Record<string, string> = {
  sql: 'SQL',
  document: 'document',
  cache: 'cache',
  vector: 'vector',
  graph: 'graph',
  llm: 'LLM',
  cluster: 'cluster',
};

/** The engine's name as the switched-off texts use it. */
export function engineName(kind: string): string {
  return ENGINE_NAMES[kind] ?? kind;
}

export function evaluateAvailability(need: CapabilityNeed, situation: Situation): Availability {
  if (need.comingSoon !== undefined) return { state: 'coming-soon', reason: need.comingSoon };
  if (need.elsewhere) return { state: 'elsewhere', command: need.elsewhere.command, reason: need.elsewhere.reason };
  if (need.engine !== undefined && !situation.isEnabled(need.engine)) {
    return { state: 'blocked', cause: 'engine-off', reason: `The ${engineName(need.engine)} engine is switched off on this server.` };
  }
  if (need.permission !== undefined && !hasPermission(situation.permissions, need.permission)) {
    return { state: 'blocked', cause: 'permission', reason: `Your role does not hold ${need.permission}.` };
  }
  if (need.writes === true && situation.readOnly) {
    return { state: 'blocked', cause: 'read-only', reason: 'This connection is read-only.' };
  }
  return { state: 'available' };
}

export function availabilityText(a: Availability): string | null {
  switch (a.state) {
    case 'available':
      return null;
    case 'blocked':
      return a.reason;
    case 'elsewhere':
      return `${a.reason} Run: ${a.command}`;
    case 'coming-soon':
      return `Planned, not available in this release. ${a.reason}`;
  }
}

const BADGES: Record<BlockCause, string> = { 'engine-off': 'Engine off', permission: 'No permission', 'read-only': 'Read-only' };

export function availabilityBadge(a: Availability): string | null {
  switch (a.state) {
    case 'available':
      return null;
    case 'blocked':
      return BADGES[a.cause];
    case 'elsewhere':
      return 'Command line';
    case 'coming-soon':
      return 'Coming soon';
  }
}

export type BadgeTone = 'neutral' | 'on' | 'unavailable' | 'error';

export function availabilityTone(a: Availability): BadgeTone {
  return a.state === 'coming-soon' ? 'neutral' : 'unavailable';
}

/** The tooltip of an action that cannot run; empty when it can. */
export function disabledReason(a: Availability): string {
  switch (a.state) {
    case 'available':
      return '';
    case 'blocked':
      return a.reason;
    case 'elsewhere':
      return `${a.reason} Run: ${a.command}`;
    case 'coming-soon':
      return `Not available in this release. ${a.reason}`;
  }
}

export const ACTION_GROUPS = ['open', 'query', 'data', 'schema', 'io', 'utility', 'dangerous'] as const;
export type ActionGroup = (typeof ACTION_GROUPS)[number];
export type ConfirmKind = 'none' | string;

export interface ActionDef<T> {
  id: string;
  label: string | ((target: T) => string);
  group: ActionGroup;
  icon?: string;
  shortcut?: string;
  confirm?: ConfirmKind;
  capability?: CapabilityNeed;
  applies?: (target: T) => boolean;
  disabled?: (target: T) => string | null | undefined;
  run: (target: T) => void;
}

export interface EvaluatedAction<T> {
  id: string;
  label: string;
  group: ActionGroup;
  icon?: string;
  shortcut?: string;
  confirm: ConfirmKind;
  availability: Availability;
  enabled: boolean;
  reason: string | null;
  run: (target: T) => void;
}

export function evaluateActions<T>(definitions: readonly ActionDef<T>[], target: T, situation: Situation): EvaluatedAction<T>[] {
  const out: EvaluatedAction<T>[] = [];
  for (const definition of definitions) {
    if (definition.applies && !definition.applies(target)) continue;
    const availability: Availability = definition.capability ? evaluateAvailability(definition.capability, situation) : { state: 'available' };
    const disabledBy = availability.state === 'available' && definition.disabled ? definition.disabled(target) || null : null;
    const enabled = availability.state === 'available' && !disabledBy;
    const action: EvaluatedAction<T> = {
      id: definition.id,
      label: typeof definition.label === 'function' ? definition.label(target) : definition.label,
      group: definition.group,
      confirm: definition.confirm ?? 'none',
      availability,
      enabled,
      reason: enabled ? null : disabledBy ?? disabledReason(availability),
      run: definition.run,
    };
    if (definition.icon !== undefined) action.icon = definition.icon;
    if (definition.shortcut !== undefined) action.shortcut = definition.shortcut;
    out.push(action);
  }
  // Array.prototype.sort is stable, so declared order holds within a group.
  return out.sort((a, b) => ACTION_GROUPS.indexOf(a.group) - ACTION_GROUPS.indexOf(b.group));
}

export function groupActions<T>(actions: readonly EvaluatedAction<T>[]): { group: ActionGroup; actions: EvaluatedAction<T>[] }[] {
  return ACTION_GROUPS.map((group) => ({ group, actions: actions.filter((a) => a.group === group) })).filter((g) => g.actions.length > 0);
}

export function menuLabel(action: { label: string; confirm: ConfirmKind }): string {
  return action.confirm !== 'none' ? `${action.label}…` : action.label;
}

// ---- reported values for inspector rows

export type Reported = { reported: true; text: string } | { reported: false; note?: string };

/** Whole part towards zero, grouped by three with ","; non-finite → not reported. */
export function reportedNumber(value: number | null | undefined, note?: string): Reported {
  if (typeof value !== 'number' || !Number.isFinite(value)) return note === undefined ? { reported: false } : { reported: false, note };
  const whole = Math.trunc(value);
  const digits = Math.abs(whole).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return { reported: true, text: whole < 0 ? `-${digits}` : digits };
}

export function reportedText(value: string | null | undefined, note?: string): Reported {
  const t = typeof value === 'string' ? value.trim() : '';
  if (t === '') return note === undefined ? { reported: false } : { reported: false, note };
  return { reported: true, text: t };
}

export function agoText(thenMs: number, nowMs: number): string {
  const seconds = Math.round(Math.max(0, (nowMs - thenMs) / 1000));
  if (seconds < 60) return `${seconds}s ago`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}
