// The native window, screenshot and permission commands end to end: the real executable under a
// virtual display, its window states read back from the X server.
import { spawn, type ChildProcess } from 'node:child_process';
import { chmodSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, ROOT, waitFor } from './harness/app';
import type { CdpPage } from './harness/cdp';
import { startDisplay, stopProcess, type Display } from './harness/display';
import { property, windowsNamed, x } from './harness/x11';

const HOLD_COMPOSITOR = join(ROOT, 'build/bin/hold_compositor');

const SCREEN = { width: 2880, height: 1800 };

let display: Display;
let app: App;
let main: CdpPage;
let overlay: CdpPage;
let scratch: string; // the application's temporary folder and the sound server's socket
const pulseSocket = () => join(scratch, 'pulse-native');

beforeAll(async () => {
  display = await startDisplay(SCREEN);
  scratch = mkdtempSync(join(tmpdir(), 'quillory-native-'));
  app = await App.launch(display, {
    env: { TMPDIR: join(scratch), PULSE_SERVER: `unix:${pulseSocket()}` },
  });
  main = await app.page('/desktop');
  // A window on a page that leaves its window alone: the live overlay page prepares its own
  // window as soon as it has drawn, which would hide what these commands do.
  await main.eval(`new Promise(async (resolve) => {
    const bridge = window.__QUILLORY_BRIDGE__;
    await bridge.listen('quillory://created', resolve);
    await bridge.invoke('window.create', { options: { label: 'overlay', title: 'Quillory Overlay',
      url: '/404', width: 380, height: 120, transparent: true,
      decorations: false, focus: false } });
  })`);
  overlay = await app.page('/404');
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

function windowId(title: string): string {
  const [id] = windowsNamed(display.name, title);
  if (!id) throw new Error(`no visible window named ${title}`);
  return id;
}

/** The window's _NET_WM_STATE atoms, without the prefix ("ABOVE", "STICKY", ...). */
function states(id: string): string[] {
  const text = property(display.name, id, '_NET_WM_STATE');
  const list = text.includes('=') ? text.split('=')[1]!.split(',') : [];
  return list.map((s) => s.trim().replace('_NET_WM_STATE_', '')).sort();
}

function desktop(id: string): string {
  return property(display.name, id, '_NET_WM_DESKTOP');
}

/** Width and height from a JPEG's frame header. */
function jpegSize(bytes: Buffer): { width: number; height: number; baseline: boolean } {
  expect([bytes[0], bytes[1]]).toEqual([0xff, 0xd8]);
  let at = 2;
  while (at < bytes.length) {
    const marker = bytes[at + 1]!;
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xc2) {
      return {
        height: bytes.readUInt16BE(at + 5),
        width: bytes.readUInt16BE(at + 7),
        baseline: marker === 0xc0,
      };
    }
    at += 2 + length;
  }
  throw new Error('no frame header');
}

describe('overlay level and glass', () => {
  it('prepare_overlay_window keeps the window above, on every workspace and out of the taskbar', async () => {
    // The window is made again when it changes level: read its id each time.
    const id = () => windowId('Quillory Overlay');
    expect(states(id())).not.toContain('ABOVE');
    expect(
      await overlay.invoke('prepare_overlay_window', { stealth: true, topmost: true }),
    ).toEqual({ ok: true, value: null });
    await waitFor('the overlay states', () => states(id()).includes('ABOVE'));
    expect(states(id())).toEqual(expect.arrayContaining(['ABOVE', 'SKIP_PAGER', 'SKIP_TASKBAR']));
    // Sticky as the window manager records it: the state, the all-workspaces desktop, or both.
    await waitFor('all workspaces', () => desktop(id()).endsWith('= 4294967295'));
    expect(await overlay.invoke('capture_protection_degraded')).toEqual({ ok: true, value: true });

    expect(await overlay.invoke('set_overlay_topmost', { enabled: false })).toEqual({
      ok: true,
      value: null,
    });
    await waitFor('normal stacking', () => !states(id()).includes('ABOVE'));
    expect(states(id())).not.toContain('STICKY');
    expect(states(id())).not.toContain('SKIP_TASKBAR');
    await waitFor('the current workspace', () => desktop(id()).endsWith('= 0'));
  });

  it('calling prepare_overlay_window 1000 times changes nothing after the first call', async () => {
    await overlay.invoke('prepare_overlay_window', { stealth: true, topmost: true });
    // The window is made again when it changes level: its id is read once it has.
    await waitFor('the overlay states', () =>
      desktop(windowId('Quillory Overlay')).endsWith('= 4294967295'),
    );
    const id = windowId('Quillory Overlay');
    await sleep(300);
    const before = { states: states(id), desktop: desktop(id) };
    const stacking = () => x(display.name, 'xprop', ['-root', '_NET_CLIENT_LIST_STACKING']);
    const stackingBefore = stacking();

    // Every change of the window's states, its mapping or the stacking order prints a line.
    const spies: ChildProcess[] = [
      spawn('xprop', ['-spy', '-id', id, '_NET_WM_STATE', '_NET_WM_DESKTOP', 'WM_STATE'], {
        env: { ...process.env, DISPLAY: display.name },
      }),
      spawn('xprop', ['-spy', '-root', '_NET_CLIENT_LIST_STACKING', '_NET_ACTIVE_WINDOW'], {
        env: { ...process.env, DISPLAY: display.name },
      }),
    ];
    const lines = spies.map(() => [] as string[]);
    spies.forEach((spy, i) =>
      spy.stdout!.on('data', (c: Buffer) => lines[i]!.push(...c.toString().trim().split('\n'))),
    );
    await waitFor('the spies', () => lines[0]!.length >= 3 && lines[1]!.length >= 2);
    const printed = lines.map((l) => l.length);

    const answers = await overlay.eval<unknown[]>(`(async () => {
      const bridge = window.__QUILLORY_BRIDGE__;
      const answers = [];
      for (let i = 0; i < 999; i++) {
        answers.push(await bridge.invoke('prepare_overlay_window', { stealth: true, topmost: true }));
      }
      return [...new Set(answers.map((a) => JSON.stringify(a)))];
    })()`);
    expect(answers).toEqual(['null']);
    await sleep(500);
    for (const spy of spies) await stopProcess(spy);

    expect(lines.map((l) => l.length)).toEqual(printed);
    expect({ states: states(id), desktop: desktop(id) }).toEqual(before);
    expect(stacking()).toBe(stackingBefore);
  });

  it('checks the glass arguments and leaves the window clear for every accepted value', async () => {
    const range = 'expected an integer from 0 to 255';
    expect(await overlay.invoke('set_overlay_glass', { theme: 'dark', opacity: 300 })).toEqual({
      ok: false,
      error: `invalid args \`opacity\` for command \`set_overlay_glass\`: invalid value: integer \`300\`, ${range}`,
    });
    expect(await overlay.invoke('set_overlay_glass', { theme: 'dark', opacity: 2.5 })).toEqual({
      ok: false,
      error: `invalid args \`opacity\` for command \`set_overlay_glass\`: invalid type: floating point \`2.5\`, ${range}`,
    });
    for (const opacity of [0, 100]) {
      expect(await overlay.invoke('set_overlay_glass', { theme: 'light', opacity })).toEqual({
        ok: true,
        value: null,
      });
    }
    // The overlay has a visual with an alpha channel, and its page no background of its own.
    expect(x(display.name, 'xwininfo', ['-id', windowId('Quillory Overlay')])).toMatch(/Depth: 32/);
    // Refused arguments change nothing; a main window asking for glass is answered the same.
    for (const [name, args, key] of [
      ['set_overlay_topmost', {}, 'enabled'],
      ['prepare_overlay_window', { topmost: true }, 'stealth'],
      ['set_macos_dock_visible', { visible: 'no' }, 'visible'],
      ['set_stealth_mode', { enabled: 1 }, 'enabled'],
    ] as const) {
      const outcome = await main.invoke(name, args);
      expect(outcome.ok).toBe(false);
      expect(String((outcome as { error: unknown }).error)).toMatch(
        new RegExp(`^invalid args \`${key}\` for command \`${name}\`: `),
      );
    }
    expect(states(windowId('Quillory'))).not.toContain('ABOVE');
  });

  it('says whether a window’s clear pixels show through: only while a compositing manager runs', async () => {
    const translucent = async () =>
      ((await overlay.invoke('get_platform_capabilities')) as { value: Record<string, unknown> })
        .value.translucentWindows;
    expect(await translucent()).toBe(false);
    const compositor = spawn(HOLD_COMPOSITOR, [], {
      env: { ...process.env, DISPLAY: display.name },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    try {
      await new Promise<void>((resolve, reject) => {
        compositor.stdout!.once('data', () => resolve());
        compositor.once('exit', (code) => reject(new Error(`the compositor ended with ${code}`)));
      });
      expect(await translucent()).toBe(true);
    } finally {
      await stopProcess(compositor);
    }
    await waitFor('the selection given back', async () => (await translucent()) === false);
  });
});

describe('dock visibility', () => {
  it('"accessory" takes every window out of the taskbar and hides main; "regular" puts them back', async () => {
    const mainId = windowId('Quillory');
    await overlay.invoke('set_overlay_topmost', { enabled: false });
    const overlayId = await waitFor('the overlay at the normal level', () => {
      const [id] = windowsNamed(display.name, 'Quillory Overlay');
      return id && !states(id).includes('ABOVE') ? id : undefined;
    });
    await waitFor(
      'the overlay back in the taskbar',
      () => !states(overlayId).includes('SKIP_TASKBAR'),
    );

    for (let i = 0; i < 3; i++) {
      expect(await overlay.invoke('set_macos_dock_visible', { visible: false })).toEqual({
        ok: true,
        value: null,
      });
    }
    await waitFor('main to hide', () => windowsNamed(display.name, 'Quillory').length === 0);
    await waitFor('the overlay out of the taskbar', () =>
      states(overlayId).includes('SKIP_TASKBAR'),
    );
    expect(states(overlayId)).toContain('SKIP_PAGER');

    // A window shown while the application is an accessory stays out of the taskbar too.
    await main.eval(`new Promise(async (resolve) => {
      const bridge = window.__QUILLORY_BRIDGE__;
      await bridge.listen('quillory://created', resolve);
      await bridge.invoke('window.create', { options: { label: 'late', title: 'Quillory Late',
        url: '/desktop-auth', width: 300, height: 200, focus: false } });
    })`);
    const lateId = await waitFor(
      'the late window',
      () => windowsNamed(display.name, 'Quillory Late')[0],
    );
    await waitFor('the late window out of the taskbar', () =>
      states(lateId).includes('SKIP_TASKBAR'),
    );

    expect(await overlay.invoke('set_macos_dock_visible', { visible: true })).toEqual({
      ok: true,
      value: null,
    });
    await waitFor(
      'the overlay back in the taskbar',
      () => !states(overlayId).includes('SKIP_TASKBAR'),
    );
    await waitFor(
      'the late window back in the taskbar',
      () => !states(lateId).includes('SKIP_TASKBAR'),
    );
    // Main stays hidden until the interface shows it, then it is in the taskbar again.
    await sleep(200);
    expect(windowsNamed(display.name, 'Quillory')).toEqual([]);
    await main.invoke('window.show');
    await waitFor('main shown', () => windowsNamed(display.name, 'Quillory')[0] === mainId);
    expect(states(mainId)).not.toContain('SKIP_TASKBAR');
    await main.invoke('window.close', { label: 'late' });
  });
});

describe('screenshots', () => {
  it('answers a quality JPEG data URL of the screen scaled to 1280 × 800, leaving no file', async () => {
    const outcome = await overlay.invoke('capture_screenshot');
    expect(outcome.ok).toBe(true);
    const url = (outcome as { value: string }).value;
    expect(url.startsWith('data:image/jpeg;base64,')).toBe(true);
    const payload = url.slice('data:image/jpeg;base64,'.length);
    expect(payload).toMatch(/^[A-Za-z0-9+/]+={0,2}$/);
    const jpeg = Buffer.from(payload, 'base64');
    expect(jpegSize(jpeg)).toEqual({ width: 1280, height: 800, baseline: true });
    // A decoder reads it whole (ImageMagick reports what it found).
    const file = join(scratch, '..', `check-${process.pid}.jpg`);
    writeFileSync(file, jpeg);
    try {
      expect(x(display.name, 'identify', ['-format', '%m %w %h %[type] %Q', file])).toMatch(
        /^JPEG 1280 800 \w+ 82$/,
      );
    } finally {
      rmSync(file, { force: true });
    }
    expect(readdirSync(scratch).filter((f) => f.startsWith('velmo-screenshot'))).toEqual([]);
  });

  it('runs captures on a worker: several at once, while other commands answer', async () => {
    const order = await overlay.eval<string[]>(`(async () => {
      const bridge = window.__QUILLORY_BRIDGE__;
      const order = [];
      const shots = [1, 2, 3].map((n) => bridge.invoke('capture_screenshot').then(
        (url) => order.push('shot ' + n + ' ' + url.slice(0, 23) + ' ' + (url.length > 1000)),
        (error) => order.push('shot ' + n + ' failed ' + error)));
      await bridge.invoke('capture_protection_degraded').then((v) => order.push('degraded ' + v));
      await Promise.all(shots);
      return order;
    })()`);
    expect(order[0]).toBe('degraded true');
    expect(order.slice(1).sort()).toEqual([
      'shot 1 data:image/jpeg;base64, true',
      'shot 2 data:image/jpeg;base64, true',
      'shot 3 data:image/jpeg;base64, true',
    ]);
    expect(readdirSync(scratch).filter((f) => !f.startsWith('pulse'))).toEqual([]);
  });
});

describe('system audio and permissions', () => {
  it('never captures system audio here', async () => {
    for (let i = 0; i < 3; i++) {
      expect(await overlay.invoke('start_system_audio_capture')).toEqual({
        ok: false,
        error: 'WASAPI loopback is only supported on Windows',
      });
    }
    expect(await overlay.invoke('stop_system_audio_capture')).toEqual({ ok: true, value: null });
    expect(await main.invoke('stop_system_audio_capture')).toEqual({ ok: true, value: null });
  });

  it('grants screen recording on X11 and checks the settings kind', async () => {
    expect(await main.invoke('check_screen_recording_permission')).toEqual({
      ok: true,
      value: { state: 'granted' },
    });
    expect(await main.invoke('request_screen_recording_permission')).toEqual({
      ok: true,
      value: { state: 'granted' },
    });
    expect(await main.invoke('open_permission_settings', { kind: 'camera' })).toEqual({
      ok: false,
      error: 'unknown permission kind: camera',
    });
    // No GNOME here and no sound control tool installed.
    expect(await main.invoke('open_permission_settings', { kind: 'screen' })).toEqual({
      ok: false,
      error:
        'failed to open System Settings: this desktop has no settings page for screen recording',
    });
  });

  it('reads the microphone permission and the loopback capability from the sound server', async () => {
    const check = async () =>
      (await main.invoke('check_microphone_permission')) as {
        value: { state: string };
      };
    const capabilities = (loopbackHelper: boolean) => ({
      ok: true,
      value: {
        platform: 'linux',
        screenshotCapture: true,
        captureExclusion: 'degraded',
        globalShortcuts: true,
        loopbackHelper,
        overlayAboveFullScreen: true,
        // openbox composites nothing.
        translucentWindows: false,
      },
    });
    // No server at all.
    expect((await check()).value.state).toBe('unsupported');
    expect(await overlay.invoke('get_platform_capabilities')).toEqual(capabilities(false));
    expect(await main.invoke('request_microphone_permission')).toEqual({
      ok: true,
      value: { state: 'unsupported' },
    });

    const pulse = spawn(
      'pulseaudio',
      [
        '-n',
        '--daemonize=no',
        '--exit-idle-time=-1',
        '--disable-shm',
        `--load=module-native-protocol-unix socket=${pulseSocket()} auth-anonymous=1`,
        '--load=module-null-sink sink_name=room',
      ],
      { env: { ...process.env, HOME: scratch, XDG_RUNTIME_DIR: scratch }, stdio: 'ignore' },
    );
    const pactl = (...args: string[]) =>
      x(display.name, 'pactl', ['--server', `unix:${pulseSocket()}`, ...args]);
    try {
      await waitFor('the sound server', () => pactl('info').includes('Server Name'), 15000, 100);
      // Only the monitor of an output: nothing to record a voice from, but a source to remap.
      expect((await check()).value.state).toBe('unsupported');
      expect(await main.invoke('get_platform_capabilities')).toEqual(capabilities(true));
      pactl('load-module', 'module-remap-source', 'master=room.monitor', 'source_name=loopback');
      expect((await check()).value.state).toBe('granted');
      expect(await main.invoke('request_microphone_permission')).toEqual({
        ok: true,
        value: { state: 'granted' },
      });
    } finally {
      await stopProcess(pulse);
    }
  });
});

describe('without a display for the capture', () => {
  let headless: App | undefined; // on Qt's minimal platform: no X server at all
  let tools: string;

  afterAll(async () => {
    await headless?.stop();
    if (tools) rmSync(tools, { recursive: true, force: true });
  });

  it('fails the screenshot with a clear text, leaves no file, and opens GNOME settings with fixed arguments', async () => {
    tools = mkdtempSync(join(tmpdir(), 'quillory-tools-'));
    // A stand-in for GNOME's settings that records how it was started.
    const record = join(tools, 'started.txt');
    writeFileSync(
      join(tools, 'gnome-control-center'),
      `#!/bin/sh\nprintf '%s\\n' "$@" >> '${record}'\n`,
    );
    chmodSync(join(tools, 'gnome-control-center'), 0o755);
    mkdtempSync(join(tools, 'tmp-'));
    const temp = join(
      tools,
      readdirSync(tools).find((f) => f.startsWith('tmp-'))!,
    );

    // No X server for the windows (Qt's minimal platform); the capture goes to the environment's
    // display, where nothing listens.
    headless = await App.launch(display, {
      env: {
        QT_QPA_PLATFORM: 'minimal',
        DISPLAY: ':4711',
        TMPDIR: temp,
        PATH: `${tools}:${process.env.PATH}`,
        XDG_CURRENT_DESKTOP: 'ubuntu:GNOME',
      },
    });
    const page = await headless.page('/desktop');
    expect(await page.invoke('capture_screenshot')).toEqual({
      ok: false,
      error:
        'failed to run screencapture: cannot connect to the X display ":4711": the connection broke (socket, pipe or stream error)',
    });
    expect(readdirSync(temp)).toEqual([]);
    // Not on an X server: the window commands skip their X steps and still answer.
    expect(await page.invoke('prepare_overlay_window', { stealth: true, topmost: true })).toEqual({
      ok: true,
      value: null,
    });
    expect(await page.invoke('check_screen_recording_permission')).toEqual({
      ok: true,
      value: { state: 'prompt' },
    });

    for (const kind of ['microphone', 'screen']) {
      expect(await page.invoke('open_permission_settings', { kind })).toEqual({
        ok: true,
        value: null,
      });
    }
    const started = await waitFor('the settings tool to run twice', () => {
      try {
        const text = readFileSync(record, 'utf8');
        return text.split('\n').length > 2 ? text : undefined;
      } catch {
        return undefined;
      }
    });
    expect(started).toBe('sound\nprivacy\n');
  });
});
