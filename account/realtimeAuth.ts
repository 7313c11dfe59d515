/**
 * The change feed's access token. The backend closes a channel the moment its token expires. The
 * backend client hands the feed a new token only on this window's own auth events, and a token
 * refreshed by the other window reaches this one through the shared storage without one. So the
 * feed is given the session's newest token ahead of every expiry, and before a channel is joined
 * again.
 */
import type { BackendClient } from './authClient';

/** Longest lead before expiry at which the token is handed over again. */
const MAX_LEAD_MS = 30_000;
/** Shortest wait between two hand-overs, and the retry while no usable token is at hand. */
const MIN_WAIT_MS = 1_000;
const RETRY_MS = 5_000;

type Realtime = Pick<BackendClient, 'auth' | 'realtime'>;

/**
 * Hands the change feed the session's newest access token (reading the session refreshes it when
 * it is about to expire); answers the token's expiry in seconds, or null when nobody is signed in.
 */
export async function handRealtimeNewestToken(client: Realtime): Promise<number | null> {
  const { data } = await client.auth.getSession();
  const session = data.session;
  if (!session?.access_token) return null;
  await client.realtime.setAuth(session.access_token);
  return session.expires_at ?? null;
}

export interface TokenTimers {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: TokenTimers = {
  now: () => Date.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** When to hand over the token again, for one expiring at `expiresAt` (seconds). */
export function nextHandOverIn(expiresAt: number, now: number): number {
  const left = expiresAt * 1000 - now;
  if (left <= 0) return RETRY_MS;
  return Math.max(left - Math.min(MAX_LEAD_MS, left / 4), MIN_WAIT_MS);
}

/** Keeps this window's change feed on the newest token while someone is signed in; answers the stop. */
export function keepRealtimeTokenCurrent(
  client: Realtime,
  timers: TokenTimers = realTimers,
): () => void {
  let timer: unknown = null;
  let stopped = false;

  const schedule = (expiresAt: number | null) => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
    if (stopped || expiresAt === null) return;
    timer = timers.setTimeout(
      () => {
        timer = null;
        handRealtimeNewestToken(client).then(schedule, () =>
          schedule(Math.floor(timers.now() / 1000)),
        );
      },
      nextHandOverIn(expiresAt, timers.now()),
    );
  };

  // The event's own session, not a fresh read: with tokens shorter than the client's refresh
  // margin a read refreshes, and its event would start another read.
  const { data } = client.auth.onAuthStateChange((_event, session) => {
    if (session?.access_token) {
      void client.realtime.setAuth(session.access_token);
      schedule(session.expires_at ?? null);
    } else schedule(null);
  });

  return () => {
    stopped = true;
    schedule(null);
    data.subscription.unsubscribe();
  };
}
