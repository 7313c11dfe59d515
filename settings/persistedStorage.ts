/**
 * Local storage for the persisted preference stores, where a refused or missing storage
 * (privacy mode, quota, no window) never breaks a change: the change still takes effect in
 * memory, and reads then find nothing stored.
 */
import { createJSONStorage, type PersistStorage, type StateStorage } from 'zustand/middleware';

const safeLocalStorage: StateStorage = {
  getItem(name) {
    try {
      return globalThis.localStorage?.getItem(name) ?? null;
    } catch {
      return null;
    }
  },
  setItem(name, value) {
    try {
      globalThis.localStorage?.setItem(name, value);
    } catch {
      // Not stored; the state in memory is still current.
    }
  },
  removeItem(name) {
    try {
      globalThis.localStorage?.removeItem(name);
    } catch {
      // Nothing to remove.
    }
  },
};

/** JSON storage over local storage for a store persisted as `{"state": …, "version": 0}`. */
export function persistedLocalStorage<S>(): PersistStorage<S> {
  return createJSONStorage<S>(() => safeLocalStorage)!;
}

/** The stored record's state when it is an object, else nothing. */
export function storedObject(value: unknown): Record<string, unknown> | undefined {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : undefined;
}
