/**
 * Live flow log: one console record per step of a live session, printed only when switched on.
 * The switch is read at every call, so it can be flipped from the developer console
 * (`localStorage.quilloryLiveFlow = '1'`) without a reload.
 */
import { liveRuntime } from './liveRuntime';

export const LIVE_FLOW_TAG = '[quillory-live-flow]';
/** Environment switches, in the order they are read; "0" is off, "1" is on. */
export const LIVE_FLOW_ENV_SWITCHES = ['QUILLORY_LIVE_FLOW_LOG', 'VELMO_LIVE_FLOW_LOG'] as const;
/** Local storage switches, the first present one decides; "1" is on. */
export const LIVE_FLOW_STORAGE_SWITCHES = ['quilloryLiveFlow', 'velmoLiveFlow'] as const;

export type LiveFlowFields = Record<string, unknown>;

export interface LiveFlowRecord extends LiveFlowFields {
  phase: string;
  wallTs: number;
  sessionId: string | null;
  sessionOffsetMs?: number;
  perfSessionMs?: number;
}

/** Reads an environment switch; the default looks at build-time and process environments. */
export type EnvironmentReader = (name: string) => string | undefined;

function readDefaultEnvironment(name: string): string | undefined {
  const fromBuild = (import.meta.env as Record<string, unknown> | undefined)?.[name];
  if (typeof fromBuild === 'string') return fromBuild;
  const proc = (globalThis as { process?: { env?: Record<string, string | undefined> } }).process;
  return proc?.env?.[name];
}

let readEnvironment: EnvironmentReader = readDefaultEnvironment;
let printRecord: (tag: string, phase: string, record: LiveFlowRecord) => void = (
  tag,
  phase,
  record,
) => console.info(tag, phase, record);

/** Replaces how environment switches are read (null restores the default). */
export function setLiveFlowEnvironment(reader: EnvironmentReader | null): void {
  readEnvironment = reader ?? readDefaultEnvironment;
}

/** Replaces where records go (null restores the console). */
export function setLiveFlowPrinter(
  printer: ((tag: string, phase: string, record: LiveFlowRecord) => void) | null,
): void {
  printRecord = printer ?? ((tag, phase, record) => console.info(tag, phase, record));
}

function readStorage(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Whether the live flow log is on right now. */
export function isLiveFlowEnabled(): boolean {
  for (const name of LIVE_FLOW_ENV_SWITCHES) {
    const value = readEnvironment(name)?.trim();
    if (value === '0') return false;
    if (value === '1') return true;
  }
  for (const key of LIVE_FLOW_STORAGE_SWITCHES) {
    const value = readStorage(key);
    if (value !== null) return value === '1';
  }
  return false;
}

interface FlowSession {
  id: string;
  wallStart: number;
  monotonicStart: number;
}

let flowSession: FlowSession | null = null;

/** Logs one step of the live session when the log is on. */
export function liveFlow(phase: string, fields: LiveFlowFields = {}): void {
  if (!isLiveFlowEnabled()) return;
  const record: LiveFlowRecord = {
    phase,
    wallTs: liveRuntime.now(),
    sessionId: flowSession?.id ?? null,
  };
  if (flowSession) {
    record.sessionOffsetMs = record.wallTs - flowSession.wallStart;
    record.perfSessionMs = Math.round(liveRuntime.monotonicNow() - flowSession.monotonicStart);
  }
  printRecord(LIVE_FLOW_TAG, phase, { ...record, ...fields });
}

/** Begins a flow session: later records carry its identifier and offsets. */
export function liveFlowSessionBegin(id: string, fields: LiveFlowFields = {}): void {
  flowSession = { id, wallStart: liveRuntime.now(), monotonicStart: liveRuntime.monotonicNow() };
  liveFlow('session.begin', { sessionId: id, ...fields });
}

/** Ends the current flow session. */
export function liveFlowSessionReset(): void {
  liveFlow('session.reset');
  flowSession = null;
}

/** The current flow session's identifier, or null. */
export function currentLiveFlowSessionId(): string | null {
  return flowSession?.id ?? null;
}

/** A request identifier: a random UUID where the platform makes one. */
export function newFlowRequestId(): string {
  const uuid = globalThis.crypto?.randomUUID;
  if (typeof uuid === 'function') return uuid.call(globalThis.crypto);
  const suffix = Array.from({ length: 7 }, () =>
    Math.floor(liveRuntime.random() * 36).toString(36),
  ).join('');
  return `req_${liveRuntime.now()}_${suffix}`;
}
