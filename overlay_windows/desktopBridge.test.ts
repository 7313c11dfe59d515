import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  createDesktopBridge,
  DEFAULT_WORK_AREA,
  fixedCapabilities,
  NEUTRAL_CAPABILITIES,
  overlayCreatePosition,
  snapPosition,
  type PlatformCapabilities,
} from './desktopBridge';
import { createShellTransport, type QuilloryBridge } from './shellTransport';
import { FAKE_SCREENSHOT, FakeShell } from './testing/fakeShell';

const LINUX: PlatformCapabilities = { ...NEUTRAL_CAPABILITIES };
const MAC: PlatformCapabilities = {
  platform: 'macos',
  screenshotCapture: true,
  captureExclusion: 'honoured',
  globalShortcuts: true,
  loopbackHelper: false,
  overlayAboveFullScreen: true,
  translucentWindows: true,
};

/** A page over `bridge` (no shell at all when it is undefined); failures are collected. */
function pageOver(bridge: QuilloryBridge | undefined, capabilities = LINUX) {
  const failures: string[] = [];
  const transport = createShellTransport({
    bridge: () => bridge,
    onFailure: (operation) => failures.push(operation),
  });
  return Object.assign(createDesktopBridge(transport, fixedCapabilities(capabilities)), {
    failures,
  });
}

/** A fresh page in window `label` of `shell` (no shell at all when `shell` is undefined). */
function page(shell: FakeShell | undefined, label = 'main', capabilities = LINUX) {
  return pageOver(shell?.bridgeFor(label), capabilities);
}

/** Runs an operation to its end on the fake clock. */
async function settle<T>(promise: Promise<T>, limitMs = 20000): Promise<T> {
  let done = false;
  void promise.finally(() => (done = true));
  for (let t = 0; t < limitMs && !done; t += 10) await vi.advanceTimersByTimeAsync(10);
  expect(done).toBe(true);
  return promise;
}

const failingBridge: QuilloryBridge = {
  invoke: () => Promise.reject('boom'),
  emit: () => Promise.reject('boom'),
  emitTo: () => Promise.reject('boom'),
  listen: () => Promise.reject('boom'),
};

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('position arithmetic', () => {
  it.each([
    [
      { x: 0, y: 25, width: 1280, height: 800 },
      { x: 120, y: 49 },
    ],
    [
      { x: 0, y: 25, width: 1071, height: 800 },
      { x: 16, y: 49 },
    ],
    [
      { x: 1440, y: 0, width: 900, height: 1000 },
      { x: 1456, y: 24 },
    ],
  ])('places a new overlay in %j at %j', async (area, expected) => {
    expect(overlayCreatePosition({ scale: 1, ...area })).toEqual(expected);
  });

  it.each([
    ['bottom-right', { x: 1128, y: 688 }],
    ['top-left', { x: 12, y: 37 }],
    ['center', { x: 570, y: 363 }],
    ['left', { x: 12, y: 363 }],
    ['bottom', { x: 570, y: 688 }],
  ])('snaps a 300 × 200 overlay in 1440 × 875 at (0, 25) to %s', async (where, expected) => {
    const area = { scale: 1, x: 0, y: 25, width: 1440, height: 875 };
    expect(snapPosition(area, 300, 200, where)).toEqual(expected);
  });
});

describe('outside the native shell', () => {
  it('does nothing and answers the neutral results', async () => {
    const c = page(undefined);
    expect(c.isDesktop()).toBe(false);
    expect(
      await settle(
        Promise.all([
          c.isScreenshotCaptureSupported(),
          c.openLiveOverlayWindows(),
          c.isOverlayOpen(),
          c.isCaptureProtectionDegraded(),
          c.captureScreenshot(),
          c.getOpacity(),
          c.setOpacity(0.05),
          c.setOpacity(3),
          c.isMaximized(),
          c.readWorkArea(),
          c.waitForLiveOverlayReady(50),
        ]),
      ),
    ).toEqual([false, false, false, false, null, 1, 0.2, 1, false, DEFAULT_WORK_AREA, undefined]);
    // Outside the shell nothing failed: there was nothing to call.
    expect(c.failures).toEqual([]);
  });
});

