// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSafeStorage } from '../common/persistedStorage';
import { createOverlayStore } from './overlayStore';

const KEY = 'velmo-overlay-storage';

/** A fresh page load: a new store that reads local storage. */
async function load() {
  return createOverlayStore({ storage: createSafeStorage(() => localStorage) });
}

const stored = () => JSON.parse(localStorage.getItem(KEY)!) as { state: object; version: number };

beforeEach(() => localStorage.clear());
afterEach(() => localStorage.clear());

describe('overlay preferences store', () => {
  it('starts dark, strength 75, full size, not paused, stealth on, click-through off', async () => {
    const store = await load();
    expect(store.getState()).toMatchObject({
      isPaused: false,
      isStealth: true,
      noPointerMode: false,
      opacity: 75,
      theme: 'dark',
      mode: 'full',
      interviewerDeviceId: '',
      zoomLevel: 1.1,
      sttHoldUntil: 0,
    });
  });

  it('saves exactly the stored members after every change and brings them back next time', async () => {
    let store = await load();
    store.getState().setTheme('light');
    store.getState().setOpacity(40);
    store.getState().setMode('coding');
    store.getState().togglePause();
    store.getState().setSttHoldUntil(123);
    expect(stored()).toEqual({
      state: {
        opacity: 40,
        zoomLevel: 1.1,
        theme: 'light',
        interviewerDeviceId: '',
        mode: 'coding',
      },
      version: 0,
    });

    store = await load();
    expect(store.getState()).toMatchObject({
      theme: 'light',
      opacity: 40,
      mode: 'coding',
      isPaused: false,
      sttHoldUntil: 0,
    });
  });

  it('loads with stealth on and click-through off whatever the record says', async () => {
    localStorage.setItem(
      KEY,
      JSON.stringify({
        state: { isStealth: false, noPointerMode: true, isPaused: true, opacity: 20 },
        version: 0,
      }),
    );
    const store = await load();
    expect(store.getState()).toMatchObject({
      isStealth: true,
      noPointerMode: false,
      isPaused: false,
      opacity: 20,
    });
  });

  it.each([
    [
      'a record of version 1',
      JSON.stringify({ state: { opacity: 10, theme: 'light' }, version: 1 }),
    ],
    ['unreadable text', '{not json'],
    [
      'members of the wrong type',
      JSON.stringify({ state: { opacity: '10', mode: 'huge' }, version: 0 }),
    ],
  ])('keeps the defaults for %s', async (_, text) => {
    localStorage.setItem(KEY, text);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = await load();
    expect(store.getState()).toMatchObject({ opacity: 75, theme: 'dark', mode: 'full' });
  });

  it('changes single members only and keeps stealth on', async () => {
    const store = await load();
    const before = store.getState();
    store.getState().setNoPointerMode(true);
    store.getState().toggleNoPointerMode();
    store.getState().toggleNoPointerMode();
    store.getState().setPause(true);
    store.getState().setStealth();
    const after = store.getState();
    expect({ ...after, noPointerMode: before.noPointerMode, isPaused: false }).toEqual(before);
    expect(after).toMatchObject({ noPointerMode: true, isPaused: true, isStealth: true });
  });

  it('keeps working in memory when storage refuses writes', async () => {
    const store = await load();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError');
    });
    expect(() => store.getState().setOpacity(30)).not.toThrow();
    expect(store.getState().opacity).toBe(30);
  });

  it('leaves a record of another version alone until the user changes something', async () => {
    const other = JSON.stringify({ state: { opacity: 10, theme: 'light' }, version: 1 });
    localStorage.setItem(KEY, other);
    const store = await load();
    expect(store.getState().opacity).toBe(75);
    expect(localStorage.getItem(KEY)).toBe(other);
    store.getState().setOpacity(50);
    expect(stored()).toEqual({
      state: { opacity: 50, zoomLevel: 1.1, theme: 'dark', interviewerDeviceId: '', mode: 'full' },
      version: 0,
    });
  });
});
