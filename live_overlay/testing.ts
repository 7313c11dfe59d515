/** Stores of one overlay session for tests: real stores over memory storage and a set clock. */
import { createInterviewStore } from '../audio/interviewStore';
import { createSafeStorage } from '../common/persistedStorage';
import type { TranscriptEntry } from '../common/transcript';
import { createLiveSessionStore } from './liveSession';
import { createOverlayStore } from './overlayStore';

export const T0 = Date.UTC(2026, 11, 15, 10, 0, 0);

export function overlaySessionFixture() {
  const memory = new Map<string, string>();
  const storage = createSafeStorage(() => ({
    getItem: (k) => memory.get(k) ?? null,
    setItem: (k, v) => void memory.set(k, v),
    removeItem: (k) => void memory.delete(k),
  }));
  const clock = { now: T0, monotonic: 1000 };
  const interview = createInterviewStore({
    storage,
    runtime: {
      now: () => clock.now,
      random: () => 0.5,
      setTimeout: (callback, ms) => setTimeout(callback, ms),
      clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    },
    persistIntervalMs: 0,
  });
  const overlay = createOverlayStore({ storage });
  const session = createLiveSessionStore();
  let ids = 0;
  const newId = () => `id-${++ids}`;
  const say = (speaker: TranscriptEntry['speaker'], text: string, at = clock.now) =>
    interview.getState().addTranscriptEntry({
      speaker,
      text,
      timestamp: at,
      isQuestion: text.includes('?'),
      confidence: 1,
      keywords: [],
    });
  return { interview, overlay, session, clock, newId, say };
}
