/**
 * Time, timers and randomness of the live-session modules, behind one replaceable seam so that
 * tests and benchmarks can run a session on a simulated clock with exact, repeatable results.
 * The defaults look the platform functions up at every call, so fake timers installed later
 * (for example by a test runner) are honoured too.
 */
export type TimerHandle = unknown;

export interface LiveRuntime {
  /** Wall-clock milliseconds since the epoch. */
  now(): number;
  /** Monotonic milliseconds from an arbitrary origin. */
  monotonicNow(): number;
  /** A number in [0, 1). */
  random(): number;
  setTimeout(callback: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
}

const platformRuntime: LiveRuntime = {
  now: () => Date.now(),
  monotonicNow: () =>
    typeof performance !== 'undefined' && typeof performance.now === 'function'
      ? performance.now()
      : Date.now(),
  random: () => Math.random(),
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** The runtime in force; read its members at call time, never cache them. */
export const liveRuntime: LiveRuntime = { ...platformRuntime };

/** Replaces some members of the runtime (tests, benchmarks). */
export function setLiveRuntime(overrides: Partial<LiveRuntime>): void {
  Object.assign(liveRuntime, overrides);
}

/** Restores the platform runtime. */
export function resetLiveRuntime(): void {
  Object.assign(liveRuntime, platformRuntime);
}

/** Random base-36 text of up to 13 characters (the digits after "0."). */
export function randomBase36(random: () => number = liveRuntime.random): string {
  return random().toString(36).slice(2, 15);
}

/** A random identifier: two random base-36 strings joined. */
export function generateId(random: () => number = liveRuntime.random): string {
  return randomBase36(random) + randomBase36(random);
}
