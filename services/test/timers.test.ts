// Idle sockets and sign-in throttling, on a fake clock.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { IdleTimer } from '../src/idle.ts';
import { Throttle } from '../src/throttle.ts';

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('idle timer', () => {
  it('closes only after a full timeout without messages', () => {
    const onIdle = vi.fn();
    const idle = new IdleTimer(() => 10_000, onIdle);
    for (let i = 0; i < 5; i++) {
      vi.advanceTimersByTime(4000);
      idle.touch();
    }
    expect(onIdle).not.toHaveBeenCalled();
    vi.advanceTimersByTime(9_900);
    expect(onIdle).not.toHaveBeenCalled();
    vi.advanceTimersByTime(110); // the decision comes one turn of the loop after the timeout
    expect(onIdle).toHaveBeenCalledTimes(1);
  });

  it('does not count a stop of the process against a client that kept talking', () => {
    const onIdle = vi.fn();
    const idle = new IdleTimer(() => 10_000, onIdle);
    vi.advanceTimersByTime(5000);
    idle.touch();
    // the process is stopped for 70 s; at the resume every timer is overdue and runs before the
    // messages the client sent meanwhile are read
    vi.setSystemTime(Date.now() + 70_000);
    vi.advanceTimersByTime(10_000);
    expect(onIdle).not.toHaveBeenCalled();
    // the client's heartbeats, read after the resume, keep it open
    idle.touch();
    vi.advanceTimersByTime(9000);
    expect(onIdle).not.toHaveBeenCalled();
    // and a client that really went silent is still closed a timeout later
    vi.advanceTimersByTime(20_000);
    expect(onIdle).toHaveBeenCalledTimes(1);
  });

  it('lets a message read in the same turn as the timer keep the socket', () => {
    const onIdle = vi.fn();
    const idle = new IdleTimer(() => 1000, onIdle);
    vi.advanceTimersByTime(1000); // the timer is due; the decision waits for this turn's reads
    idle.touch();
    vi.advanceTimersByTime(0);
    expect(onIdle).not.toHaveBeenCalled();
  });
});

describe('throttle', () => {
  it('blocks a key after the maximum of failures and frees it once they age out', () => {
    const t = new Throttle(3, 60_000);
    for (let i = 0; i < 3; i++) {
      expect(t.blocked('a')).toBe(false);
      t.fail('a');
      vi.advanceTimersByTime(10_000);
    }
    expect(t.blocked('a')).toBe(true);
    expect(t.blocked('b')).toBe(false);
    vi.advanceTimersByTime(30_001); // the first failure leaves the window
    expect(t.blocked('a')).toBe(false);
  });
});
