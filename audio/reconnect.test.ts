import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  createRateLimitHold,
  createReconnectScheduler,
  formatDelay,
  isRateLimitReason,
  RATE_LIMIT_HOLD_KEY,
  reconnectDelayMs,
  type HoldStorage,
} from './reconnect';
import { createFakeLog, testTimers } from './testing/fakes';

const T0 = 1_700_000_000_000;

function memoryStorage(): HoldStorage & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return {
    data,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
  };
}

beforeEach(() => vi.useFakeTimers({ now: T0 }));
afterEach(() => vi.useRealTimers());

describe('delays', () => {
  it('back-off grows to 15 s and stays there', () => {
    const ordinary = [800, 1850, 3400, 5450, 8000, 11050, 14600, 15000, 15000, 15000];
    expect(ordinary.map((_, n) => reconnectDelayMs(n, false, 0))).toEqual(ordinary);
  });

  it('rate-limited: 90 s, 180 s, then 300 s, never shorter than the hold', () => {
    expect([0, 1, 2, 3, 7].map((n) => reconnectDelayMs(n, true, 0))).toEqual([
      90_000, 180_000, 300_000, 300_000, 300_000,
    ]);
    expect(reconnectDelayMs(0, true, 120_000)).toBe(120_000);
    expect(reconnectDelayMs(2, true, 120_000)).toBe(300_000);
    // a hold left over from before counts as rate limiting even without the flag
    expect(reconnectDelayMs(0, false, 5_000)).toBe(90_000);
  });

  it.each([
    ['user-ws-closed-1013', true],
    ['rate-limited-cooldown', true],
    ['Rate Limit', true],
    ['ratelimit', true],
    ['status 429', true],
    ['rate--limit', false],
    ['interviewer-ws-closed-4005', false],
  ])('reason %j is rate-limited: %s', (reason, expected) => {
    expect(isRateLimitReason(reason)).toBe(expected);
  });

  it('writes delays as whole seconds from 1 s, else milliseconds', () => {
    expect([800, 999, 1000, 1850, 90_000].map(formatDelay)).toEqual([
      '800ms',
      '999ms',
      '1s',
      '2s',
      '90s',
    ]);
  });
});

describe('rate-limit hold', () => {
  it('lasts 90–300 s, keeps the later deadline and survives a reload through session storage', () => {
    const storage = memoryStorage();
    const published: number[] = [];
    const hold = createRateLimitHold({
      clock: testTimers,
      storage,
      publish: (d) => published.push(d),
    });
    expect(hold.remaining()).toBe(0);
    expect(hold.extend(20_000)).toBe(90_000);
    expect(hold.extend(600_000)).toBe(300_000);
    expect(hold.extend(null)).toBe(300_000); // a shorter extension never shortens the hold
    expect(storage.data.get(RATE_LIMIT_HOLD_KEY)).toBe(String(T0 + 300_000));
    expect(published).toEqual([T0 + 90_000, T0 + 300_000, T0 + 300_000]);

    vi.advanceTimersByTime(100_000);
    const reloaded = createRateLimitHold({ clock: testTimers, storage, publish: () => {} });
    expect(reloaded.remaining()).toBe(200_000);
    reloaded.clear();
    expect(storage.data.has(RATE_LIMIT_HOLD_KEY)).toBe(false);
    expect(reloaded.remaining()).toBe(0);
  });

  it('works in memory when storage refuses or holds garbage', () => {
    const broken: HoldStorage = {
      getItem: () => 'not a number',
      setItem: () => {
        throw new Error('quota');
      },
      removeItem: () => {
        throw new Error('quota');
      },
    };
    const hold = createRateLimitHold({ clock: testTimers, storage: broken, publish: () => {} });
    expect(hold.extend(0)).toBe(90_000);
    expect(hold.remaining()).toBe(90_000);
    hold.clear();
    expect(hold.remaining()).toBe(0);
  });
});

describe('reconnect scheduler', () => {
  function setup() {
    const storage = memoryStorage();
    const hold = createRateLimitHold({ clock: testTimers, storage, publish: () => {} });
    const log = createFakeLog();
    const state = { stopping: false, active: true };
    const restart = vi.fn();
    const reconnecting: (number | null)[] = [];
    const scheduler = createReconnectScheduler({
      timers: testTimers,
      hold,
      log,
      isStopping: () => state.stopping,
      shouldRestart: () => state.active,
      restart,
      onReconnecting: (dueAt) => reconnecting.push(dueAt),
    });
    return { scheduler, hold, log, state, restart, reconnecting };
  }

  it('keeps one reconnect pending, grows the attempt count and restarts only while active', () => {
    const { scheduler, log, state, restart } = setup();
    scheduler.schedule('user-ws-closed-4005');
    scheduler.schedule('interviewer-ws-closed-4005'); // ignored: one is pending
    expect(log.warn).toHaveBeenCalledTimes(1);
    expect(log.warn).toHaveBeenCalledWith(
      '[Deepgram] Scheduling reconnect in 800ms (reason: user-ws-closed-4005, attempt 1)',
    );
    vi.advanceTimersByTime(799);
    expect(restart).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(restart).toHaveBeenCalledTimes(1);
    expect(scheduler.attempts).toBe(1);

    scheduler.schedule('user-ws-closed-4005');
    expect(log.warn).toHaveBeenLastCalledWith(
      '[Deepgram] Scheduling reconnect in 2s (reason: user-ws-closed-4005, attempt 2)',
    );
    state.active = false;
    vi.advanceTimersByTime(1850);
    expect(restart).toHaveBeenCalledTimes(1);
    expect(scheduler.attempts).toBe(2);

    scheduler.markConnected();
    expect(scheduler.attempts).toBe(0);
    state.stopping = true;
    scheduler.schedule('x');
    expect(scheduler.pending).toBe(false);
  });

  it('a rate-limited reason holds both speakers for at least 90 s, then clears its flag', () => {
    const { scheduler, hold, restart } = setup();
    scheduler.schedule('user-ws-closed-1013');
    expect(scheduler.rateLimited).toBe(true);
    expect(hold.remaining()).toBe(90_000);
    vi.advanceTimersByTime(89_999);
    expect(restart).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(restart).toHaveBeenCalledTimes(1);
    expect(scheduler.rateLimited).toBe(false);
  });

  it('tells when the next try is due, through the try itself, until a socket stands', () => {
    const { scheduler, reconnecting } = setup();
    scheduler.schedule('user-socket-open-failed');
    expect(reconnecting).toEqual([T0 + 800]);
    vi.advanceTimersByTime(800);
    // the restart stops capture before it starts again: the try is still under way
    scheduler.cancel();
    expect(reconnecting).toEqual([T0 + 800]);
    scheduler.schedule('user-socket-open-failed');
    expect(reconnecting).toEqual([T0 + 800, T0 + 800 + 1850]);
    scheduler.markConnected();
    expect(reconnecting.at(-1)).toBeNull();

    scheduler.schedule('mic-track-ended');
    scheduler.cancel(); // capture stopping while it waits
    expect(reconnecting.at(-1)).toBeNull();
  });

  it('cancel forgets the pending reconnect', () => {
    const { scheduler, restart } = setup();
    scheduler.schedule('mic-track-ended');
    scheduler.cancel();
    vi.advanceTimersByTime(60_000);
    expect(restart).not.toHaveBeenCalled();
    expect(scheduler.pending).toBe(false);
  });
});
