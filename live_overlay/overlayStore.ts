/**
 * The live overlay's preferences and switches. Opacity, theme, size mode, the interviewer's
 * device and the zoom level are kept under "velmo-overlay-storage" from one live session to the
 * next; the rest start afresh with every page load. Stealth is always on after a load and
 * click-through always off, whatever was stored.
 */
import { createStore } from 'zustand';
import { persist } from 'zustand/middleware';
import { boundStore } from '../common/boundStore';
import {
  jsonRecordStorage,
  localPersistedStorage,
  storedObject,
  type KeyValueStorage,
} from '../common/persistedStorage';
import { OVERLAY_MODES, type OverlayMode } from '../overlay_windows/windowGeometry';

export const OVERLAY_STORE_KEY = 'velmo-overlay-storage';

export type OverlayTheme = 'dark' | 'light';
export { OVERLAY_MODES, type OverlayMode };

export interface OverlayPreferences {
  isPaused: boolean;
  isStealth: boolean;
  noPointerMode: boolean;
  /** Background strength of the overlay's glass, 0 to 100. */
  opacity: number;
  theme: OverlayTheme;
  mode: OverlayMode;
  /** Empty: the capture pipeline chooses. */
  interviewerDeviceId: string;
  zoomLevel: number;
  /** End of the transcription's rate-limit hold, ms since the epoch; 0 when none. */
  sttHoldUntil: number;
}

export interface OverlayActions {
  togglePause(): void;
  setPause(paused: boolean): void;
  setStealth(): void;
  toggleNoPointerMode(): void;
  setNoPointerMode(on: boolean): void;
  setOpacity(opacity: number): void;
  setTheme(theme: OverlayTheme): void;
  setMode(mode: OverlayMode): void;
  setSttHoldUntil(time: number): void;
}

export type OverlayState = OverlayPreferences & OverlayActions;

export type StoredOverlayPreferences = Pick<
  OverlayPreferences,
  'opacity' | 'zoomLevel' | 'theme' | 'interviewerDeviceId' | 'mode'
>;

export function initialOverlayPreferences(): OverlayPreferences {
  return {
    isPaused: false,
    isStealth: true,
    noPointerMode: false,
    opacity: 75,
    theme: 'dark',
    mode: 'full',
    interviewerDeviceId: '',
    zoomLevel: 1.1,
    sttHoldUntil: 0,
  };
}

/** The stored members that have the right type; anything else keeps the current value. */
function readStored(value: unknown): Partial<StoredOverlayPreferences> {
  const stored = storedObject(value) ?? {};
  const out: Partial<StoredOverlayPreferences> = {};
  if (typeof stored.opacity === 'number' && Number.isFinite(stored.opacity)) {
    out.opacity = stored.opacity;
  }
  if (typeof stored.zoomLevel === 'number' && Number.isFinite(stored.zoomLevel)) {
    out.zoomLevel = stored.zoomLevel;
  }
  if (stored.theme === 'dark' || stored.theme === 'light') out.theme = stored.theme;
  if (typeof stored.interviewerDeviceId === 'string') {
    out.interviewerDeviceId = stored.interviewerDeviceId;
  }
  if ((OVERLAY_MODES as readonly unknown[]).includes(stored.mode)) {
    out.mode = stored.mode as OverlayMode;
  }
  return out;
}

/** An overlay preferences store over `storage`; each window has its own. */
export function createOverlayStore({ storage }: { storage: KeyValueStorage }) {
  return createStore<OverlayState>()(
    persist(
      (set) => ({
        ...initialOverlayPreferences(),
        togglePause: () => set((s) => ({ isPaused: !s.isPaused })),
        setPause: (paused) => set({ isPaused: paused }),
        setStealth: () => set({ isStealth: true }),
        toggleNoPointerMode: () => set((s) => ({ noPointerMode: !s.noPointerMode })),
        setNoPointerMode: (on) => set({ noPointerMode: on }),
        setOpacity: (opacity) => set({ opacity }),
        setTheme: (theme) => set({ theme }),
        setMode: (mode) => set({ mode }),
        setSttHoldUntil: (time) => set({ sttHoldUntil: time }),
      }),
      {
        name: OVERLAY_STORE_KEY,
        version: 0,
        // A record of another version is ignored, and left as it is until the user changes
        // something.
        storage: jsonRecordStorage<StoredOverlayPreferences>(storage, { onlyVersion: 0 }),
        partialize: ({ opacity, zoomLevel, theme, interviewerDeviceId, mode }) => ({
          opacity,
          zoomLevel,
          theme,
          interviewerDeviceId,
          mode,
        }),
        merge: (persisted, current) => ({
          ...current,
          ...readStored(persisted),
          isStealth: true,
          noPointerMode: false,
        }),
      },
    ),
  );
}

export type OverlayStore = ReturnType<typeof createOverlayStore>;

/** This window's overlay preferences. */
export const useOverlayStore = boundStore(createOverlayStore({ storage: localPersistedStorage }));
