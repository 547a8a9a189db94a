// What fills a page's long main-thread tasks, read from a Chromium trace
// (Playwright's browser.startTracing with TRACE_CATEGORIES): for each task over
// the limit, the trace events that took its time, by their own time (a parent's
// time less its children's), largest first.
// (A long run's trace in more categories outgrows what one string can hold.)
export const TRACE_CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute'];

/** Starts the page's CPU profiler (a CDP session), sampling every `intervalUs` µs; stop it with
 *  `cdp.send('Profiler.stop')`, which answers `{ profile }`. */
export async function startProfiler(cdp, intervalUs) {
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: intervalUs });
  await cdp.send('Profiler.start');
}

function label(e) {
  const d = e.args?.data;
  if (e.name === 'FunctionCall' && d) return `FunctionCall ${d.functionName || '(anonymous)'} ${String(d.url ?? '').split('/').pop()}:${d.lineNumber ?? ''}`;
  if (e.name === 'EventDispatch' && d) return `EventDispatch ${d.type}`;
  if (e.name === 'TimerFire') return 'TimerFire';
  return e.name;
}

/** The renderer main thread with the most events: the page's. */
function mainThread(events) {
  const names = events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  let best = null;
  let most = -1;
  for (const t of names) {
    const n = events.reduce((k, e) => k + (e.pid === t.pid && e.tid === t.tid ? 1 : 0), 0);
    if (n > most) [best, most] = [t, n];
  }
  return best;
}

/** The main thread's complete events in start order, each given its own time
 *  (`_own`, µs: its length less its children's) and its parent (`_parent`). */
function nested(events, main) {
  const mine = events
    .filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && typeof e.dur === 'number')
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const stack = [];
  for (const e of mine) {
    while (stack.length && stack[stack.length - 1].ts + stack[stack.length - 1].dur <= e.ts) stack.pop();
    const parent = stack[stack.length - 1] ?? null;
    if (parent) parent._own -= e.dur;
    e._own = e.dur;
    e._parent = parent;
    stack.push(e);
  }
  return mine;
}

/** Long tasks of the page's main thread between two trace times (µs), each with its events by own time. */
export function longTasks(traceJson, limitMs = 50) {
  const { traceEvents: events } = JSON.parse(traceJson);
  const main = mainThread(events);
  if (!main) return [];
  const mine = nested(events, main);
  const tasks = [];
  for (const e of mine) {
    if (!e._parent && e.dur >= limitMs * 1000) tasks.push({ start: e.ts, ms: e.dur / 1000, own: new Map(), root: e });
    e._task = e._parent ? e._parent._task : e.dur >= limitMs * 1000 ? tasks[tasks.length - 1] : null;
  }
  for (const e of mine) {
    if (!e._task) continue;
    const k = label(e);
    e._task.own.set(k, (e._task.own.get(k) ?? 0) + Math.max(0, e._own) / 1000);
  }
  return tasks.map((t) => ({ start: t.start, ms: t.ms, parts: [...t.own].sort((a, b) => b[1] - a[1]).filter(([, ms]) => ms >= 1) }));
}

/** Every main-thread trace event's own time over the whole trace, summed by label, largest first. */
export function ownTimes(traceJson) {
  const { traceEvents: events } = JSON.parse(traceJson);
  const main = mainThread(events);
  if (!main) return [];
  const sums = new Map();
  for (const e of nested(events, main)) sums.set(label(e), (sums.get(label(e)) ?? 0) + Math.max(0, e._own) / 1000);
  return [...sums].sort((a, b) => b[1] - a[1]);
}

/** A profiler call frame as "function file:line" (and ":column" when asked). */
export function frameName(f, column = false) {
  const at = f.url ? `${f.url.split('/').pop()}:${(f.lineNumber ?? 0) + 1}${column ? `:${(f.columnNumber ?? 0) + 1}` : ''}` : '';
  return `${f.functionName || '(anonymous)'} ${at}`.trim();
}

/** Busy stretches of a CPU profile (CDP Profiler.stop) at least `limitMs`
 *  long — samples with no idle sample between them, about a task — each with
 *  the functions whose own samples filled it, largest first. */
export function busyStretches(profile, limitMs = 50) {
  const nodes = new Map(profile.nodes.map((n) => [n.id, n]));
  const name = (n) => frameName(n.callFrame);
  const out = [];
  let cur = null;
  let t = profile.startTime;
  for (let i = 0; i < profile.samples.length; i++) {
    t += profile.timeDeltas[i] ?? 0;
    const n = nodes.get(profile.samples[i]);
    const dt = (profile.timeDeltas[i + 1] ?? 0) / 1000;
    if (n.callFrame.functionName === '(idle)') {
      if (cur && cur.ms >= limitMs) out.push(cur);
      cur = null;
      continue;
    }
    cur ??= { at: t, ms: 0, own: new Map() };
    cur.ms += dt;
    cur.own.set(name(n), (cur.own.get(name(n)) ?? 0) + dt);
  }
  if (cur && cur.ms >= limitMs) out.push(cur);
  return out.map((s) => ({ ms: s.ms, parts: [...s.own].sort((a, b) => b[1] - a[1]).filter(([, ms]) => ms >= 2) }));
}

/** A CPU profile's own time by function, largest first (ms). */
export function profileTotals(profile) {
  const nodes = new Map(profile.nodes.map((n) => [n.id, n]));
  const sums = new Map();
  for (let i = 0; i < profile.samples.length; i++) {
    const f = nodes.get(profile.samples[i]).callFrame;
    if (f.functionName === '(idle)') continue;
    const k = frameName(f, true);
    sums.set(k, (sums.get(k) ?? 0) + (profile.timeDeltas[i + 1] ?? 0) / 1000);
  }
  return [...sums].sort((a, b) => b[1] - a[1]);
}
