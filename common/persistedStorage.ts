/**
 * Persisted local storage for the interface's stores, under one rule: it never throws, it falls
 * back to memory where the platform refuses (privacy mode, quota, no window), and a read always
 * answers the newest value written, wherever that value had to be kept.
 */
import type { PersistStorage, StorageValue } from 'zustand/middleware';
import type { LiveRuntime, TimerHandle } from './liveRuntime';

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** Storage over `backing` (local storage by default) that never throws. */
export function createSafeStorage(
  backing: () => KeyValueStorage | null | undefined = () => globalThis.localStorage,
): KeyValueStorage {
  // Values whose write the backing storage refused: newer than what it holds.
  const memory = new Map<string, string>();
  const reach = () => {
    try {
      return backing() ?? undefined;
    } catch {
      return undefined;
    }
  };
  return {
    getItem(key) {
      const kept = memory.get(key);
      if (kept !== undefined) return kept;
      try {
        return reach()?.getItem(key) ?? null;
      } catch {
        return null;
      }
    },
    setItem(key, value) {
      try {
        const store = reach();
        if (store) {
          store.setItem(key, value);
          memory.delete(key);
          return;
        }
      } catch {
        // Kept in memory below.
      }
      memory.set(key, value);
    },
    removeItem(key) {
      memory.delete(key);
      try {
        reach()?.removeItem(key);
      } catch {
        // Nothing stored there to remove.
      }
    },
  };
}

/** This page's local storage. */
export const localPersistedStorage = createSafeStorage();

/**
 * A store's record as JSON text in the `{"state": …, "version": n}` form. Unreadable text reads
 * as nothing stored. With `onlyVersion`, a record whose version is another number also reads as
 * nothing, so it is ignored at load and left alone until the user changes something.
 */
export function jsonRecordStorage<S>(
  storage: KeyValueStorage,
  { onlyVersion }: { onlyVersion?: number } = {},
): PersistStorage<S> {
  return {
    getItem(key) {
      const text = storage.getItem(key);
      if (text === null) return null;
      let record: StorageValue<S>;
      try {
        record = JSON.parse(text) as StorageValue<S>;
      } catch {
        return null;
      }
      if (typeof record !== 'object' || record === null) return null;
      const version = (record as { version?: unknown }).version;
      if (onlyVersion !== undefined && typeof version === 'number' && version !== onlyVersion) {
        return null;
      }
      return record;
    },
    setItem: (key, value) => storage.setItem(key, JSON.stringify(value)),
    removeItem: (key) => storage.removeItem(key),
  };
}

/**
 * Writes of live changes wait up to `intervalMs` and only the newest is written; every other
 * write goes out at once, together with any waiting one. A read writes the waiting one first.
 */
export function coalescedStorage<S>(
  storage: PersistStorage<S>,
  {
    intervalMs,
    timers,
  }: { intervalMs: number; timers: Pick<LiveRuntime, 'setTimeout' | 'clearTimeout'> },
) {
  let liveChange = false;
  let pending: { key: string; value: StorageValue<S> } | null = null;
  let timer: TimerHandle | null = null;

  function flush(): void {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
    const write = pending;
    pending = null;
    if (write) void storage.setItem(write.key, write.value);
  }

  const wrapped: PersistStorage<S> = {
    getItem(key) {
      flush();
      return storage.getItem(key);
    },
    setItem(key, value) {
      pending = { key, value };
      if (!liveChange || intervalMs <= 0) flush();
      else timer ??= timers.setTimeout(flush, intervalMs);
    },
    removeItem(key) {
      if (timer !== null) timers.clearTimeout(timer);
      timer = null;
      pending = null;
      return storage.removeItem(key);
    },
  };

  return {
    storage: wrapped,
    flush,
    /** Runs a store change whose write may wait for the next ones. */
    live(change: () => void): void {
      liveChange = true;
      try {
        change();
      } finally {
        liveChange = false;
      }
    },
  };
}

/** The stored record's state when it is an object, else nothing. */
export function storedObject(value: unknown): Record<string, unknown> | undefined {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : undefined;
}
