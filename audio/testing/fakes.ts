import { vi, type Mock } from 'vitest';
import type { Timers } from '../reconnect';

/** The platform's timers, looked up at every call so that fake timers apply. */
export const testTimers: Timers = {
  now: () => Date.now(),
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

type LogMock = Mock<(...args: unknown[]) => void>;

export function createFakeLog(): { info: LogMock; warn: LogMock; error: LogMock; log: LogMock } {
  return { info: vi.fn(), warn: vi.fn(), error: vi.fn(), log: vi.fn() };
}
