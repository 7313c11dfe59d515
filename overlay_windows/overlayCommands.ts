/**
 * Overlay commands: the one vocabulary of actions that drive the live overlay, the global chords
 * that produce them, and the in-window bus every command passes through whatever its source.
 * The bus drops a repeat of the same command within 140 ms, so a chord that arrives both as a
 * global shortcut and as an in-window key acts once.
 */

import type { OverlayMode } from './windowGeometry';

export type AnswerCategory = 'system-design' | 'behavioral';
export type OverlayModeName = OverlayMode;

/** Every overlay command, by action, with its extra field. */
export type OverlayCommand =
  | { action: 'answer' }
  | { action: 'category-answer'; category: AnswerCategory }
  | { action: 'screenshot' }
  | { action: 'toggle-pointer-passthrough' }
  | { action: 'scroll-answer'; direction: 'up' | 'down' }
  | { action: 'history-nav'; direction: 'prev' | 'next' }
  | { action: 'pin' }
  | { action: 'toggle-pause' }
  | { action: 'set-pause'; value: boolean }
  | { action: 'end-session' }
  | { action: 'set-opacity'; value: number }
  | { action: 'set-stealth' }
  | { action: 'set-pointer-passthrough'; value: boolean }
  | { action: 'set-theme'; theme: 'dark' | 'light' }
  | { action: 'set-mode'; mode: OverlayModeName }
  | { action: 'font-up' }
  | { action: 'font-down' };

export type OverlayCommandAction = OverlayCommand['action'];

/** Where a command came from. */
export type OverlayCommandSource = 'global-shortcut' | 'window-keyboard' | 'cross-window';

/** The event that carries a command from another window to the overlay. */
export const OVERLAY_COMMAND_EVENT = 'velmo-overlay-command';

export interface GlobalChord<Name extends string = string> {
  name: Name;
  /**
   * The chord first, then its fallbacks in the order they are tried. The shell reads both
   * spellings of a modifier ("Ctrl"/"Control", "Cmd"/"Command") as one, so no chord is listed in
   * both.
   */
  chords: readonly string[];
  command: OverlayCommand;
}

export const LIVE_OVERLAY_GLOBAL_SHORTCUTS = [
  { name: 'answer', chords: ['CommandOrControl+Alt+KeyA'], command: { action: 'answer' } },
  { name: 'screenshot', chords: ['CommandOrControl+Alt+KeyS'], command: { action: 'screenshot' } },
  {
    name: 'pointerPassthrough',
    chords: ['CommandOrControl+Alt+KeyP'],
    command: { action: 'toggle-pointer-passthrough' },
  },
] as const satisfies readonly GlobalChord[];

export const CATEGORY_SHORTCUT_CHORDS = [
  {
    name: 'system-design',
    chords: ['CommandOrControl+Alt+Digit4'],
    command: { action: 'category-answer', category: 'system-design' },
  },
  {
    name: 'behavioral',
    chords: ['CommandOrControl+Alt+Digit5'],
    command: { action: 'category-answer', category: 'behavioral' },
  },
] as const satisfies readonly GlobalChord<AnswerCategory>[];

export const LIVE_OVERLAY_SCROLL_GLOBAL_SHORTCUTS = [
  {
    name: 'scrollAnswerUp',
    chords: ['Control+Alt+Command+ArrowUp', 'Control+Alt+Command+KeyU'],
    command: { action: 'scroll-answer', direction: 'up' },
  },
  {
    name: 'scrollAnswerDown',
    chords: ['Control+Alt+Command+ArrowDown', 'Control+Alt+Command+KeyI'],
    command: { action: 'scroll-answer', direction: 'down' },
  },
] as const satisfies readonly GlobalChord[];

export const LIVE_OVERLAY_HISTORY_GLOBAL_SHORTCUTS = [
  {
    name: 'historyPrev',
    chords: ['Control+Alt+Command+ArrowLeft', 'Control+Alt+Command+KeyH'],
    command: { action: 'history-nav', direction: 'prev' },
  },
  {
    name: 'historyNext',
    chords: ['Control+Alt+Command+ArrowRight', 'Control+Alt+Command+KeyL'],
    command: { action: 'history-nav', direction: 'next' },
  },
] as const satisfies readonly GlobalChord[];

