// The overlay windows end to end: the live overlay opened from the workspace on the real
// executable under a virtual display, its window read back from the X server, and global chords
// pressed with xdotool while another X client has the focus.
import { spawn, type ChildProcess } from 'node:child_process';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, clickButton as click, openWithStoredSession, ROOT, waitFor } from './harness/app';
import type { CdpPage } from './harness/cdp';
import { startDisplay, type Display } from './harness/display';
import { startSoundDevices } from './harness/listening';
import type { PrivatePulse } from './harness/pulse';
import { goLive } from './harness/workspace';
import { activeWindowName, property, windowsNamed, x } from './harness/x11';

const OVERLAY_TITLE = 'Quillory Live Overlay';
const GRAB_CHORD = join(ROOT, 'build/bin/grab_chord');
const FULLSCREEN_WINDOW = join(ROOT, 'build/bin/fullscreen_window');
const CLOSE_WINDOW = join(ROOT, 'build/bin/close_window');
const SIZE_NOTICE = join(ROOT, 'build/bin/size_notice');

let display: Display;
let app: App;
let main: CdpPage;
let pulse: PrivatePulse;

beforeAll(async () => {
  display = await startDisplay();
  // Going live needs a microphone.
  ({ pulse } = await startSoundDevices());
  app = await App.launch(display, { env: { PULSE_SERVER: pulse.server } });
  main = await app.page('/desktop');
  await openWithStoredSession(main);
});

afterAll(async () => {
  await app?.stop();
  await pulse?.stop();
  await display?.stop();
});

/** Every X window with the overlay's title, mapped or not. */
function overlayWindowIds(): string[] {
  try {
    return x(display.name, 'xdotool', ['search', '--name', `^${OVERLAY_TITLE}$`])
      .split('\n')
      .filter(Boolean);
  } catch {
    return [];
  }
}

function geometry(id: string): {
  x: number;
  y: number;
  width: number;
  height: number;
  depth: number;
} {
  const info = x(display.name, 'xwininfo', ['-id', id]);
  const field = (name: string) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)![1]);
  return {
    x: field('Absolute upper-left X'),
    y: field('Absolute upper-left Y'),
    width: field('Width'),
    height: field('Height'),
    depth: field('Depth'),
  };
}

/** Opens the live overlay from the workspace and answers its page, once it is ready. */
async function openOverlay(): Promise<CdpPage> {
  const before = new Set((await app.targets()).map((t) => t.id));
  // The overlay logs each command it handles to the live flow log, switched on for all windows.
  await main.eval(`localStorage.setItem('quilloryLiveFlow', '1')`);
  await goLive(main, app);
  await waitFor(
    'the main window to step aside',
    () => windowsNamed(display.name, 'Quillory').length === 0,
  );
  const target = await waitFor('a new overlay page', async () =>
    (await app.targets()).find((t) => t.url.endsWith('?overlay=overlay') && !before.has(t.id)),
  );
  const overlay = await app.page('/desktop?overlay=overlay');
  expect(overlay.target.id).toBe(target.id);
  await overlay.eval(`(() => {
    window.__commands = [];
    const info = console.info.bind(console);
    console.info = (...args) => {
      if (args[1] === 'ui.overlay_command') {
        window.__commands.push(JSON.stringify(args[2].command) + ' ' + args[2].source);
      }
      info(...args);
    };
  })()`);
  await shortcutRecord(overlay);
  return overlay;
}

/** The chords the overlay registered, as its Controls panel holds them (opened when closed). */
async function shortcutRecord(overlay: CdpPage): Promise<{
  active: boolean;
  registered: string[];
  failed: string[];
  scrollAnswerUp?: string;
}> {
  const read = () =>
    overlay.eval<string | null>(
      `document.querySelector('[data-testid=overlay-shortcuts]')?.dataset.record ?? null`,
    );
  if ((await read()) === null) await click(overlay, 'Controls');
  return JSON.parse(
    await waitFor('the registered chords', async () => {
      const record = await read();
      return record && record !== 'null' ? record : undefined;
    }),
  );
}

