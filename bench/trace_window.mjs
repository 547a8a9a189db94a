// What the page's main thread did between two marks of a Chromium trace
// (bench/grid_scroll.mjs writes one per run with GRID_BENCH_TRACE=dir): each
// task with its time split by kind (script, style, layout, paint...), the
// requests sent, the idle time between tasks, and the functions that took the
// most script time by the sampling profiler.
//   node bench/trace_window.mjs trace.json [from mark] [to mark]
// The marks default to the answer's arrival (the end of the bridge.call
// response) and bench:painted.
import { readFileSync } from 'node:fs';
import { frameName } from './trace_tasks.mjs';

const [file, fromMark = 'arrival', toMark = 'bench:painted'] = process.argv.slice(2);
if (!file) {
  console.error('usage: node bench/trace_window.mjs trace.json [from mark] [to mark]');
  process.exit(2);
}
const raw = JSON.parse(readFileSync(file, 'utf8'));
const events = Array.isArray(raw) ? raw : raw.traceEvents;

// The page's main thread: the renderer thread that carries the marks.
const markEvents = events.filter((e) => e.cat?.includes('blink.user_timing') && e.name.startsWith('bench:'));
if (!markEvents.length) throw new Error('no bench: marks in the trace');
const { pid, tid } = markEvents[0];
const onMain = events.filter((e) => e.pid === pid && e.tid === tid);
const markAt = (name) => {
  if (name === 'arrival') {
    // The last bridge.call answer finished before the page read it.
    const read = markAt('bench:answer-read');
    const finishes = events.filter((e) => e.name === 'ResourceFinish' && e.ts <= read);
    const sends = new Map(events.filter((e) => e.name === 'ResourceSendRequest').map((e) => [e.args?.data?.requestId, e.args?.data?.url ?? '']));
    const call = finishes.filter((e) => (sends.get(e.args?.data?.requestId) ?? '').includes('/ipc/bridge.call')).pop();
    return call ? call.ts : read;
  }
  const m = markEvents.filter((e) => e.name === name).pop();
  if (!m) throw new Error(`no mark ${name}`);
  return m.ts;
};
const from = markAt(fromMark);
const to = markAt(toMark);
const ms = (us) => (us / 1000).toFixed(1);
console.log(`${fromMark} → ${toMark}: ${ms(to - from)} ms`);
for (const m of markEvents) if (m.ts >= from && m.ts <= to) console.log(`  mark ${m.name} at +${ms(m.ts - from)} ms`);

