import { describe, expect, it, vi } from 'vitest';
import {
  createProgressStore,
  nextProgress,
  PROGRESS_CEILING,
  PROGRESS_HIDE_MS,
  PROGRESS_STEP_MS,
} from './progressBar';

const realTimers = {
  setInterval: (run: () => void, ms: number) => setInterval(run, ms),
  clearInterval: (id: unknown) => clearInterval(id as ReturnType<typeof setInterval>),
  setTimeout: (run: () => void, ms: number) => setTimeout(run, ms),
  clearTimeout: (id: unknown) => clearTimeout(id as ReturnType<typeof setTimeout>),
};

describe('nextProgress', () => {
  it.each([
    [0, 5],
    [35, 40],
    [40, 42],
    [68, 70],
    [70, 70.5],
    [89.5, 90],
    [89.8, 90],
    [90, 90],
  ])('%d → %d', (from, to) => {
    expect(nextProgress(from)).toBe(to);
  });
});

describe('progress bar on a fake clock', () => {
  it('creeps while pending, stops at 90 %, fills and goes 300 ms after the end', () => {
    vi.useFakeTimers();
    try {
      const bar = createProgressStore(realTimers);
      bar.getState().setPending(true);
      expect(bar.getState()).toMatchObject({ visible: true, percent: 0 });
      vi.advanceTimersByTime(PROGRESS_STEP_MS * 8);
      expect(bar.getState().percent).toBe(40);
      vi.advanceTimersByTime(PROGRESS_STEP_MS * 15);
      expect(bar.getState().percent).toBe(70);
      vi.advanceTimersByTime(60_000);
      expect(bar.getState().percent).toBe(PROGRESS_CEILING);
      expect(vi.getTimerCount()).toBe(0); // nothing wakes while it waits at the ceiling

      bar.getState().setPending(false);
      expect(bar.getState()).toMatchObject({ visible: true, percent: 100 });
      vi.advanceTimersByTime(PROGRESS_HIDE_MS - 1);
      expect(bar.getState().visible).toBe(true);
      vi.advanceTimersByTime(1);
      expect(bar.getState()).toMatchObject({ visible: false, percent: 0 });
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it('new work during the last 300 ms starts the bar again from 0 and keeps it shown', () => {
    vi.useFakeTimers();
    try {
      const bar = createProgressStore(realTimers);
      bar.getState().setPending(true);
      vi.advanceTimersByTime(PROGRESS_STEP_MS * 3);
      bar.getState().setPending(false);
      vi.advanceTimersByTime(100);
      bar.getState().setPending(true);
      expect(bar.getState()).toMatchObject({ visible: true, percent: 0 });
      vi.advanceTimersByTime(PROGRESS_HIDE_MS);
      expect(bar.getState()).toMatchObject({ visible: true, percent: 10 });
    } finally {
      vi.useRealTimers();
    }
  });

  it('an end with nothing pending does nothing', () => {
    const bar = createProgressStore(realTimers);
    bar.getState().setPending(false);
    expect(bar.getState()).toMatchObject({ visible: false, percent: 0 });
  });
});