/** The overlay commands the overlay handled, with their sources. */
function commandsOf(overlay: CdpPage): Promise<string[]> {
  return overlay.eval<string[]>(`window.__commands`);
}

/** Runs another X client that takes a chord; answers whether the server granted it. */
async function grabChord(...chord: string[]): Promise<{ granted: boolean; process: ChildProcess }> {
  const child = spawn(GRAB_CHORD, chord, {
    env: { ...process.env, DISPLAY: display.name },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const line = await new Promise<string>((resolve) => {
    let text = '';
    child.stdout!.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes('\n')) resolve(text.trim());
    });
    child.once('exit', () => resolve(text.trim()));
  });
  return { granted: line === 'grabbed', process: child };
}

/** Another X client with the keyboard focus. */
async function focusAnotherClient(name: string): Promise<ChildProcess> {
  const other = spawn('xmessage', ['-name', name, 'another application'], {
    env: { ...process.env, DISPLAY: display.name },
  });
  await waitFor('the other client to take the focus', () => {
    const [id] = windowsNamed(display.name, name);
    if (!id) return false;
    x(display.name, 'xdotool', ['windowactivate', '--sync', id]);
    return activeWindowName(display.name) === name;
  });
  return other;
}

function xdotool(...args: string[]): void {
  x(display.name, 'xdotool', args);
}

function overlayId(): string {
  const ids = windowsNamed(display.name, OVERLAY_TITLE);
  expect(ids).toHaveLength(1);
  return ids[0]!;
}

/** The X server's stacking order of the root's children, top first. */
function stackingTopFirst(): number[] {
  return x(display.name, 'xwininfo', ['-root', '-children'])
    .split('\n')
    .map((line) => /^\s+(0x[0-9a-f]+)/.exec(line)?.[1])
    .filter((id): id is string => !!id)
    .map(Number);
}

/** The window's ancestor that is a child of the root (a window manager's frame). */
function topLevelOf(id: string): number {
  let current = Number(id);
  for (;;) {
    const info = x(display.name, 'xwininfo', ['-tree', '-id', String(current)]);
    const parent = Number(/Parent window id: (0x[0-9a-f]+)/.exec(info)![1]);
    if (/Parent window id: 0x[0-9a-f]+ \(the root window\)/.test(info)) return current;
    current = parent;
  }
}

/** Moves the overlay as a user would, and waits until the application has seen the move. */
async function userMoves(id: string, toX: number, toY: number): Promise<void> {
  xdotool('windowmove', '--sync', id, String(toX), String(toY));
  await waitFor('the application to see the move', async () => {
    const at = await main.invoke('window.outer_position', { label: 'overlay' });
    return at.ok && JSON.stringify(at.value) === JSON.stringify({ x: toX, y: toY });
  });
}

/** The work area of the overlay's monitor, in pixels. */
async function workArea(): Promise<{ x: number; y: number; width: number; height: number }> {
  const monitor = (await main.invoke('window.current_monitor', { label: 'overlay' })) as {
    value: {
      workArea: { position: { x: number; y: number }; size: { width: number; height: number } };
    };
  };
  const { position, size } = monitor.value.workArea;
  return { ...position, ...size };
}

const sendToOverlay = (command: object) =>
  main.eval(
    `window.__QUILLORY_BRIDGE__.emitTo('overlay', 'velmo-overlay-command', ${JSON.stringify(command)})`,
  );