export type FallbackChordName =
  | (typeof LIVE_OVERLAY_SCROLL_GLOBAL_SHORTCUTS)[number]['name']
  | (typeof LIVE_OVERLAY_HISTORY_GLOBAL_SHORTCUTS)[number]['name'];
export type GlobalChordName =
  (typeof LIVE_OVERLAY_GLOBAL_SHORTCUTS)[number]['name'] | AnswerCategory | FallbackChordName;

/** A repeat of the same command within this many milliseconds is dropped. */
export const OVERLAY_COMMAND_DEDUPE_MS = 140;

export type OverlayCommandHandler = (command: OverlayCommand, source: OverlayCommandSource) => void;

export interface OverlayCommandBus {
  subscribe(handler: OverlayCommandHandler): () => void;
  dispatch(command: OverlayCommand, source: OverlayCommandSource): boolean;
  resetDedupe(): void;
}

/** A bus with its own subscribers and duplicate memory; `now` gives milliseconds. */
export function createOverlayCommandBus(now: () => number = Date.now): OverlayCommandBus {
  const handlers = new Set<{ handler: OverlayCommandHandler }>();
  let last: { signature: string; time: number } | undefined;
  return {
    subscribe(handler) {
      // Wrapped so that one function subscribed twice counts twice and leaves once per call.
      const entry = { handler };
      handlers.add(entry);
      return () => {
        handlers.delete(entry);
      };
    },
    dispatch(command, source) {
      const signature = JSON.stringify(command);
      const time = now();
      if (last && last.signature === signature && time - last.time < OVERLAY_COMMAND_DEDUPE_MS) {
        return false;
      }
      last = { signature, time };
      // A throwing subscriber stops the rest for this command; the error reaches the caller.
      for (const entry of [...handlers]) entry.handler(command, source);
      return true;
    },
    resetDedupe() {
      last = undefined;
    },
  };
}

const pageBus = createOverlayCommandBus(() => performance.now());

/** Adds a handler to this page's bus; returns a function that removes it. */
export function subscribeLiveOverlayCommands(handler: OverlayCommandHandler): () => void {
  return pageBus.subscribe(handler);
}

/** Delivers a command to every subscriber; false when dropped as a repeat within 140 ms. */
export function dispatchLiveOverlayCommand(
  command: OverlayCommand,
  source: OverlayCommandSource,
): boolean {
  return pageBus.dispatch(command, source);
}

/** Forgets the last accepted command. */
export function resetLiveOverlayCommandDedupe(): void {
  pageBus.resetDedupe();
}

const PLAIN_ACTIONS: readonly string[] = [
  'answer',
  'screenshot',
  'toggle-pointer-passthrough',
  'pin',
  'toggle-pause',
  'end-session',
  'set-stealth',
  'font-up',
  'font-down',
];

/** Whether a value from another window is an overlay command of the vocabulary above. */
export function isOverlayCommand(value: unknown): value is OverlayCommand {
  if (typeof value !== 'object' || value === null) return false;
  const c = value as Record<string, unknown>;
  switch (c.action) {
    case 'category-answer':
      return c.category === 'system-design' || c.category === 'behavioral';
    case 'scroll-answer':
      return c.direction === 'up' || c.direction === 'down';
    case 'history-nav':
      return c.direction === 'prev' || c.direction === 'next';
    case 'set-pause':
    case 'set-pointer-passthrough':
      return typeof c.value === 'boolean';
    case 'set-opacity':
      return typeof c.value === 'number' && Number.isFinite(c.value);
    case 'set-theme':
      return c.theme === 'dark' || c.theme === 'light';
    case 'set-mode':
      return c.mode === 'full' || c.mode === 'coding' || c.mode === 'stealth';
    default:
      return typeof c.action === 'string' && PLAIN_ACTIONS.includes(c.action);
  }
}