// Kinds of work by the event names Chromium uses for them.
const KIND = {
  FunctionCall: 'script', EvaluateScript: 'script', 'v8.callFunction': 'script', V8Execute: 'script', TimerFire: 'script',
  FireAnimationFrame: 'script', EventDispatch: 'script', RunMicrotasks: 'script', 'v8.run': 'script', XHRReadyStateChange: 'script',
  MajorGC: 'gc', MinorGC: 'gc', 'V8.GC_SCAVENGER': 'gc', 'BlinkGC.AtomicPhase': 'gc',
  UpdateLayoutTree: 'style', RecalculateStyles: 'style', Layout: 'layout', PrePaint: 'paint', Paint: 'paint', Layerize: 'paint',
  Commit: 'paint', 'UpdateLayer': 'paint', IntersectionObserverController: 'other', HitTest: 'other', ParseHTML: 'parse',
};
// Complete events with their nesting, per task.
const slices = onMain.filter((e) => e.ph === 'X' && typeof e.dur === 'number').sort((a, b) => a.ts - b.ts || b.dur - a.dur);
const tasks = slices.filter((e) => e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask');
let busy = 0;
let cpu = 0;
const total = {};
console.log('\ntasks in the window (start, length, split by kind; forced style/layout inside script counted under style/layout):');
for (const t of tasks) {
  const end = t.ts + t.dur;
  if (end < from || t.ts > to) continue;
  busy += Math.min(end, to) - Math.max(t.ts, from);
  // The thread's own time (tdur): on a loaded machine a task's length is mostly waiting for a core.
  if (typeof t.tdur === 'number') cpu += t.tdur;
  const inner = slices.filter((e) => e !== t && e.ts >= t.ts && e.ts + e.dur <= end);
  // Time of a kind counts where no deeper event of another kind covers it.
  const split = {};
  for (const e of inner) {
    const kind = KIND[e.name];
    if (!kind) continue;
    // The nearest kinded ancestor's self time shrinks by this event's.
    split[kind] = (split[kind] ?? 0) + e.dur;
    let p = inner.filter((q) => q !== e && q.ts <= e.ts && q.ts + q.dur >= e.ts + e.dur && KIND[q.name]).pop();
    if (p) split[KIND[p.name]] -= e.dur;
  }
  for (const [k, v] of Object.entries(split)) total[k] = (total[k] ?? 0) + v;
  const names = [...new Set(inner.filter((e) => KIND[e.name] === 'script').map((e) => e.args?.data?.functionName || e.args?.data?.type || e.name))].slice(0, 4);
  const parts = Object.entries(split).filter(([, v]) => v > 200).map(([k, v]) => `${k} ${ms(v)}`).join(', ');
  const own = typeof t.tdur === 'number' ? ` (CPU ${ms(t.tdur)})` : '';
  if (t.dur > 1000) console.log(`  +${ms(t.ts - from).padStart(7)} ${ms(t.dur).padStart(7)} ms${own}  ${parts}  [${names.join(', ')}]`);
}
console.log(`\nbusy ${ms(busy)} ms (thread CPU ${ms(cpu)} ms) of ${ms(to - from)} ms; by kind: ${Object.entries(total).map(([k, v]) => `${k} ${ms(v)}`).join(', ')}`);

const sent = events.filter((e) => e.name === 'ResourceSendRequest' && e.ts >= from && e.ts <= to);
for (const s of sent) console.log(`  request at +${ms(s.ts - from)} ms: ${s.args?.data?.url}`);

// Script time by function, from the sampling profiler's chunks.
const nodes = new Map();
const samples = [];
let clock = null;
for (const e of events.filter((e) => e.pid === pid && (e.name === 'Profile' || e.name === 'ProfileChunk')).sort((a, b) => a.ts - b.ts)) {
  const d = e.args?.data ?? {};
  if (e.name === 'Profile') clock = d.startTime ?? e.ts;
  const p = d.cpuProfile ?? {};
  for (const n of p.nodes ?? []) nodes.set(n.id, n);
  const deltas = d.timeDeltas ?? [];
  (p.samples ?? []).forEach((id, k) => {
    clock += deltas[k] ?? 0;
    samples.push({ id, ts: clock });
  });
}
const selfTime = new Map();
const stackTime = new Map();
for (let k = 0; k + 1 < samples.length; k++) {
  const s = samples[k];
  if (s.ts < from || s.ts > to) continue;
  const dt = samples[k + 1].ts - s.ts;
  const n = nodes.get(s.id);
  if (!n) continue;
  const f = n.callFrame ?? {};
  if (['(idle)', '(program)', '(root)'].includes(f.functionName)) continue;
  const name = frameName(f, true);
  selfTime.set(name, (selfTime.get(name) ?? 0) + dt);
  const seen = new Set();
  for (let q = n; q; q = nodes.get(q.parent)) {
    const c = q.callFrame ?? {};
    const qn = frameName(c, true);
    if (seen.has(qn)) continue;
    seen.add(qn);
    stackTime.set(qn, (stackTime.get(qn) ?? 0) + dt);
  }
}
const top = (m, n) => [...m].sort((a, b) => b[1] - a[1]).slice(0, n);
if (selfTime.size) {
  console.log('\nscript self time by function:');
  for (const [name, t] of top(selfTime, Number(process.env.TRACE_TOP ?? 25))) console.log(`  ${ms(t).padStart(7)} ms  ${name}`);
  console.log('\nscript time with callees:');
  for (const [name, t] of top(stackTime, Number(process.env.TRACE_TOP ?? 25))) console.log(`  ${ms(t).padStart(7)} ms  ${name}`);
}