describe('the live overlay window', () => {
  let overlay: CdpPage;

  it('opens from the workspace as one transparent, undecorated, fixed, always-on-top window out of the task switcher, and main steps aside', async () => {
    overlay = await openOverlay();
    expect(await overlay.eval('location.pathname + location.search')).toBe(
      '/desktop?overlay=overlay',
    );
    expect(await main.invoke('window.list')).toEqual({ ok: true, value: ['main', 'overlay'] });
    expect(overlayWindowIds()).toHaveLength(1);

    const id = overlayId();
    const state = property(display.name, id, '_NET_WM_STATE');
    expect(state).toContain('_NET_WM_STATE_ABOVE');
    expect(state).toContain('_NET_WM_STATE_SKIP_TASKBAR');
    // Motif hints: flags 0x2 (decorations given), functions, decorations 0x0 (none).
    expect(property(display.name, id, '_MOTIF_WM_HINTS')).toMatch(/= 0x2, 0x[0-9a-f]+, 0x0,/);
    const hints = property(display.name, id, 'WM_NORMAL_HINTS');
    expect(hints).toContain('minimum size: 1040 by 560');
    expect(hints).toContain('maximum size: 1040 by 560');
    // A 32-bit visual carries the alpha channel of the transparent window; the work area of
    // this 1440 × 900 display starts at (0, 0), so the overlay sits at (200, 24).
    expect(geometry(id)).toEqual({ x: 200, y: 24, width: 1040, height: 560, depth: 32 });
    expect(windowsNamed(display.name, 'Quillory')).toEqual([]);
    // Titled exactly as the page asks, with nothing of the application's name added.
    expect(property(display.name, id, '_NET_WM_NAME')).toBe(
      `_NET_WM_NAME(UTF8_STRING) = "${OVERLAY_TITLE}"`,
    );
    expect(property(display.name, id, 'WM_NAME')).toMatch(/= "Quillory Live Overlay"$/);
  });

  it('stays above a focused full-screen window, and comes back over one stacked above it', async () => {
    const id = overlayId();
    const meeting = spawn(FULLSCREEN_WINDOW, ['Meeting'], {
      env: { ...process.env, DISPLAY: display.name },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    const printed: string[] = [];
    meeting.stdout!.on('data', (c: Buffer) => printed.push(...c.toString().trim().split('\n')));
    try {
      const client = await waitFor(
        'the full-screen window',
        () => printed.find((l) => l.startsWith('fullscreen '))?.split(' ')[1],
      );
      expect(activeWindowName(display.name)).toBe('Meeting');
      const frame = topLevelOf(client);
      expect(geometry(String(frame))).toMatchObject({ x: 0, y: 0, width: 1440, height: 900 });

      const overlayOnTop = () => {
        const order = stackingTopFirst();
        return order.indexOf(Number(id)) >= 0 && order.indexOf(Number(id)) < order.indexOf(frame);
      };
      const pointerHits = () => {
        // A spot of the overlay with no control under it.
        const at = geometry(id);
        xdotool('mousemove', String(at.x + at.width - 40), String(at.y + at.height - 20));
        return /WINDOW=(\d+)/.exec(x(display.name, 'xdotool', ['getmouselocation', '--shell']))![1];
      };
      await waitFor('the overlay over the full-screen window', overlayOnTop);
      expect(pointerHits()).toBe(id);

      // A window manager that stacks the full-screen window over everything.
      meeting.kill('SIGUSR1');
      await waitFor('the raise', () => printed.includes('raised'));
      await waitFor('the overlay back on top', overlayOnTop);
      expect(pointerHits()).toBe(id);

      // The window manager gives no focus to the overlay; a click does.
      xdotool('click', '1');
      const focused = () => x(display.name, 'xdotool', ['getwindowfocus', '-f']);
      await waitFor('the keyboard focus', () => focused() === id).catch(() =>
        expect(focused()).toBe(id),
      );
    } finally {
      meeting.kill();
    }
  });

  it('sizes itself for each mode and centres itself on the work area; leaving "stealth" brings back the size it had', async () => {
    const id = overlayId();
    const work = await workArea();
    const centred = (width: number, height: number) => ({
      x: Math.round(work.x + (work.width - width) / 2),
      y: Math.round(work.y + (work.height - height) / 2),
      width,
      height,
    });
    const settledAt = async (what: string, expected: ReturnType<typeof centred>) => {
      await waitFor(what, () => {
        const at = geometry(id);
        return at.x === expected.x && at.y === expected.y && at.width === expected.width;
      });
      expect(geometry(id)).toMatchObject(expected);
    };
    await userMoves(id, 300, 100);

    await sendToOverlay({ action: 'set-mode', mode: 'coding' });
    await settledAt('the coding size, centred', centred(600, 420));

    await sendToOverlay({ action: 'set-mode', mode: 'stealth' });
    await settledAt('the stealth strip, centred', centred(380, 64));

    await userMoves(id, 500, 300);
    await sendToOverlay({ action: 'set-mode', mode: 'full' });
    await settledAt('the size from before the strip, centred', centred(600, 420));
    expect(await commandsOf(overlay)).toEqual([
      '{"action":"set-mode","mode":"coding"} cross-window',
      '{"action":"set-mode","mode":"stealth"} cross-window',
      '{"action":"set-mode","mode":"full"} cross-window',
    ]);
  });

  it('keeps the size it was given last when the window manager tells of an earlier size late, or a size is put on it from outside', async () => {
    // The launch prepares the new overlay (its fixed size among it) while the overlay page
    // gives itself its stored size; a notice of the size it was created with, arriving between
    // the two, had fixed the window at that older size.
    const id = overlayId();
    const sizeOf = async (operation: string) =>
      (
        (await main.invoke(operation, { label: 'overlay' })) as {
          value: { width: number; height: number };
        }
      ).value;
    await main.invoke('window.set_size', { label: 'overlay', width: 600, height: 420 });
    await waitFor(
      'the given size',
      () => geometry(id).width === 600 && geometry(id).height === 420,
    );

    x(display.name, SIZE_NOTICE, [id, '1040', '560']);
    await main.invoke('window.set_resizable', { label: 'overlay', value: false });
    // A move asked for afterwards is carried out afterwards: once the window has moved, a size
    // it asked for on the way would be in place too.
    const before = geometry(id);
    await main.invoke('window.set_position', { label: 'overlay', x: before.x + 8, y: before.y });
    await waitFor('the move', () => geometry(id).x === before.x + 8);
    expect(geometry(id)).toMatchObject({ width: 600, height: 420 });
    await waitFor('its own view of its size', async () => {
      const inner = await sizeOf('window.inner_size');
      return inner.width === 600 && inner.height === 420;
    });

    // A size put on it from outside is undone. The overlay is out of the window manager's hands
    // (override-redirect), so the server resizes it at once; a window manager letting a window
    // go puts back the size it knew of in the same way.
    expect(x(display.name, 'xwininfo', ['-id', id])).toMatch(/Override Redirect State: yes/);
    xdotool('windowsize', id, '1040', '560');
    await waitFor('the size it was given, back', async () => {
      const now = geometry(id);
      const inner = await sizeOf('window.inner_size');
      return now.width === 600 && now.height === 420 && inner.width === 600 && inner.height === 420;
    });
  });

  it('snaps to the work area, moves by 16 pixels with the Ctrl+Alt arrow keys, and lets the pointer through while click-through is on', async () => {
    const id = overlayId();
    const monitor = await main.invoke('window.current_monitor', { label: 'overlay' });
    const work = (
      monitor as {
        value: {
          workArea: { position: { x: number; y: number }; size: { width: number; height: number } };
        };
      }
    ).value.workArea;
    const { width, height } = geometry(id);
    await click(overlay, 'Move to the right edge');
    const right = {
      x: work.position.x + work.size.width - width - 12,
      y: Math.round(work.position.y + (work.size.height - height) / 2),
    };
    await waitFor('the right edge', () => geometry(id).x === right.x && geometry(id).y === right.y);

    await overlay.send('Input.dispatchKeyEvent', {
      type: 'rawKeyDown',
      modifiers: 1 | 2, // Alt, Ctrl
      code: 'ArrowLeft',
      key: 'ArrowLeft',
      windowsVirtualKeyCode: 37,
    });
    await waitFor('the nudge', () => geometry(id).x === right.x - 16);
    expect(geometry(id).y).toBe(right.y);

    // Click-through, switched by its global chord: pointer presses over the overlay reach the
    // overlay's page only while it is off.
    await overlay.eval(
      `window.addEventListener('mousedown', () => (window.__presses = (window.__presses ?? 0) + 1), true)`,
    );
    const pressOverOverlay = async () => {
      const at = geometry(id);
      xdotool('mousemove', String(at.x + at.width - 40), String(at.y + at.height - 20));
      xdotool('click', '1');
      await sleep(300);
      return overlay.eval<number>('window.__presses ?? 0');
    };
    expect(await pressOverOverlay()).toBe(1);
    const toggles = async () =>
      (await commandsOf(overlay)).filter((c) => c.includes('toggle-pointer-passthrough')).length;
    xdotool('key', 'ctrl+alt+p');
    await waitFor('click-through on', async () => (await toggles()) === 1);
    await sleep(200);
    expect(await pressOverOverlay()).toBe(1);
    await sleep(200); // a second press of the chord within 140 ms would be dropped as a repeat
    xdotool('key', 'ctrl+alt+p');
    await waitFor('click-through off', async () => (await toggles()) === 2);
    await sleep(200);
    expect(await pressOverOverlay()).toBe(2);
  });

  it('takes its chords from the whole system: one press reaches the bus once, with the focus elsewhere and with Caps Lock or Num Lock on', async () => {
    const record = await shortcutRecord(overlay);
    expect(record).toMatchObject({ active: true, failed: [] });
    expect(record.registered).toHaveLength(9);
    expect(
      await overlay.invoke('global_shortcut.is_registered', { shortcut: 'Ctrl+Alt+KeyA' }),
    ).toEqual({
      ok: true,
      value: true,
    });
    const busy = await grabChord('ctrl', 'alt', 'a');
    expect(busy.granted).toBe(false);

    const other = await focusAnotherClient('elsewhere');
    try {
      const before = (await commandsOf(overlay)).length;
      xdotool('key', 'ctrl+alt+a');
      // Held for a second: still a single command.
      xdotool('keydown', 'ctrl+alt+s');
      await sleep(1000);
      xdotool('keyup', 'ctrl+alt+s');
      xdotool('key', 'Caps_Lock');
      xdotool('key', 'ctrl+alt+4');
      xdotool('key', 'Caps_Lock');
      xdotool('key', 'Num_Lock');
      xdotool('key', 'ctrl+alt+super+Down');
      xdotool('key', 'Num_Lock');
      await waitFor('four commands', async () => (await commandsOf(overlay)).length >= before + 4);
      await sleep(300);
      expect((await commandsOf(overlay)).slice(before)).toEqual([
        '{"action":"answer"} global-shortcut',
        '{"action":"screenshot"} global-shortcut',
        '{"action":"category-answer","category":"system-design"} global-shortcut',
        '{"action":"scroll-answer","direction":"down"} global-shortcut',
      ]);
      expect(activeWindowName(display.name)).toBe('elsewhere');
    } finally {
      other.kill();
    }
  });

  it('answers registration per chord: malformed and already-held spellings fail, the rest register', async () => {
    const outcome = await overlay.invoke('global_shortcut.register', {
      shortcuts: ['Ctrl+Alt+Hyper', 'Control+Alt+KeyA', 'Ctrl+Shift+F9'],
    });
    expect(outcome).toEqual({
      ok: true,
      value: {
        registered: ['Ctrl+Shift+F9'],
        failed: [
          { shortcut: 'Ctrl+Alt+Hyper', error: 'unknown key `Hyper` in shortcut `Ctrl+Alt+Hyper`' },
          {
            shortcut: 'Control+Alt+KeyA',
            error: 'shortcut `Control+Alt+KeyA` is already registered',
          },
        ],
      },
    });
    expect((await grabChord('ctrl', 'shift', 'F9')).granted).toBe(false);
    expect(
      await overlay.invoke('global_shortcut.unregister', { shortcuts: ['Shift+Ctrl+F9'] }),
    ).toEqual({
      ok: true,
      value: null,
    });
    const free = await grabChord('ctrl', 'shift', 'F9');
    expect(free.granted).toBe(true);
    free.process.kill();
    expect(
      await overlay.invoke('global_shortcut.is_registered', { shortcut: 'Ctrl+Shift+F9' }),
    ).toEqual({
      ok: true,
      value: false,
    });
  });

  it('replaces an overlay that still exists when opened again', async () => {
    const old = overlay.target.id;
    overlay = await openOverlay();
    expect(overlay.target.id).not.toBe(old);
    expect((await app.targets()).some((t) => t.id === old)).toBe(false);
    expect(await main.invoke('window.list')).toEqual({ ok: true, value: ['main', 'overlay'] });
    expect(windowsNamed(display.name, OVERLAY_TITLE)).toHaveLength(1);
    // The new page holds the chords again.
    expect((await shortcutRecord(overlay)).failed).toEqual([]);
  });

  it('closed by the window manager, it brings main back into the taskbar', async () => {
    const id = overlayId();
    expect(windowsNamed(display.name, 'Quillory')).toEqual([]);
    x(display.name, CLOSE_WINDOW, [id]);
    const mainId = await waitFor(
      'the main window',
      () => windowsNamed(display.name, 'Quillory')[0],
    );
    expect(await main.invoke('window.list')).toEqual({ ok: true, value: ['main'] });
    await waitFor(
      'main in the taskbar',
      () => !property(display.name, mainId, '_NET_WM_STATE').includes('SKIP_TASKBAR'),
    );
    await waitFor('main focused', () => activeWindowName(display.name) === 'Quillory');
    overlay = await openOverlay();
  });

  it('ending the session while the backend cannot be reached keeps the overlay open and says why; closed from outside, it frees its chords and main comes back as an ordinary window', async () => {
    await click(overlay, 'End session');
    await click(overlay, 'Save & end');
    const dialogText = () =>
      overlay.eval<string>(
        `document.querySelector('[role=dialog][aria-modal]')?.textContent ?? ''`,
      );
    await waitFor('the save error', async () => /Couldn’t save: \S/.test(await dialogText()));
    expect(await main.invoke('window.list')).toEqual({ ok: true, value: ['main', 'overlay'] });
    await click(overlay, 'Keep going');
    await waitFor('the dialog to close', async () => (await dialogText()) === '');

    x(display.name, CLOSE_WINDOW, [overlayId()]);
    await waitFor('the main window', () => windowsNamed(display.name, 'Quillory').length === 1);
    await waitFor(
      'the overlay to close',
      async () =>
        JSON.stringify(await main.invoke('window.list')) ===
        JSON.stringify({ ok: true, value: ['main'] }),
    );
    expect(overlayWindowIds()).toEqual([]);
    // Back as an ordinary window: not left at the overlay's level.
    const [mainId] = windowsNamed(display.name, 'Quillory');
    expect(property(display.name, mainId!, '_NET_WM_STATE')).not.toContain('_NET_WM_STATE_ABOVE');
    const free = await grabChord('ctrl', 'alt', 'a');
    expect(free.granted).toBe(true);
    free.process.kill();
  });

  it('lists a chord another client holds as failed and registers the fallback of one with fallbacks', async () => {
    const screenshot = await grabChord('ctrl', 'alt', 's');
    const arrowUp = await grabChord('ctrl', 'alt', 'super', 'Up');
    try {
      expect([screenshot.granted, arrowUp.granted]).toEqual([true, true]);
      overlay = await openOverlay();
      const record = await shortcutRecord(overlay);
      expect(record.failed).toEqual(['CommandOrControl+Alt+KeyS']);
      expect(record.scrollAnswerUp).toBe('Control+Alt+Command+KeyU');
      expect(
        await overlay.eval('document.querySelector("[data-testid=overlay-shortcuts]").textContent'),
      ).toContain('Ctrl+Alt+Super+U / Ctrl+Alt+Super+↓');

      const other = await focusAnotherClient('elsewhere2');
      try {
        const before = (await commandsOf(overlay)).length;
        xdotool('key', 'ctrl+alt+super+u');
        await waitFor(
          'the fallback chord',
          async () => (await commandsOf(overlay)).length > before,
        );
        expect((await commandsOf(overlay)).slice(before)).toEqual([
          '{"action":"scroll-answer","direction":"up"} global-shortcut',
        ]);
      } finally {
        other.kill();
      }
    } finally {
      screenshot.process.kill();
      arrowUp.process.kill();
    }
  });

  it('gives every chord back when the process ends', async () => {
    expect((await grabChord('ctrl', 'alt', 'a')).granted).toBe(false);
    await app.stop();
    const free = await grabChord('ctrl', 'alt', 'a');
    expect(free.granted).toBe(true);
    free.process.kill();
  });
});