describe('native command wrappers', () => {
  it.each([
    ['dark', 130.6, 100],
    ['light', -3, 0],
    ['dark', 42.5, 43],
    ['light', Number.NaN, 0],
  ] as const)('setOverlayGlass(%s, %s) sends opacity %s', async (theme, strength, sent) => {
    const shell = new FakeShell();
    const c = page(shell);
    await settle(c.setOverlayGlass(theme, strength));
    expect(shell.callsOf('set_overlay_glass').map((x) => x.args)).toEqual([
      { theme, opacity: sent },
    ]);
  });

  it('never rejects when every call of the shell fails, and reports each failure', async () => {
    const c = pageOver(failingBridge);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const results = await settle(
      Promise.all([
        c.openLiveOverlayWindows(),
        c.isOverlayOpen(),
        c.isCaptureProtectionDegraded(),
        c.getOpacity(),
        c.isMaximized(),
        c.maximizeToggle(),
        c.setLiveOverlayMode('coding'),
        c.snapshotAndHide(),
        c.restoreOverlayBounds(),
        c.snapOverlay('center'),
        c.nudgeLiveOverlay(4, 4),
        c.hideMainWindow(),
        c.closeLiveOverlayWindows(),
        c.reassertOverlayPresence(true),
        c.waitForLiveOverlayReady(5000),
        c.setAlwaysOnTop(true),
        c.setWindowPreset('compact'),
      ]),
    );
    expect(results.slice(0, 6)).toEqual([false, false, false, 1, false, true]);
    expect(c.failures).toEqual(
      expect.arrayContaining([
        'window.list',
        'capture_protection_degraded',
        'listen velmo-live-overlay-ready',
        'set_overlay_topmost',
      ]),
    );
  });

  it('waits min(800, timeout) when it cannot listen for the ready event', async () => {
    const c = pageOver(failingBridge);
    const start = Date.now();
    await settle(c.waitForLiveOverlayReady(5000));
    expect(Date.now() - start).toBeGreaterThanOrEqual(800);
    expect(Date.now() - start).toBeLessThan(900);
  });

  it('setAlwaysOnTop sets the window flag and then the native topmost level', async () => {
    const shell = new FakeShell();
    const c = page(shell);
    await settle(c.setAlwaysOnTop(true));
    expect(shell.names()).toEqual(['window.set_always_on_top', 'set_overlay_topmost']);
    expect(shell.callsOf('set_overlay_topmost')[0]!.args).toEqual({ enabled: true });
  });
});

describe('presence and screenshots', () => {
  it('reasserts the overlay: on top, shown, then prepared', async () => {
    const shell = new FakeShell(['main', 'overlay']);
    shell.windows.get('overlay')!.visible = false;
    const c = page(shell, 'overlay');
    await settle(c.reassertOverlayPresence(true));
    expect(shell.calls.map((x) => `${x.name} ${String(x.args.label ?? '')}`.trim())).toEqual([
      'window.set_always_on_top overlay',
      'window.show overlay',
      'prepare_overlay_window',
    ]);
    expect(shell.windows.get('overlay')!.visible).toBe(true);
  });

  it.each([
    ['not offered', LINUX, false, null, 0],
    ['offered on Linux', { ...LINUX, screenshotCapture: true }, false, FAKE_SCREENSHOT, 0],
    ['offered but failing', MAC, true, null, 1],
  ] as const)(
    'captureScreenshot where capture is %s answers the image or null',
    async (_, capabilities, fails, result, logs) => {
      const shell = new FakeShell();
      if (fails) shell.failing.add('capture_screenshot');
      const c = page(shell, 'main', capabilities);
      const log = vi.spyOn(console, 'error').mockImplementation(() => {});
      expect(await settle(c.captureScreenshot())).toBe(result);
      expect(log).toHaveBeenCalledTimes(logs);
      if (logs) expect(log.mock.calls[0]![0]).toBe('Screenshot capture unavailable:');
    },
  );
});

