// Off macOS: the ⌘⌥ chord is Ctrl+Alt, ⌘ alone is Ctrl, ⌃⌥⌘ is Ctrl+Alt+Super.
import { describe, expect, it } from 'vitest';
import { overlayKeyAction, type OverlayKeyContext, type OverlayKeyInput } from './overlayKeys';

function key(chord: string, extra: Partial<OverlayKeyInput> = {}): OverlayKeyInput {
  const parts = chord.split('+');
  const code = parts.pop()!;
  return {
    code,
    key: code,
    ctrlKey: parts.includes('ctrl'),
    altKey: parts.includes('alt'),
    metaKey: parts.includes('meta'),
    shiftKey: parts.includes('shift'),
    repeat: false,
    ...extra,
  };
}

const plain: OverlayKeyContext = { moveMode: false, screenshotsSupported: true, origin: 'surface' };

describe('in-window keys', () => {
  it.each([
    ['ctrl+alt+KeyM', { kind: 'toggle-move' }],
    ['ctrl+alt+KeyA', { kind: 'command', command: { action: 'answer' } }],
    ['ctrl+alt+KeyP', { kind: 'command', command: { action: 'toggle-pointer-passthrough' } }],
    [
      'ctrl+alt+meta+ArrowUp',
      { kind: 'command', command: { action: 'scroll-answer', direction: 'up' } },
    ],
    [
      'ctrl+alt+meta+KeyI',
      { kind: 'command', command: { action: 'scroll-answer', direction: 'down' } },
    ],
    [
      'ctrl+alt+meta+KeyH',
      { kind: 'command', command: { action: 'history-nav', direction: 'prev' } },
    ],
    [
      'ctrl+alt+meta+ArrowRight',
      { kind: 'command', command: { action: 'history-nav', direction: 'next' } },
    ],
    ['ctrl+alt+Digit2', { kind: 'size', mode: 'coding' }],
    ['ctrl+alt+Numpad3', { kind: 'size', mode: 'stealth' }],
    ['ctrl+alt+Digit4', { kind: 'category', category: 'system-design' }],
    ['ctrl+alt+Numpad5', { kind: 'category', category: 'behavioral' }],
    ['ctrl+alt+ArrowLeft', { kind: 'nudge', dx: -16, dy: 0 }],
    ['ctrl+alt+shift+ArrowDown', { kind: 'nudge', dx: 0, dy: 48 }],
    ['Enter', { kind: 'answer' }],
    ['ctrl+shift+KeyC', { kind: 'copy' }],
    ['ctrl+KeyX', { kind: 'clear' }],
    ['ctrl+shift+KeyS', { kind: 'command', command: { action: 'screenshot' } }],
    ['ctrl+alt+KeyS', { kind: 'command', command: { action: 'screenshot' } }],
    ['PrintScreen', { kind: 'command', command: { action: 'screenshot' } }],
    ['ctrl+shift+KeyP', { kind: 'pin' }],
    ['ctrl+shift+KeyH', { kind: 'cycle-size' }],
    ['ctrl+PageUp', { kind: 'history', direction: 'prev' }],
    ['ctrl+PageDown', { kind: 'history', direction: 'next' }],
    ['ctrl+shift+KeyL', { kind: 'toggle-pause' }],
    ['ctrl+Comma', { kind: 'toggle-controls' }],
    ['ctrl+BracketRight', { kind: 'text-size', delta: 1 }],
    ['ctrl+BracketLeft', { kind: 'text-size', delta: -1 }],
    ['ctrl+shift+KeyQ', { kind: 'end-session' }],
    ['Escape', { kind: 'escape' }],
    ['KeyA', null],
    ['ArrowLeft', null],
    ['meta+alt+KeyA', null],
  ])('%s', (chord, action) => {
    expect(overlayKeyAction(key(chord), plain)).toEqual(action);
  });

  it('in move mode, arrows move and Escape or Enter leave; with Control, Alt and Command held arrows do nothing', () => {
    const moving = { ...plain, moveMode: true };
    expect(overlayKeyAction(key('ArrowUp'), moving)).toEqual({ kind: 'nudge', dx: 0, dy: -16 });
    expect(overlayKeyAction(key('shift+ArrowRight'), moving)).toEqual({
      kind: 'nudge',
      dx: 48,
      dy: 0,
    });
    expect(overlayKeyAction(key('Escape'), moving)).toEqual({ kind: 'leave-move' });
    expect(overlayKeyAction(key('NumpadEnter'), moving)).toEqual({ kind: 'leave-move' });
    expect(overlayKeyAction(key('ctrl+alt+meta+shift+ArrowUp'), moving)).toEqual({
      kind: 'swallow',
    });
  });

  it('Enter answers only from the surface, or from a text field with ⌘, and never repeated', () => {
    const from = (origin: OverlayKeyContext['origin']) => ({ ...plain, origin });
    expect(overlayKeyAction(key('Enter'), from('button-or-link'))).toBeNull();
    expect(overlayKeyAction(key('Enter'), from('no-drag'))).toBeNull();
    expect(overlayKeyAction(key('Enter'), from('text-field'))).toBeNull();
    expect(overlayKeyAction(key('ctrl+Enter'), from('text-field'))).toEqual({ kind: 'answer' });
    expect(overlayKeyAction(key('Enter', { repeat: true }), plain)).toBeNull();
    expect(overlayKeyAction(key('shift+Enter'), plain)).toBeNull();
  });

  it('⌘X in the question box clears the answer instead of cutting text', () => {
    expect(overlayKeyAction(key('ctrl+KeyX'), { ...plain, origin: 'text-field' })).toEqual({
      kind: 'clear',
    });
  });

  it('the screenshot keys do nothing where screenshots are not supported', () => {
    const unsupported = { ...plain, screenshotsSupported: false };
    for (const chord of ['ctrl+shift+KeyS', 'ctrl+alt+KeyS', 'PrintScreen']) {
      expect(overlayKeyAction(key(chord), unsupported)).toBeNull();
    }
  });
});
