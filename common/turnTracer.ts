/**
 * Turn tracer: timings of the latest conversational turns (speech heard, final text, answer
 * requested, first token, done), kept in memory for the developer console as `__turnTracer`.
 */
import { LIVE_FLOW_TAG } from './liveFlow';
import { liveRuntime } from './liveRuntime';

export const MAX_TRACED_TURNS = 20;
/**
 * A turn keeps its first this many events. Speech events land in the current turn until the
 * next answer request starts a new one, so a long stretch without answers would otherwise grow
 * one turn without bound; the answer timings are among a turn's first events.
 */
export const MAX_EVENTS_PER_TURN = 500;

export interface TurnEvent {
  event: string;
  ts: number;
  extra?: Record<string, unknown>;
  turnId: string;
}

export interface Turn {
  id: string;
  startedAt: number;
  events: TurnEvent[];
}

export interface TurnSummary {
  ttfMs: number;
  totalMs: number;
}

function newTurnId(): string {
  const random = Array.from({ length: 3 }, () =>
    Math.floor(liveRuntime.random() * 36).toString(36),
  ).join('');
  return `t${liveRuntime.now().toString(36)}${random}`;
}

function firstTs(turn: Turn, event: string): number | undefined {
  return turn.events.find((e) => e.event === event)?.ts;
}

export interface TurnTracer {
  startTurn(id?: string): string;
  record(event: string, extra?: Record<string, unknown>): void;
  getTurns(n?: number): Turn[];
  logLast(): void;
  summarizeLast(): TurnSummary | null;
  /** Forgets every turn. */
  reset(): void;
}

export function createTurnTracer(): TurnTracer {
  let turns: Turn[] = [];
  const last = () => turns[turns.length - 1];

  const tracer: TurnTracer = {
    startTurn(id) {
      const turn: Turn = { id: id ?? newTurnId(), startedAt: liveRuntime.now(), events: [] };
      turns.push(turn);
      if (turns.length > MAX_TRACED_TURNS) turns = turns.slice(-MAX_TRACED_TURNS);
      return turn.id;
    },
    record(event, extra) {
      if (!last()) tracer.startTurn();
      const turn = last()!;
      if (turn.events.length >= MAX_EVENTS_PER_TURN) return;
      const entry: TurnEvent = { event, ts: liveRuntime.now(), turnId: turn.id };
      if (extra !== undefined) entry.extra = extra;
      turn.events.push(entry);
    },
    getTurns(n = 5) {
      return n > 0 ? turns.slice(-n) : [];
    },
    logLast() {
      const turn = last();
      if (!turn) {
        console.info('[turnTracer] no turns recorded');
        return;
      }
      console.table(
        turn.events.map((e) => ({ event: e.event, tMs: e.ts - turn.startedAt, extra: e.extra })),
      );
      console.info(`[turnTracer] filter the console by ${LIVE_FLOW_TAG} for the full flow`);
    },
    summarizeLast() {
      const turn = last();
      if (!turn) return null;
      const requested = firstTs(turn, 'ai-answer-requested');
      const firstToken = firstTs(turn, 'ai-answer-first-token');
      const done = firstTs(turn, 'ai-answer-done');
      const span = (end: number | undefined) =>
        requested === undefined || end === undefined ? 0 : end - requested;
      return { ttfMs: span(firstToken), totalMs: span(done) };
    },
    reset() {
      turns = [];
    },
  };
  return tracer;
}

/** The window's turn tracer. */
export const turnTracer: TurnTracer = createTurnTracer();

declare global {
  interface Window {
    __turnTracer?: TurnTracer;
  }
}

if (typeof window !== 'undefined') window.__turnTracer = turnTracer;