describe('openLiveOverlayWindows', () => {
  it('creates one overlay with the exact options at the computed position and prepares it', async () => {
    const shell = new FakeShell(['main', 'overlay-panel']);
    shell.monitor = { scale: 2, x: 0, y: 25, width: 1280, height: 800 };
    const c = page(shell);
    expect(await settle(c.openLiveOverlayWindows())).toBe(true);

    const [create] = shell.callsOf('window.create');
    expect(create!.args.options).toEqual({
      label: 'overlay',
      url: '/desktop?overlay=overlay',
      title: 'Quillory Live Overlay',
      transparent: true,
      decorations: false,
      shadow: false,
      alwaysOnTop: true,
      skipTaskbar: true,
      contentProtected: true,
      resizable: false,
      backgroundColor: '#00000000',
      visible: true,
      width: 1040,
      height: 560,
      minWidth: 200,
      minHeight: 120,
      x: 120,
      y: 49,
    });
    expect(shell.windows.has('overlay-panel')).toBe(false);
    const after = shell.names().slice(shell.names().indexOf('window.create') + 1);
    expect(after.filter((n) => !n.startsWith('event.'))).toEqual([
      'set_macos_dock_visible',
      'window.set_resizable',
      'window.set_always_on_top',
      'window.set_skip_taskbar',
      'window.set_shadow',
      'window.set_background_color',
    ]);
    // Native commands act on their caller: the main window must not prepare itself as overlay.
    expect(shell.callsOf('prepare_overlay_window')).toEqual([]);
    // Listeners for the creation notices are gone again.
    expect(shell.listenerCount('main', 'quillory://created')).toBe(0);
  });

  it('hides the Dock icon first on macOS only', async () => {
    const mac = new FakeShell();
    expect(await settle(page(mac, 'main', MAC).openLiveOverlayWindows())).toBe(true);
    expect(mac.names()[0]).toBe('set_macos_dock_visible');
    const linux = new FakeShell();
    expect(await settle(page(linux, 'main', LINUX).openLiveOverlayWindows())).toBe(true);
    expect(linux.names()[0]).not.toBe('set_macos_dock_visible');
  });

  it('waits in 50 ms steps until an old overlay has gone before creating the new one', async () => {
    const shell = new FakeShell(['main', 'overlay']);
    shell.closeLag = 5;
    const c = page(shell);
    const start = Date.now();
    expect(await settle(c.openLiveOverlayWindows())).toBe(true);
    const before = shell.names().slice(0, shell.names().indexOf('window.create'));
    expect(before.filter((n) => n === 'window.close').length).toBeGreaterThanOrEqual(4);
    expect(Date.now() - start).toBeGreaterThanOrEqual(4 * 50);
    expect([...shell.windows.keys()]).toEqual(['main', 'overlay']);
  });

  it('gives up waiting after 30 attempts, and the refused creation answers false', async () => {
    const shell = new FakeShell(['main', 'overlay']);
    shell.closeLag = 10000;
    const c = page(shell);
    const start = Date.now();
    expect(await settle(c.openLiveOverlayWindows())).toBe(false);
    expect(Date.now() - start).toBeGreaterThanOrEqual(30 * 50);
    expect(Date.now() - start).toBeLessThan(30 * 50 + 1000);
    expect(shell.callsOf('set_macos_dock_visible').at(-1)!.args).toEqual({ visible: true });
    expect(shell.callsOf('window.show').at(-1)!.args).toEqual({ label: 'main' });
  });

  it.each([
    ['finds the window afterwards', true],
    ['finds no window afterwards', false],
  ])('with no notice within 4000 ms and %s, answers %s', async (_, exists) => {
    const shell = new FakeShell();
    shell.createNotice = exists ? 'none' : 'lost';
    const c = page(shell);
    const start = Date.now();
    const opened = await settle(c.openLiveOverlayWindows());
    expect(opened).toBe(exists);
    expect(Date.now() - start).toBeGreaterThanOrEqual(4000);
    expect(shell.callsOf('prepare_overlay_window')).toHaveLength(0);
  });

  it('after a failed creation leaves no overlay, and brings back the Dock icon and main window', async () => {
    const shell = new FakeShell();
    shell.windows.get('main')!.visible = false;
    shell.failing.add('window.create');
    const c = page(shell);
    expect(await settle(c.openLiveOverlayWindows())).toBe(false);
    expect(shell.windows.has('overlay')).toBe(false);
    expect(shell.windows.get('main')!.visible).toBe(true);
    expect(shell.callsOf('set_macos_dock_visible').at(-1)!.args).toEqual({ visible: true });
  });
});

