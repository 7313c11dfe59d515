import { afterEach, describe, expect, it, vi } from 'vitest';
import type { OverlayCommand } from './overlayCommands';
import { FakeShell } from './testing/fakeShell';

const LINUX = { platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' };
const MAC = { platform: 'MacIntel', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)' };

/** A fresh overlay page on `shell` (or outside the shell), with its bus recorded. */
async function overlayPage(shell: FakeShell | undefined, nav = LINUX) {
  vi.resetModules();
  vi.stubGlobal('navigator', nav);
  vi.stubGlobal('window', shell ? { __QUILLORY_BRIDGE__: shell.bridgeFor('overlay') } : {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  const shortcuts = await import('./globalShortcuts');
  const commands = await import('./overlayCommands');
  const received: OverlayCommand[] = [];
  commands.subscribeLiveOverlayCommands((command, source) => {
    expect(source).toBe('global-shortcut');
    received.push(command);
  });
  return { ...shortcuts, received };
}

afterEach(() => vi.unstubAllGlobals());

/** A shell in which another application already holds `taken`. */
function shellHolding(...taken: string[]) {
  const shell = new FakeShell(['main', 'overlay']);
  for (const chord of taken) shell.takenChords.add(chord);
  return shell;
}

const ALL_FIRST = [
  'CommandOrControl+Alt+KeyA',
  'CommandOrControl+Alt+KeyS',
  'CommandOrControl+Alt+KeyP',
  'CommandOrControl+Alt+Digit4',
  'CommandOrControl+Alt+Digit5',
  'Control+Alt+Command+ArrowUp',
  'Control+Alt+Command+ArrowDown',
  'Control+Alt+Command+ArrowLeft',
  'Control+Alt+Command+ArrowRight',
];

describe('startLiveOverlayGlobalShortcuts', () => {
  it('registers every chord once, even when started twice at the same time', async () => {
    const shell = new FakeShell(['main', 'overlay']);
    const page = await overlayPage(shell);
    const [a, b] = await Promise.all([
      page.startLiveOverlayGlobalShortcuts(),
      page.startLiveOverlayGlobalShortcuts(),
    ]);
    const again = await page.startLiveOverlayGlobalShortcuts();
    expect(a).toEqual(b);
    expect(again).toEqual(a);
    expect(a).toMatchObject({ active: true, registered: ALL_FIRST, failed: [] });
    expect(shell.callsOf('global_shortcut.register')).toHaveLength(9);
  });

  it('uses the first free fallback, and lists the arrow chord when all are taken', async () => {
    const shell = shellHolding(
      'Control+Alt+Command+ArrowUp',
      'Control+Alt+Command+ArrowLeft',
      'Control+Alt+Command+KeyH',
      'CommandOrControl+Alt+KeyS',
    );
    const page = await overlayPage(shell, MAC);
    const record = await page.startLiveOverlayGlobalShortcuts();
    expect(record.failed).toEqual(['CommandOrControl+Alt+KeyS', 'Control+Alt+Command+ArrowLeft']);
    expect(record.scrollAnswerUp).toBe('Control+Alt+Command+KeyU');
    expect(record.historyPrev).toBeUndefined();
    expect(record.registered).toContain('Control+Alt+Command+KeyU');
    expect(page.formatLiveOverlayGlobalShortcut('scrollAnswerUp')).toBe('⌃⌥⌘U');
    expect(page.formatLiveOverlayGlobalShortcut('historyPrev')).toBe('⌃⌥⌘←');
    expect(console.warn).toHaveBeenCalledWith(
      'Global shortcut unavailable (CommandOrControl+Alt+KeyS):',
      expect.any(String),
    );
  });

  it('tries each chord once, however its modifiers are spelled, and names Super on Linux', async () => {
    const shell = shellHolding(
      'Control+Alt+Command+ArrowUp',
      'Control+Alt+Command+KeyU',
      'Control+Alt+Command+ArrowDown',
    );
    const page = await overlayPage(shell, LINUX);
    const record = await page.startLiveOverlayGlobalShortcuts();
    const tried = shell
      .callsOf('global_shortcut.register')
      .flatMap((call) => call.args.shortcuts as string[]);
    expect(tried.filter((chord) => /ArrowUp|KeyU/.test(chord))).toEqual([
      'Control+Alt+Command+ArrowUp',
      'Control+Alt+Command+KeyU',
    ]);
    expect(record.failed).toEqual(['Control+Alt+Command+ArrowUp']);
    expect(page.formatLiveOverlayGlobalShortcut('scrollAnswerUp')).toBe('Ctrl+Alt+Super+↑');
    expect(page.formatLiveOverlayGlobalShortcut('scrollAnswerDown')).toBe('Ctrl+Alt+Super+I');
  });

  it('turns presses into commands on the bus and ignores releases', async () => {
    const shell = new FakeShell(['main', 'overlay']);
    const page = await overlayPage(shell);
    await page.startLiveOverlayGlobalShortcuts();
    shell.press('CommandOrControl+Alt+Digit5');
    shell.press('CommandOrControl+Alt+Digit5', 'Released');
    shell.press('Control+Alt+Command+ArrowRight');
    expect(page.received).toEqual([
      { action: 'category-answer', category: 'behavioral' },
      { action: 'history-nav', direction: 'next' },
    ]);
  });

  it('outside the shell answers an inactive record', async () => {
    const page = await overlayPage(undefined);
    expect(await page.startLiveOverlayGlobalShortcuts()).toEqual({
      active: false,
      registered: [],
      failed: [],
    });
  });
});

describe('stopLiveOverlayGlobalShortcuts', () => {
  it('unregisters exactly what was registered and resets the record', async () => {
    const shell = shellHolding('CommandOrControl+Alt+KeyA');
    const page = await overlayPage(shell);
    const record = await page.startLiveOverlayGlobalShortcuts();
    await page.stopLiveOverlayGlobalShortcuts();
    expect(shell.callsOf('global_shortcut.unregister')[0]!.args).toEqual({
      shortcuts: record.registered,
    });
    expect(shell.chords.size).toBe(0);
    expect(page.getLiveOverlayGlobalShortcutRegistration()).toEqual({
      active: false,
      registered: [],
      failed: [],
    });
    shell.chords.set('CommandOrControl+Alt+KeyS', 'overlay');
    shell.press('CommandOrControl+Alt+KeyS');
    expect(page.received).toEqual([]);
  });

  it('falls back to unregistering everything when the list is refused', async () => {
    const shell = new FakeShell(['main', 'overlay']);
    const page = await overlayPage(shell);
    await page.startLiveOverlayGlobalShortcuts();
    shell.failing.add('global_shortcut.unregister');
    await page.stopLiveOverlayGlobalShortcuts();
    expect(shell.callsOf('global_shortcut.unregister_all')).toHaveLength(1);
    expect(shell.chords.size).toBe(0);
    expect(console.warn).toHaveBeenCalledWith(
      'Live overlay global shortcuts failed to unregister:',
      expect.any(String),
    );
  });

  it('a stop during a start waits for it and then unregisters', async () => {
    const shell = new FakeShell(['main', 'overlay']);
    const page = await overlayPage(shell);
    const starting = page.startLiveOverlayGlobalShortcuts();
    await page.stopLiveOverlayGlobalShortcuts();
    await starting;
    expect(shell.chords.size).toBe(0);
    expect(page.getLiveOverlayGlobalShortcutRegistration().active).toBe(false);
  });
});

describe('display texts and in-window keys', () => {
  it.each([
    [LINUX, 'answer', 'Ctrl+Alt+A'],
    [MAC, 'answer', '⌘⌥A'],
    [MAC, 'pointerPassthrough', '⌘⌥P'],
    [LINUX, 'screenshot', 'Ctrl+Alt+S'],
    [LINUX, 'scrollAnswerDown', 'Ctrl+Alt+Super+↓'],
    [MAC, 'historyNext', '⌃⌥⌘→'],
  ] as const)('%j formats %s as %s before registration', async (nav, name, text) => {
    const page = await overlayPage(undefined, nav);
    expect(page.formatLiveOverlayGlobalShortcut(name)).toBe(text);
  });

  it.each([
    [LINUX, 'system-design', 'Ctrl+Alt+4'],
    [LINUX, 'behavioral', 'Ctrl+Alt+5'],
    [MAC, 'system-design', '⌘⌥4'],
    [MAC, 'behavioral', '⌘⌥5'],
  ] as const)('%j formats category %s as %s', async (nav, category, text) => {
    const page = await overlayPage(undefined, nav);
    expect(page.formatCategoryShortcut(category)).toBe(text);
  });

  const key = (code: string, mods: string) => ({
    code,
    altKey: mods.includes('alt'),
    ctrlKey: mods.includes('ctrl'),
    metaKey: mods.includes('meta'),
    shiftKey: mods.includes('shift'),
  });

  it.each([
    [MAC, key('Digit4', 'meta alt'), 'system-design'],
    [MAC, key('Numpad5', 'meta alt'), 'behavioral'],
    [MAC, key('Digit4', 'meta alt shift'), undefined],
    [MAC, key('Digit4', 'ctrl alt'), undefined],
    [MAC, key('Digit4', 'ctrl meta alt'), undefined],
    [LINUX, key('Digit5', 'ctrl alt'), 'behavioral'],
    [LINUX, key('Numpad4', 'ctrl alt'), 'system-design'],
    [LINUX, key('Digit5', 'meta alt'), undefined],
    [LINUX, key('Digit5', 'ctrl'), undefined],
    [LINUX, key('Digit6', 'ctrl alt'), undefined],
  ])('%j: %j is category %s', async (nav, event, category) => {
    const page = await overlayPage(undefined, nav);
    expect(page.categoryFromOverlayKeydown(event)).toBe(category);
  });

  it.each([
    [MAC, 'meta alt', true],
    [MAC, 'meta alt shift', true],
    [MAC, 'ctrl meta alt', false],
    [LINUX, 'ctrl alt', true],
    [LINUX, 'ctrl meta alt', false],
    [LINUX, 'ctrl', false],
  ])('%j: %s is the ⌘⌥ chord: %s', async (nav, mods, expected) => {
    const page = await overlayPage(undefined, nav);
    expect(page.isLiveOverlayCmdAltChord(key('KeyA', mods))).toBe(expected);
  });
});
