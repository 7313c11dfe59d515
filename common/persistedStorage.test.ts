import { describe, expect, it } from 'vitest';
import { createSafeStorage, jsonRecordStorage, type KeyValueStorage } from './persistedStorage';

/** A backing storage that can be told to refuse reads, writes or to be missing altogether. */
function flakyBacking() {
  const data = new Map<string, string>();
  const state = { refuseWrites: false, refuseReads: false };
  const backing: KeyValueStorage = {
    getItem(key) {
      if (state.refuseReads) throw new DOMException('denied', 'SecurityError');
      return data.get(key) ?? null;
    },
    setItem(key, value) {
      if (state.refuseWrites) throw new DOMException('quota', 'QuotaExceededError');
      data.set(key, value);
    },
    removeItem: (key) => void data.delete(key),
  };
  return { backing, data, state };
}

describe('safe storage', () => {
  it('keeps the newest value in memory while the backing storage refuses writes', () => {
    const { backing, data, state } = flakyBacking();
    const storage = createSafeStorage(() => backing);
    storage.setItem('k', 'one');
    state.refuseWrites = true;
    expect(() => storage.setItem('k', 'two')).not.toThrow();
    expect(storage.getItem('k')).toBe('two');
    expect(data.get('k')).toBe('one');
    state.refuseWrites = false;
    storage.setItem('k', 'three');
    expect(data.get('k')).toBe('three');
    expect(storage.getItem('k')).toBe('three');
    storage.removeItem('k');
    expect(storage.getItem('k')).toBeNull();
  });

  it.each([
    ['missing', () => undefined],
    [
      'throwing when reached',
      () => {
        throw new DOMException('denied', 'SecurityError');
      },
    ],
  ])('works in memory when the backing storage is %s', (_, reach) => {
    const storage = createSafeStorage(reach);
    expect(storage.getItem('k')).toBeNull();
    storage.setItem('k', 'v');
    expect(storage.getItem('k')).toBe('v');
  });

  it('reads nothing, without throwing, when the backing storage refuses reads', () => {
    const { backing, state } = flakyBacking();
    const storage = createSafeStorage(() => backing);
    storage.setItem('k', 'v');
    state.refuseReads = true;
    expect(storage.getItem('k')).toBeNull();
  });
});

describe('record storage', () => {
  const over = (text: string, onlyVersion?: number) => {
    const storage = createSafeStorage(() => undefined);
    storage.setItem('k', text);
    return jsonRecordStorage<{ a: number }>(storage, { onlyVersion }).getItem('k');
  };

  it.each([
    ['unreadable text', '{not json', undefined, null],
    ['a bare value', '42', undefined, null],
    ['a record of the expected version', '{"state":{"a":1},"version":0}', 0, { a: 1 }],
    ['a record of another version', '{"state":{"a":1},"version":1}', 0, null],
    ['any version when none is required', '{"state":{"a":1},"version":7}', undefined, { a: 1 }],
  ])('reads %s', (_, text, onlyVersion, state) => {
    const record = over(text, onlyVersion) as { state: unknown } | null;
    expect(record === null ? null : record.state).toEqual(state);
  });
});