describe('ready and launch', () => {
  it('resolves on the ready event and removes its listener 120 ms after the timeout', async () => {
    const shell = new FakeShell(['main', 'overlay']);
    const c = page(shell);
    const start = Date.now();
    const waiting = c.waitForLiveOverlayReady(1800);
    await vi.advanceTimersByTimeAsync(300);
    await shell.bridgeFor('overlay').emit('velmo-live-overlay-ready', null);
    await settle(waiting);
    expect(Date.now() - start).toBeLessThan(400);
    expect(shell.listenerCount('main', 'velmo-live-overlay-ready')).toBe(1);
    await vi.advanceTimersByTimeAsync(1800 + 120 - 300);
    expect(shell.listenerCount('main', 'velmo-live-overlay-ready')).toBe(0);
  });

  it('resolves at the timeout when no ready event comes', async () => {
    const shell = new FakeShell();
    const c = page(shell);
    const start = Date.now();
    await settle(c.waitForLiveOverlayReady(1800));
    expect(Date.now() - start).toBeGreaterThanOrEqual(1800);
    expect(Date.now() - start).toBeLessThan(1900);
  });

  it('hideMainWindow hides the main window only when called from it', async () => {
    const shell = new FakeShell(['main', 'overlay']);
    const fromOverlay = page(shell, 'overlay');
    await settle(fromOverlay.hideMainWindow());
    expect(shell.windows.get('main')!.visible).toBe(true);
    expect(shell.windows.get('overlay')!.visible).toBe(true);
    const fromMain = page(shell, 'main');
    await settle(fromMain.hideMainWindow());
    expect(shell.windows.get('main')!.visible).toBe(false);
  });
});

describe('overlay bounds', () => {
  async function withOverlay(scale = 1) {
    const shell = new FakeShell(['main']);
    shell.monitor = { scale, x: 0, y: 25, width: 1440, height: 875 };
    shell.addWindow('overlay', { x: 200, y: 49, width: 1040, height: 560 });
    return { shell, overlay: shell.windows.get('overlay')!, c: page(shell, 'overlay') };
  }

  it('sets the minimum size and then the size of a mode', async () => {
    const { shell, overlay, c } = await withOverlay();
    await settle(c.setLiveOverlayMode('coding'));
    expect(shell.names()).toEqual(['window.set_min_size', 'window.set_size']);
    expect(shell.callsOf('window.set_min_size')[0]!.args).toEqual({
      label: 'overlay',
      width: 200,
      height: 120,
    });
    expect([overlay.width, overlay.height]).toEqual([600, 420]);
  });

  it.each([1, 2])(
    'entering "stealth" from a moved overlay and leaving it restores position and size (scale %s)',
    async (scale) => {
      const { overlay, c } = await withOverlay(scale);
      await settle(c.nudgeLiveOverlay(30 * scale, -10 * scale));
      expect([overlay.x, overlay.y]).toEqual([230, 39]);
      await settle(c.snapshotAndHide());
      expect([overlay.width, overlay.height, overlay.x, overlay.y]).toEqual([380, 64, 230, 39]);
      await settle(c.snapOverlay('bottom-right'));
      await settle(c.restoreOverlayBounds());
      expect([overlay.width, overlay.height, overlay.x, overlay.y]).toEqual([1040, 560, 230, 39]);
    },
  );

  it('leaving "stealth" with nothing saved gives the full size', async () => {
    const { overlay, c } = await withOverlay();
    Object.assign(overlay, { width: 380, height: 64 });
    await settle(c.restoreOverlayBounds());
    expect([overlay.width, overlay.height, overlay.x]).toEqual([1040, 560, 200]);
  });

  it("snaps by the overlay's outer size in the work area of scale 2", async () => {
    const { overlay, c } = await withOverlay(2);
    Object.assign(overlay, { width: 300, height: 200 });
    await settle(c.snapOverlay('bottom-right'));
    expect([overlay.x, overlay.y]).toEqual([1128, 688]);
  });

  it('nudgeLiveOverlay(0, 0) does nothing at all', async () => {
    const { shell, c } = await withOverlay();
    await settle(c.nudgeLiveOverlay(0, 0));
    expect(shell.calls).toEqual([]);
  });

  it('operations on the overlay do nothing when it does not exist', async () => {
    const shell = new FakeShell(['main']);
    const c = page(shell);
    await settle(
      Promise.all([
        c.setLiveOverlayMode('coding'),
        c.snapOverlay('center'),
        c.setOverlayVisibility(true),
        c.restoreOverlayBounds(),
      ]),
    );
    expect(shell.windows.get('main')).toMatchObject({ width: 1120, height: 680, x: 0, y: 0 });
  });
});

