/**
 * The change feed's token between two windows of one sign-in, through the real backend client
 * against the local backend stand-in; the hand-over timer is driven by the test.
 */
import { setTimeout as sleep } from 'node:timers/promises';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { keepRealtimeTokenCurrent, nextHandOverIn, type TokenTimers } from './realtimeAuth';
import { secondWindow, signedInClient, startStandIn, type TestServices } from './testing/standIn';

let svc: TestServices;

beforeAll(async () => {
  svc = await startStandIn();
}, 30_000);
afterAll(async () => {
  await svc?.stop();
});

function drivenTimers() {
  const pending = new Map<number, { run: () => void; ms: number }>();
  let next = 0;
  const timers: TokenTimers = {
    now: () => Date.now(),
    setTimeout: (run, ms) => {
      pending.set(++next, { run, ms });
      return next;
    },
    clearTimeout: (handle) => void pending.delete(handle as number),
  };
  return {
    timers,
    waits: () => [...pending.values()].map((p) => p.ms),
    fire() {
      const due = [...pending.values()];
      pending.clear();
      for (const p of due) p.run();
    },
  };
}

describe('the change feed token', () => {
  it('hands the feed a token another window refreshed, which brought this one no event', async () => {
    const main = await signedInClient(svc);
    const overlay = secondWindow(svc, main);
    const driven = drivenTimers();
    const stop = keepRealtimeTokenCurrent(overlay.client, driven.timers);
    try {
      await expect.poll(() => overlay.client.realtime.accessTokenValue).toBe(main.accessToken);
      // an hour-long token is handed over again half a minute before it expires
      expect(driven.waits()).toHaveLength(1);
      expect(driven.waits()[0]).toBeGreaterThan(3540_000);
      expect(driven.waits()[0]).toBeLessThanOrEqual(3570_000);

      // tokens issued within one second are alike
      await sleep(1100);
      const refreshed = (await main.client.auth.refreshSession()).data.session!.access_token;
      expect(refreshed).not.toBe(main.accessToken);
      expect(overlay.client.realtime.accessTokenValue).toBe(main.accessToken);
      driven.fire();
      await expect.poll(() => overlay.client.realtime.accessTokenValue).toBe(refreshed);
      expect(driven.waits()).toHaveLength(1);
    } finally {
      stop();
    }
    expect(driven.waits()).toEqual([]);
  });

  it.each([
    ['an hour-long token', 3600_000, 3570_000],
    ['a 20-second token', 20_000, 15_000],
    ['a 2-second token', 2_000, 1_500],
    ['a token about to expire', 300, 1_000],
    ['an expired token', -1_000, 5_000],
  ])('hands %s over again in time', (_name, left, wait) => {
    const now = 1_700_000_000_000;
    expect(nextHandOverIn((now + left) / 1000, now)).toBe(wait);
  });
});
