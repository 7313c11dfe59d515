/**
 * The overlay's in-window keys: one ordered list of rules, the first that matches decides. The
 * answer, click-through, scroll, history and screenshot keys become overlay commands, so that a
 * press seen both here and as a global shortcut acts once (the bus drops the repeat).
 */
import {
  categoryFromOverlayKeydown,
  isLiveOverlayCmdAltChord,
} from '../overlay_windows/globalShortcuts';
import type { AnswerCategory, OverlayCommand } from '../overlay_windows/overlayCommands';
import type { OverlayMode } from './overlayStore';

export interface OverlayKeyInput {
  code: string;
  key: string;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  repeat: boolean;
}

/** Where the key press came from, as far as the rules care. */
export type KeyOrigin = 'button-or-link' | 'no-drag' | 'text-field' | 'surface';

export interface OverlayKeyContext {
  moveMode: boolean;
  screenshotsSupported: boolean;
  origin: KeyOrigin;
}

export type OverlayKeyAction =
  | { kind: 'toggle-move' }
  | { kind: 'command'; command: OverlayCommand }
  | { kind: 'size'; mode: OverlayMode }
  | { kind: 'category'; category: AnswerCategory }
  | { kind: 'leave-move' }
  | { kind: 'nudge'; dx: number; dy: number }
  /** Matched and deliberately does nothing. */
  | { kind: 'swallow' }
  | { kind: 'answer' }
  | { kind: 'copy' }
  | { kind: 'clear' }
  | { kind: 'pin' }
  | { kind: 'cycle-size' }
  | { kind: 'history'; direction: 'prev' | 'next' }
  | { kind: 'toggle-pause' }
  | { kind: 'toggle-controls' }
  | { kind: 'text-size'; delta: 1 | -1 }
  | { kind: 'end-session' }
  | { kind: 'escape' };

const ARROWS: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

const SIZE_KEYS: Record<string, OverlayMode> = {
  Digit1: 'full',
  Numpad1: 'full',
  Digit2: 'coding',
  Numpad2: 'coding',
  Digit3: 'stealth',
  Numpad3: 'stealth',
};

const isEnter = (code: string) => code === 'Enter' || code === 'NumpadEnter';

/** The action of a key press, or null when no rule matches (the key goes on as usual). */
export function overlayKeyAction(
  e: OverlayKeyInput,
  context: OverlayKeyContext,
): OverlayKeyAction | null {
  const cmdAlt = isLiveOverlayCmdAltChord(e);
  const cmd = e.metaKey || e.ctrlKey;
  const cmdOnly = cmd && !e.altKey;
  const hyper = e.ctrlKey && e.altKey && e.metaKey && !e.shiftKey;
  const code = e.code;

  if (cmdAlt && code === 'KeyM') return { kind: 'toggle-move' };
  if (cmdAlt && code === 'KeyA') return { kind: 'command', command: { action: 'answer' } };
  if (cmdAlt && code === 'KeyP') {
    return { kind: 'command', command: { action: 'toggle-pointer-passthrough' } };
  }
  if (hyper && (code === 'ArrowUp' || code === 'KeyU' || code === 'ArrowDown' || code === 'KeyI')) {
    const direction = code === 'ArrowUp' || code === 'KeyU' ? 'up' : 'down';
    return { kind: 'command', command: { action: 'scroll-answer', direction } };
  }
  if (
    hyper &&
    (code === 'ArrowLeft' || code === 'KeyH' || code === 'ArrowRight' || code === 'KeyL')
  ) {
    const direction = code === 'ArrowLeft' || code === 'KeyH' ? 'prev' : 'next';
    return { kind: 'command', command: { action: 'history-nav', direction } };
  }
  if (cmdAlt && SIZE_KEYS[code]) return { kind: 'size', mode: SIZE_KEYS[code] };
  const category = categoryFromOverlayKeydown(e);
  if (category) return { kind: 'category', category };
  if (context.moveMode && (code === 'Escape' || isEnter(code))) return { kind: 'leave-move' };
  const arrow = ARROWS[code];
  if (arrow && (context.moveMode || cmdAlt)) {
    if (e.ctrlKey && e.altKey && e.metaKey) return { kind: 'swallow' };
    const step = e.shiftKey ? 48 : 16;
    return { kind: 'nudge', dx: arrow[0] * step, dy: arrow[1] * step };
  }
  if (isEnter(code) && !e.repeat && !e.shiftKey && !e.altKey) {
    const blocked =
      context.origin === 'button-or-link' ||
      context.origin === 'no-drag' ||
      (context.origin === 'text-field' && !cmd);
    if (!blocked) return { kind: 'answer' };
  }
  if (cmdOnly && e.shiftKey && code === 'KeyC') return { kind: 'copy' };
  if (cmdOnly && !e.shiftKey && code === 'KeyX') return { kind: 'clear' };
  if (
    context.screenshotsSupported &&
    ((cmdOnly && e.shiftKey && code === 'KeyS') ||
      (cmdAlt && code === 'KeyS') ||
      code === 'PrintScreen')
  ) {
    return { kind: 'command', command: { action: 'screenshot' } };
  }
  if (cmdOnly && e.shiftKey && code === 'KeyP') return { kind: 'pin' };
  if (cmdOnly && e.shiftKey && code === 'KeyH') return { kind: 'cycle-size' };
  if (cmd && code === 'PageUp') return { kind: 'history', direction: 'prev' };
  if (cmd && code === 'PageDown') return { kind: 'history', direction: 'next' };
  if (cmdOnly && e.shiftKey && code === 'KeyL') return { kind: 'toggle-pause' };
  if (cmdOnly && !e.shiftKey && code === 'Comma') return { kind: 'toggle-controls' };
  if (cmdOnly && code === 'BracketRight') return { kind: 'text-size', delta: 1 };
  if (cmdOnly && code === 'BracketLeft') return { kind: 'text-size', delta: -1 };
  if (cmdOnly && e.shiftKey && code === 'KeyQ') return { kind: 'end-session' };
  if (code === 'Escape') return { kind: 'escape' };
  return null;
}

/** How the rules see the element a key press came from. */
export function keyOriginOf(target: EventTarget | null): KeyOrigin {
  if (!(target instanceof Element)) return 'surface';
  if (target.closest('button, a[href], [role="button"]')) return 'button-or-link';
  if (target.closest('input, textarea, select, [contenteditable="true"]')) return 'text-field';
  if (target.closest('[data-no-drag]')) return 'no-drag';
  return 'surface';
}
