/**
 * The permission dialog's rules: which rows it shows, when it counts as allowed, which request
 * it makes by itself, and how it keeps both states fresh (a refresh overtaken by a newer one is
 * discarded).
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import type { PermissionAccess, PermissionState } from './permissionAccess';

export const SETTINGS_RECHECKS = 10;
export const SETTINGS_RECHECK_MS = 1500;

export interface PermissionStates {
  mic: PermissionState;
  screen: PermissionState;
}

export function dialogRows(states: PermissionStates, requireScreen: boolean, insideShell: boolean) {
  const showScreen = requireScreen && insideShell;
  const allowed =
    states.mic === 'granted' &&
    (!showScreen || states.screen === 'granted' || states.screen === 'unsupported');
  return { showScreen, allowed };
}

export interface AutomaticMarks {
  mic: boolean;
  screen: boolean;
}

/** The request the dialog makes without a click, if any (each once per opening). */
export function automaticRequest(
  states: PermissionStates,
  showScreen: boolean,
  marks: AutomaticMarks,
  busy: boolean,
): 'mic' | 'screen' | null {
  if (busy) return null;
  if (states.mic === 'prompt') return marks.mic ? null : 'mic';
  if (showScreen && states.mic === 'granted' && states.screen === 'prompt' && !marks.screen) {
    return 'screen';
  }
  return null;
}

export interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const windowTimers: Timers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** Both states at once; outside the shell nothing needs asking, so both count as granted. */
async function readStates(access: PermissionAccess): Promise<PermissionStates> {
  if (!access.insideShell()) return { mic: 'granted', screen: 'granted' };
  const [mic, screen] = await Promise.all([
    access.micState().catch(() => 'unsupported' as const),
    access.screenState().catch(() => 'unsupported' as const),
  ]);
  return { mic, screen };
}

const CHECKING: PermissionStates = { mic: 'checking', screen: 'checking' };

/**
 * Both states, read when the dialog opens, whenever the window regains focus or becomes visible, and on
 * `refresh`; `recheckAfterSettings` reads them again every 1.5 s, ten times.
 */
export function usePermissionStates(access: PermissionAccess, timers: Timers = windowTimers) {
  const [states, setStates] = useState<PermissionStates>(CHECKING);
  const latest = useRef(0);
  const rechecks = useRef<unknown>(null);

  const refresh = useCallback(async () => {
    const turn = ++latest.current;
    const next = await readStates(access);
    if (turn === latest.current) setStates(next);
  }, [access]);

  const stopRechecks = useCallback(() => {
    if (rechecks.current !== null) timers.clearTimeout(rechecks.current);
    rechecks.current = null;
  }, [timers]);

  const recheckAfterSettings = useCallback(() => {
    stopRechecks();
    let left = SETTINGS_RECHECKS;
    const tick = () => {
      void refresh();
      left -= 1;
      rechecks.current = left > 0 ? timers.setTimeout(tick, SETTINGS_RECHECK_MS) : null;
    };
    rechecks.current = timers.setTimeout(tick, SETTINGS_RECHECK_MS);
  }, [refresh, stopRechecks, timers]);

  /** A request's answer; a refresh already under way is discarded, as it may predate it. */
  const apply = useCallback((answer: Partial<PermissionStates>) => {
    latest.current += 1;
    setStates((current) => ({ ...current, ...answer }));
  }, []);

  useEffect(() => {
    void refresh();
    const onVisible = () => {
      if (document.visibilityState === 'visible') void refresh();
    };
    const onFocus = () => void refresh();
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisible);
      stopRechecks();
    };
  }, [refresh, stopRechecks]);

  return { states, apply, refresh, recheckAfterSettings };
}
