/**
 * The progress bar's steps: while work is pending it creeps towards 90 % (fast at first, slower
 * as it goes, never past 90 %); when nothing is pending any more it fills and goes away shortly
 * after, so a short load still reads as finished.
 */
import { createStore } from 'zustand';

export const PROGRESS_STEP_MS = 150;
export const PROGRESS_HIDE_MS = 300;
export const PROGRESS_CEILING = 90;

/** The next step of a pending bar. */
export function nextProgress(percent: number): number {
  if (percent < 40) return percent + 5;
  if (percent < 70) return percent + 2;
  if (percent < PROGRESS_CEILING) return Math.min(PROGRESS_CEILING, percent + 0.5);
  return percent;
}

export interface ProgressTimers {
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(id: unknown): void;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
}

export interface ProgressState {
  visible: boolean;
  percent: number;
  /** Follows the pending-task counter. */
  setPending(pending: boolean): void;
}

export function createProgressStore(timers: ProgressTimers) {
  return createStore<ProgressState>()((set, get) => {
    let pendingNow = false;
    let stepper: unknown = null;
    let hider: unknown = null;
    const stopStepping = () => {
      if (stepper !== null) timers.clearInterval(stepper);
      stepper = null;
    };
    return {
      visible: false,
      percent: 0,
      setPending(pending) {
        if (pending === pendingNow) return;
        pendingNow = pending;
        if (pending) {
          if (hider !== null) timers.clearTimeout(hider);
          hider = null;
          set({ visible: true, percent: 0 });
          // At the ceiling there is nothing left to step: the timer stops rather than wake for nothing.
          stepper = timers.setInterval(() => {
            const percent = nextProgress(get().percent);
            set({ percent });
            if (percent >= PROGRESS_CEILING) stopStepping();
          }, PROGRESS_STEP_MS);
          return;
        }
        stopStepping();
        set({ percent: 100 });
        hider = timers.setTimeout(() => {
          hider = null;
          set({ visible: false, percent: 0 });
        }, PROGRESS_HIDE_MS);
      },
    };
  });
}