describe('closeLiveOverlayWindows', () => {
  it('from the overlay: navigates, shows and focuses main, closes the others, and itself last', async () => {
    const shell = new FakeShell(['main', 'overlay', 'overlay-header']);
    shell.windows.get('main')!.visible = false;
    const main = page(shell, 'main');
    const screens: unknown[] = [];
    main.listenToEvent('velmo-desktop-navigate', (payload) => screens.push(payload));
    await vi.advanceTimersByTimeAsync(0);

    const c = page(shell, 'overlay');
    await settle(c.closeLiveOverlayWindows());
    expect(screens).toEqual([{ screen: 'history' }]);
    expect(shell.windows.get('main')!.visible).toBe(true);
    expect([...shell.windows.keys()]).toEqual(['main']);
    const changes = shell.calls
      .filter((x) => !['window.list', 'event.listen', 'event.emit_to'].includes(x.name))
      .map((x) => `${x.name} ${String(x.args.label ?? '')}`.trim());
    expect(changes).toEqual([
      'set_macos_dock_visible',
      'window.show main',
      'window.set_focus main',
      'window.close overlay-header',
      'window.close overlay',
    ]);
  });

  it('stops the global shortcuts the page registered', async () => {
    const shell = new FakeShell(['main', 'overlay']);
    const c = page(shell, 'overlay');
    // The shortcut module registers through the page's own instance.
    vi.stubGlobal('window', { __QUILLORY_BRIDGE__: shell.bridgeFor('overlay') });
    vi.resetModules();
    const shortcuts = await import('./globalShortcuts');
    c.setGlobalShortcutStopper(shortcuts.stopLiveOverlayGlobalShortcuts);
    const record = await settle(shortcuts.startLiveOverlayGlobalShortcuts());
    expect(record.registered).toHaveLength(9);
    await settle(c.closeLiveOverlayWindows('assistants'));
    expect(shell.chords.size).toBe(0);
    expect(shell.events.find((e) => e.event === 'velmo-desktop-navigate')?.payload).toEqual({
      screen: 'assistants',
    });
  });
});

describe('overlay commands between windows', () => {
  it('carries a command to the overlay, and a stop before the listener is attached holds', async () => {
    const shell = new FakeShell(['main', 'overlay']);
    const overlay = page(shell, 'overlay');
    const seen: unknown[] = [];
    const early: unknown[] = [];
    overlay.onOverlayCommand((command) => seen.push(command));
    const stopEarly = overlay.onOverlayCommand((command) => early.push(command));
    stopEarly();
    await vi.advanceTimersByTimeAsync(0);

    const main = page(shell, 'main');
    await settle(main.emitOverlayCommand({ action: 'set-pause', value: true }));
    expect(seen).toEqual([{ action: 'set-pause', value: true }]);
    expect(early).toEqual([]);
    expect(shell.events.map((e) => e.to)).toEqual(['overlay']);
  });
});

