/**
 * Recovery of live transcription: the rate-limit hold (kept in the window's session storage so a
 * reload does not hammer a limited service) and the one reconnect scheduler that both speakers'
 * sockets share. A reconnect always restarts the whole capture.
 */
import { liveFlow } from '../common/liveFlow';
import type { TimerHandle } from '../common/liveRuntime';

export const RATE_LIMIT_HOLD_KEY = 'quillory.dg.rateLimitUntil';
export const MIN_RATE_LIMIT_HOLD_MS = 90_000;
export const MAX_RATE_LIMIT_HOLD_MS = 300_000;
export const MAX_RECONNECT_DELAY_MS = 15_000;

export interface Clock {
  now(): number;
}

export interface Timers extends Clock {
  setTimeout(callback: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
}

export type LogSink = Pick<Console, 'info' | 'warn' | 'error' | 'log'>;

/** The per-window store the hold is mirrored to. */
export type HoldStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export interface RateLimitHold {
  /** Holds for 90–300 s from now (never shortening a longer hold); returns the remaining ms. */
  extend(delayMs?: number | null): number;
  remaining(): number;
  clear(): void;
}

export interface RateLimitHoldDeps {
  clock: Clock;
  storage: HoldStorage | null;
  /** Told every new deadline (0 when cleared), for the overlay's countdown. */
  publish(deadline: number): void;
}

export function createRateLimitHold({ clock, storage, publish }: RateLimitHoldDeps): RateLimitHold {
  let deadline = 0;

  const stored = (): number => {
    try {
      const value = Number(storage?.getItem(RATE_LIMIT_HOLD_KEY) ?? 0);
      return Number.isFinite(value) ? value : 0;
    } catch {
      return 0;
    }
  };

  return {
    extend(delayMs) {
      const wanted = delayMs ? delayMs : MIN_RATE_LIMIT_HOLD_MS;
      const d = Math.min(MAX_RATE_LIMIT_HOLD_MS, Math.max(MIN_RATE_LIMIT_HOLD_MS, wanted));
      const now = clock.now();
      deadline = Math.max(deadline, stored(), now + d);
      try {
        storage?.setItem(RATE_LIMIT_HOLD_KEY, String(deadline));
      } catch {
        // The in-memory deadline still holds for this page.
      }
      publish(deadline);
      return Math.max(0, deadline - now);
    },
    remaining() {
      deadline = Math.max(deadline, stored());
      return Math.max(0, deadline - clock.now());
    },
    clear() {
      deadline = 0;
      try {
        storage?.removeItem(RATE_LIMIT_HOLD_KEY);
      } catch {
        // Nothing stored.
      }
      publish(0);
    },
  };
}

/** A reconnect reason that names a rate limit: "429", "1013", "rate-limit", "rate limit"… */
export function isRateLimitReason(reason: string): boolean {
  return /429|1013|rate.?limit/i.test(reason);
}

/** The reconnect delay for attempt `n` (before its increment). */
export function reconnectDelayMs(n: number, rateLimited: boolean, holdRemainingMs: number): number {
  if (rateLimited || holdRemainingMs > 0) {
    const backOff = Math.min(MAX_RATE_LIMIT_HOLD_MS, MIN_RATE_LIMIT_HOLD_MS * 2 ** Math.min(n, 2));
    return Math.max(holdRemainingMs || MIN_RATE_LIMIT_HOLD_MS, backOff);
  }
  return Math.min(MAX_RECONNECT_DELAY_MS, 800 + 800 * n + 250 * n * n);
}

/** "12s" from 1000 ms on, "800ms" below. */
export function formatDelay(ms: number): string {
  return ms >= 1000 ? `${Math.round(ms / 1000)}s` : `${ms}ms`;
}

export interface ReconnectScheduler {
  schedule(reason: string, delayHintMs?: number): void;
  /** Forgets a pending reconnect (capture stopping). */
  cancel(): void;
  readonly pending: boolean;
  readonly attempts: number;
  /** A socket stood: attempts back to 0, no rate limit, no hold. */
  markConnected(): void;
  /** A rate-limit signal arrived; returns the remaining hold. */
  markRateLimited(retryAfterMs?: number | null): number;
  readonly rateLimited: boolean;
}

export interface ReconnectSchedulerDeps {
  timers: Timers;
  hold: RateLimitHold;
  log: LogSink;
  /** Capture is stopping: closes and failures caused by the stop schedule nothing. */
  isStopping(): boolean;
  /** The controller is enabled and recording is on. */
  shouldRestart(): boolean;
  /** Stop capture, then start it again. */
  restart(): void;
  /**
   * When the next try is due while capture waits to reconnect or tries again; null once a socket
   * stands or the wait is given up. Nothing is transcribed meanwhile, which the user must see.
   */
  onReconnecting?(dueAt: number | null): void;
}

export function createReconnectScheduler(deps: ReconnectSchedulerDeps): ReconnectScheduler {
  const { timers, hold, log } = deps;
  let timer: TimerHandle | null = null;
  let attempts = 0;
  let rateLimited = false;

  return {
    schedule(reason, delayHintMs) {
      if (deps.isStopping() || timer !== null) return;
      const n = attempts;
      const limited = rateLimited || isRateLimitReason(reason);
      if (limited) {
        rateLimited = true;
        hold.extend(delayHintMs);
      }
      const delayMs = reconnectDelayMs(n, limited, hold.remaining());
      liveFlow('deepgram.reconnect_scheduled', {
        reason,
        attempt: n + 1,
        delayMs,
        rateLimited: limited,
      });
      log.warn(
        `[Deepgram] Scheduling reconnect in ${formatDelay(delayMs)} (reason: ${reason}, attempt ${n + 1})`,
      );
      deps.onReconnecting?.(timers.now() + delayMs);
      timer = timers.setTimeout(() => {
        timer = null;
        attempts += 1;
        rateLimited = false;
        if (deps.shouldRestart()) deps.restart();
      }, delayMs);
    },
    cancel() {
      if (timer === null) return; // a restart stops capture first: its try is still under way
      timers.clearTimeout(timer);
      timer = null;
      deps.onReconnecting?.(null);
    },
    get pending() {
      return timer !== null;
    },
    get attempts() {
      return attempts;
    },
    get rateLimited() {
      return rateLimited;
    },
    markConnected() {
      attempts = 0;
      rateLimited = false;
      hold.clear();
      deps.onReconnecting?.(null);
    },
    markRateLimited(retryAfterMs) {
      rateLimited = true;
      return hold.extend(retryAfterMs);
    },
  };
}
