import { describe, expect, it, vi } from 'vitest';
import {
  CATEGORY_SHORTCUT_CHORDS,
  createOverlayCommandBus,
  LIVE_OVERLAY_GLOBAL_SHORTCUTS,
  LIVE_OVERLAY_HISTORY_GLOBAL_SHORTCUTS,
  LIVE_OVERLAY_SCROLL_GLOBAL_SHORTCUTS,
  type OverlayCommand,
} from './overlayCommands';

function busAt(start = 1000) {
  let now = start;
  const bus = createOverlayCommandBus(() => now);
  const seen: [OverlayCommand, string][] = [];
  bus.subscribe((command, source) => seen.push([command, source]));
  return { bus, seen, advance: (ms: number) => (now += ms) };
}

describe('overlay command bus', () => {
  it('drops the same command within 140 ms, whatever its source, and delivers it again after', () => {
    const { bus, seen, advance } = busAt();
    expect(bus.dispatch({ action: 'answer' }, 'global-shortcut')).toBe(true);
    advance(139);
    expect(bus.dispatch({ action: 'answer' }, 'window-keyboard')).toBe(false);
    // A dropped repeat does not extend the window: 141 ms after the accepted one it passes.
    advance(2);
    expect(bus.dispatch({ action: 'answer' }, 'window-keyboard')).toBe(true);
    advance(200);
    expect(bus.dispatch({ action: 'answer' }, 'global-shortcut')).toBe(true);
    expect(seen.map(([, source]) => source)).toEqual([
      'global-shortcut',
      'window-keyboard',
      'global-shortcut',
    ]);
  });

  it('treats exactly 140 ms apart as a new press', () => {
    const { bus, advance } = busAt();
    bus.dispatch({ action: 'screenshot' }, 'global-shortcut');
    advance(140);
    expect(bus.dispatch({ action: 'screenshot' }, 'global-shortcut')).toBe(true);
  });

  it.each<[OverlayCommand, OverlayCommand]>([
    [
      { action: 'scroll-answer', direction: 'up' },
      { action: 'scroll-answer', direction: 'down' },
    ],
    [
      { action: 'category-answer', category: 'behavioral' },
      { action: 'category-answer', category: 'system-design' },
    ],
    [{ action: 'answer' }, { action: 'screenshot' }],
  ])('delivers %j and then %j at once', (first, second) => {
    const { bus, seen } = busAt();
    expect(bus.dispatch(first, 'global-shortcut')).toBe(true);
    expect(bus.dispatch(second, 'global-shortcut')).toBe(true);
    expect(seen.map(([c]) => c)).toEqual([first, second]);
  });

  it('only the last accepted command is remembered', () => {
    const { bus } = busAt();
    bus.dispatch({ action: 'answer' }, 'global-shortcut');
    bus.dispatch({ action: 'pin' }, 'cross-window');
    expect(bus.dispatch({ action: 'answer' }, 'global-shortcut')).toBe(true);
  });

  it('a throwing subscriber stops the later ones, reaches the caller, and still counts', () => {
    const bus = createOverlayCommandBus(() => 0);
    const calls: string[] = [];
    bus.subscribe(() => calls.push('first'));
    bus.subscribe(() => {
      throw new Error('broken');
    });
    bus.subscribe(() => calls.push('third'));
    expect(() => bus.dispatch({ action: 'font-up' }, 'cross-window')).toThrow('broken');
    expect(calls).toEqual(['first']);
    expect(bus.dispatch({ action: 'font-up' }, 'cross-window')).toBe(false);
  });

  it('unsubscribing and resetting the duplicate memory', () => {
    const { bus, seen } = busAt();
    const other = vi.fn();
    const stop = bus.subscribe(other);
    bus.dispatch({ action: 'toggle-pause' }, 'cross-window');
    stop();
    bus.resetDedupe();
    expect(bus.dispatch({ action: 'toggle-pause' }, 'cross-window')).toBe(true);
    expect(other).toHaveBeenCalledTimes(1);
    expect(seen).toHaveLength(2);
  });
});

describe('chord tables', () => {
  it('list the chords in registration order with the arrow chord first', () => {
    const all = [
      ...LIVE_OVERLAY_GLOBAL_SHORTCUTS,
      ...CATEGORY_SHORTCUT_CHORDS,
      ...LIVE_OVERLAY_SCROLL_GLOBAL_SHORTCUTS,
      ...LIVE_OVERLAY_HISTORY_GLOBAL_SHORTCUTS,
    ];
    expect(all.map((e) => [e.name, e.chords[0]])).toEqual([
      ['answer', 'CommandOrControl+Alt+KeyA'],
      ['screenshot', 'CommandOrControl+Alt+KeyS'],
      ['pointerPassthrough', 'CommandOrControl+Alt+KeyP'],
      ['system-design', 'CommandOrControl+Alt+Digit4'],
      ['behavioral', 'CommandOrControl+Alt+Digit5'],
      ['scrollAnswerUp', 'Control+Alt+Command+ArrowUp'],
      ['scrollAnswerDown', 'Control+Alt+Command+ArrowDown'],
      ['historyPrev', 'Control+Alt+Command+ArrowLeft'],
      ['historyNext', 'Control+Alt+Command+ArrowRight'],
    ]);
  });
});

describe('isOverlayCommand', () => {
  it.each([
    [{ action: 'answer' }, true],
    [{ action: 'set-mode', mode: 'coding' }, true],
    [{ action: 'set-mode', mode: 'huge' }, false],
    [{ action: 'set-opacity', value: 40 }, true],
    [{ action: 'set-opacity', value: '40' }, false],
    [{ action: 'history-nav', direction: 'up' }, false],
    [{ action: 'category-answer', category: 'behavioral' }, true],
    [{ action: 'launch-rockets' }, false],
    [null, false],
    ['answer', false],
  ])('%j → %s', async (value, expected) => {
    const { isOverlayCommand } = await import('./overlayCommands');
    expect(isOverlayCommand(value)).toBe(expected);
  });
});