describe('current window', () => {
  it.each([
    [false, 'window.maximize', true],
    [true, 'window.unmaximize', false],
  ])('maximizeToggle on a window maximized=%s calls %s and answers %s', async (was, op, answer) => {
    const shell = new FakeShell();
    shell.windows.get('main')!.maximized = was;
    const c = page(shell);
    expect(await settle(c.maximizeToggle())).toBe(answer);
    expect(shell.names()).toEqual(['window.is_maximized', op]);
  });

  it('sets a preset size and centres the window', async () => {
    const shell = new FakeShell();
    const c = page(shell);
    await settle(c.setWindowPreset('medium'));
    expect(shell.calls.map((x) => [x.name, x.args])).toEqual([
      ['window.set_size', { width: 1220, height: 760 }],
      ['window.center', {}],
    ]);
  });

  it('onMaximizeChange reports on each resize, until stopped', async () => {
    const shell = new FakeShell();
    const c = page(shell);
    const seen: boolean[] = [];
    const stop = c.onMaximizeChange((m) => seen.push(m));
    await vi.advanceTimersByTimeAsync(0);
    shell.windows.get('main')!.maximized = true;
    shell.deliver('main', 'quillory://resized', { width: 1, height: 1 });
    await vi.advanceTimersByTimeAsync(0);
    stop();
    shell.deliver('main', 'quillory://resized', { width: 2, height: 2 });
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual([true]);
  });
});

describe('platform capabilities', () => {
  const pageAsking = (shell: FakeShell) => {
    const transport = createShellTransport({ bridge: () => shell.bridgeFor('main') });
    return createDesktopBridge(transport);
  };

  it('asks the shell once per page and answers what it reports', async () => {
    const shell = new FakeShell();
    shell.capabilities = { ...MAC, screenshotCapture: true };
    const c = pageAsking(shell);
    expect(c.isMacPlatform()).toBe(false); // not known yet: the browser is no Mac here
    const [first, second, supported] = await settle(
      Promise.all([
        c.platformCapabilities(),
        c.platformCapabilities(),
        c.isScreenshotCaptureSupported(),
      ]),
    );
    expect(first).toEqual(MAC);
    expect(second).toEqual(MAC);
    expect(supported).toBe(true);
    expect(c.isMacPlatform()).toBe(true);
    expect(shell.callsOf('get_platform_capabilities')).toHaveLength(1);
  });

  it.each([
    ['lacks the command', undefined],
    ['fails', 'fail'],
    ['answers garbage', 'yes'],
  ])('claims nothing when the shell %s', async (_, answer) => {
    const shell = new FakeShell();
    if (answer === 'fail') shell.failing.add('get_platform_capabilities');
    else shell.capabilities = answer;
    const c = pageAsking(shell);
    expect(await settle(c.platformCapabilities())).toEqual(NEUTRAL_CAPABILITIES);
    expect(await settle(c.captureScreenshot())).toBeNull();
    expect(shell.callsOf('capture_screenshot')).toEqual([]);
  });

  it('lets a Linux screenshot through when the shell offers capture', async () => {
    const shell = new FakeShell();
    shell.capabilities = { ...NEUTRAL_CAPABILITIES, screenshotCapture: true };
    expect(await settle(pageAsking(shell).captureScreenshot())).toBe(FAKE_SCREENSHOT);
  });
});

describe('launchLiveOverlay', () => {
  it('opens the overlay, waits for it, and hides the main window', async () => {
    const shell = new FakeShell();
    const c = page(shell);
    expect(await settle(c.launchLiveOverlay())).toBe(true);
    expect(shell.windows.get('overlay')!.visible).toBe(true);
    expect(shell.windows.get('main')!.visible).toBe(false);
  });

  it('brings the main window and the Dock back when the overlay is gone after opening', async () => {
    const shell = new FakeShell();
    const c = page(shell, 'main', MAC);
    const launching = c.launchLiveOverlay();
    // The overlay is created, then goes away before it announces itself.
    for (let i = 0; i < 100 && !shell.windows.has('overlay'); i++) {
      await vi.advanceTimersByTimeAsync(10);
    }
    shell.windows.delete('overlay');
    expect(await settle(launching)).toBe(false);
    expect(shell.dockVisible).toBe(true);
    expect(shell.windows.get('main')!.visible).toBe(true);
    expect(shell.callsOf('window.set_focus').at(-1)!.args).toEqual({ label: 'main' });
  });
});
