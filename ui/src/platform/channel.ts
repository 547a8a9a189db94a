// The view's only way into the core: POST /ipc/{command} with JSON args.
// Same wire form in the desktop window (custom scheme) and in --serve (HTTP
// on loopback, where every call carries the launch token).
import type { CommandArgs, CommandName, CommandResult } from './commands';
import { parseExact, stringifyExact } from './exactJson';

export interface ChannelError {
  name: string;
  message: string;
  code?: string;
  correlationId?: string;
  aborted?: boolean;
}

const TOKEN_KEY = 'kestova.studio.launchToken';
let launchToken: string | null = null;

/** Reads the launch token from the start URL once, keeps it for the tab and
 *  removes it from the address bar so it does not linger in history. */
export function initChannel(): void {
  if (typeof window === 'undefined') return;
  const url = new URL(window.location.href);
  const fromUrl = url.searchParams.get('token');
  if (fromUrl) {
    launchToken = fromUrl;
    try {
      sessionStorage.setItem(TOKEN_KEY, fromUrl);
    } catch {
      /* storage refused: the token stays in memory for this page */
    }
    url.searchParams.delete('token');
    window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash);
  } else {
    try {
      launchToken = sessionStorage.getItem(TOKEN_KEY);
    } catch {
      launchToken = null;
    }
  }
}

function toError(value: unknown, fallback: string): ChannelError {
  if (value && typeof value === 'object') {
    const v = value as Record<string, unknown>;
    const err: ChannelError = {
      name: typeof v.name === 'string' ? v.name : 'Error',
      message: typeof v.message === 'string' ? v.message : fallback,
    };
    if (typeof v.code === 'string') err.code = v.code;
    if (typeof v.correlationId === 'string') err.correlationId = v.correlationId;
    if (v.aborted === true) err.aborted = true;
    return err;
  }
  return { name: 'Error', message: fallback };
}

const bridgeErrorListeners = new Set<(error: ChannelError) => void>();

export function onBridgeError(listener: (error: ChannelError) => void): () => void {
  bridgeErrorListeners.add(listener);
  return () => bridgeErrorListeners.delete(listener);
}

/** The channel answer's JSON, integers beyond 2^53 kept exact as `bigint`. */
async function readAnswer(response: Response): Promise<unknown> {
  try {
    return parseExact(await response.text());
  } catch {
    throw toError(null, `the studio core sent an unreadable answer (HTTP ${response.status})`);
  }
}

/** The entry document starts the first data calls (argument-less) before the
 *  view's script has even loaded, so the core's answer is under way while the
 *  script boots; the first invoke of such a command takes that request over. */
function takeEarlyRequest(command: string): Promise<Response> | undefined {
  if (typeof window === 'undefined') return undefined;
  const early = (window as { __kestovaEarly?: Record<string, Promise<Response> | undefined> }).__kestovaEarly;
  const request = early?.[command];
  if (request) delete early[command];
  return request;
}

/** Where invoke reports the answer's `resultRef` (see invokeKept). */
export interface KeptAnswer {
  resultRef?: string;
}

async function post(command: string, args: unknown): Promise<Response> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (launchToken) headers.Authorization = `Bearer ${launchToken}`;
  try {
    return await (takeEarlyRequest(command) ??
      fetch(`/ipc/${encodeURIComponent(command)}`, {
        method: 'POST',
        headers,
        body: stringifyExact(args ?? {}),
      }));
  } catch (e) {
    throw toError(null, `the studio core did not answer (${e instanceof Error ? e.message : String(e)})`);
  }
}

export async function invoke<C extends CommandName>(
  command: C,
  args: CommandArgs<C>,
  kept?: KeptAnswer,
): Promise<CommandResult<C>> {
  const response = await post(command, args);
  const answer = await readAnswer(response);
  return resultOf(answer, response.status, kept) as CommandResult<C>;
}

function resultOf(answer: unknown, status: number, kept?: KeptAnswer): unknown {
  const a = answer as { ok?: unknown; result?: unknown; resultRef?: unknown; error?: unknown };
  if (kept && a && a.ok === true && typeof a.resultRef === 'string') kept.resultRef = a.resultRef;
  if (a && a.ok === true) return a.result;
  const error = toError(a?.error, `the studio core refused the command (HTTP ${status})`);
  // A bridge failure may have marked its connection lost in the core (a 401):
  // whoever shows the connection set re-reads it.
  if (error.name === 'BridgeError') for (const listener of [...bridgeErrorListeners]) listener(error);
  throw error;
}

const OK_PREFIX = '{"ok":true,"result":';

/** The JSON text of a command's result, unparsed: a large answer (a column of
 *  100,000 cells) is handed on as it came, to be read off the main thread. */
export async function invokeResultText<C extends CommandName>(command: C, args: CommandArgs<C>): Promise<string> {
  const response = await post(command, args);
  let text: string;
  try {
    text = await response.text();
  } catch {
    throw toError(null, `the studio core sent an unreadable answer (HTTP ${response.status})`);
  }
  if (text.startsWith(OK_PREFIX) && text.endsWith('}')) return text.slice(OK_PREFIX.length, -1);
  let answer: unknown;
  try {
    answer = parseExact(text);
  } catch {
    throw toError(null, `the studio core sent an unreadable answer (HTTP ${response.status})`);
  }
  return stringifyExact(resultOf(answer, response.status));
}

/** Like invoke, with `keep: true`: the core keeps the answer for a later
 *  export and names it by `resultRef` (absent when it was too big to keep). */
export async function invokeKept<C extends CommandName>(
  command: C,
  args: CommandArgs<C>,
): Promise<{ result: CommandResult<C>; resultRef?: string }> {
  const kept: KeptAnswer = {};
  const result = await invoke(command, { ...(args ?? {}), keep: true } as CommandArgs<C>, kept);
  return kept.resultRef === undefined ? { result } : { result, resultRef: kept.resultRef };
}

/** The launch token header for requests outside the channel (POST /files). */
export function authHeaders(): Record<string, string> {
  return launchToken ? { Authorization: `Bearer ${launchToken}` } : {};
}

export function isChannelError(e: unknown): e is ChannelError {
  return !!e && typeof e === 'object' && typeof (e as ChannelError).name === 'string' &&
    typeof (e as ChannelError).message === 'string';
}
