// The native shell end to end: the real executable under a virtual display, driven through its
// pages' bridge over the remote debugging port.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, EXECUTABLE, waitFor } from './harness/app';
import type { CdpPage } from './harness/cdp';
import { startDisplay, stopProcess, type Display } from './harness/display';
import { activeWindowName, property, windowsNamed, x } from './harness/x11';

let display: Display;
let app: App;
let main: CdpPage;

beforeAll(async () => {
  display = await startDisplay();
  app = await App.launch(display);
  main = await app.page('/desktop');
});

afterAll(async () => {
  await app?.stop();
  await display?.stop();
});

describe('embedded site', () => {
  it('serves /desktop from the embedded site with the theme applied before the interface', async () => {
    const state = await main.eval<{
      href: string;
      classes: string;
      theme: string;
    }>(`({
      href: location.href,
      classes: document.documentElement.className,
      theme: document.documentElement.getAttribute('data-theme'),
    })`);
    expect(state).toEqual({
      href: 'quillory-app://localhost/desktop',
      classes: 'light',
      theme: 'light',
    });
    // The interface itself renders a moment later: the sign-in screen, nobody being signed in.
    await waitFor('the sign-in screen', () =>
      main.eval<boolean>(`!!document.querySelector('[data-testid=sign-in-screen]')`),
    );
  });

  it('answers files with their type and leaves other paths not found', async () => {
    // The web engine's fetch() does not reach custom schemes; XMLHttpRequest does. URLs arrive
    // normalised ("/%2e%2e/x" is "/x" by then), so only escapes that survive are tried here.
    const probe = await main.eval<Record<string, string>>(`(async () => {
      const get = (path) => new Promise((resolve) => {
        const request = new XMLHttpRequest();
        request.open('GET', path);
        request.onload = () => resolve(request.status + ' ' + request.getResponseHeader('content-type'));
        request.onerror = () => resolve('failed');
        request.send();
      });
      const out = {};
      for (const path of ['/desktop', '/audio/pcm-worklet', '/api/releases/version', '/static/..%2fdesktop.html', '/static/%2e%2e%5cdesktop.html']) {
        out[path] = await get(path);
      }
      out.fetch = await fetch('/api/releases/version').then(() => 'answered', () => 'failed');
      return out;
    })()`);
    expect(probe).toEqual({
      '/desktop': '200 text/html; charset=utf-8',
      '/audio/pcm-worklet': '200 text/javascript; charset=utf-8',
      '/api/releases/version': 'failed',
      '/static/..%2fdesktop.html': 'failed',
      '/static/%2e%2e%5cdesktop.html': 'failed',
      fetch: 'failed',
    });
  });

  it('serves pages with a policy that refuses inline script', async () => {
    const ran = await main.eval<boolean>(`new Promise((resolve) => {
      window.__inlineRan = false;
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.head.appendChild(s);
      setTimeout(() => resolve(window.__inlineRan), 100);
    })`);
    expect(ran).toBe(false);
  });
});

describe('command bridge', () => {
  it('rejects an unknown command and a bad argument with the exact texts', async () => {
    expect(await main.invoke('no_such_command')).toEqual({
      ok: false,
      error: 'Command no_such_command not found',
    });
    expect(await main.invoke('set_stealth_mode', {})).toEqual({
      ok: false,
      error: 'invalid args `enabled` for command `set_stealth_mode`: missing required key enabled',
    });
    expect(await main.invoke('set_stealth_mode', { enabled: false })).toEqual({
      ok: true,
      value: null,
    });
  });

  it('refuses the operations outside the access list even to the main window', async () => {
    for (const name of [
      'window.set_visible_on_all_workspaces',
      'window.set_content_protected',
      'window.set_title',
    ]) {
      expect(await main.invoke(name, { value: true })).toEqual({
        ok: false,
        error: `Command ${name} not allowed by ACL`,
      });
    }
  });

  it('refuses oversized and malformed messages and carries on', async () => {
    const outcome = await main.eval<string>(`
      window.__QUILLORY_BRIDGE__
        .invoke('set_stealth_mode', { enabled: true, filler: 'x'.repeat(9 * 1024 * 1024) })
        .then(() => 'answered', (e) => 'rejected: ' + e)`);
    expect(outcome).toBe('rejected: message too large for command `set_stealth_mode`');
    // Straight to the shell's end, past the page's bridge: refused, and the shell carries on.
    // A second channel takes over the page's transport, so this runs in a window of its own.
    await main.eval(`new Promise(async (resolve) => {
      const bridge = window.__QUILLORY_BRIDGE__;
      await bridge.listen('quillory://created', resolve);
      await bridge.invoke('window.create', { options: { label: 'scratch', url: '/404', width: 300, height: 200 } });
    })`);
    const scratch = await app.page('/404');
    // The shell's answer to each message comes back as the channel's answer to the post, and
    // only there: no message of its own follows.
    const { replies, messages } = await scratch.eval<{ replies: string[]; messages: string[] }>(
      `new Promise((resolve) => {
        new QWebChannel(qt.webChannelTransport, async (channel) => {
          const host = channel.objects.quilloryHost;
          const messages = [];
          host.message.connect((text) => messages.push(text));
          const replies = await Promise.all([
            host.post('{"id": 5, "name": '),
            host.post(JSON.stringify({ id: 6, name: 'set_stealth_mode', args: [true] })),
            host.post('x'.repeat(9 * 1024 * 1024)),
          ]);
          setTimeout(() => resolve({ replies, messages }), 200);
        });
      })`,
    );
    expect(messages).toEqual([]);
    expect(replies.map((r) => JSON.parse(r))).toEqual([
      { kind: 'error', error: 'malformed message: not JSON' },
      {
        kind: 'reply',
        id: 6,
        ok: false,
        error: 'invalid args for command `set_stealth_mode`: arguments must be a JSON object',
      },
      { kind: 'error', error: expect.stringContaining('message too large') },
    ]);
    expect(await main.invoke('capture_protection_degraded')).toEqual({ ok: true, value: true });
    await main.invoke('window.close', { label: 'scratch' });
    await waitFor(
      'the scratch window to close',
      async () => !(await app.targets()).some((t) => t.url.endsWith('/404')),
    );
  });

  it('delivers events in the order they were emitted', async () => {
    const received = await main.eval<number[]>(`(async () => {
      const bridge = window.__QUILLORY_BRIDGE__;
      const seen = [];
      const stop = await bridge.listen('e2e-order', (e) => seen.push(e.payload));
      for (let i = 0; i < 200; i++) bridge.emit('e2e-order', i);
      await bridge.emitTo('main', 'e2e-order', 200);
      await new Promise((r) => setTimeout(r, 200));
      stop();
      await bridge.emit('e2e-order', 999);
      await new Promise((r) => setTimeout(r, 100));
      return seen;
    })()`);
    expect(received).toEqual(Array.from({ length: 201 }, (_, i) => i));
  });

  it('takes the caller from the window, not from what the page says', async () => {
    const created = await main.eval<string>(`new Promise(async (resolve) => {
      const bridge = window.__QUILLORY_BRIDGE__;
      const stops = [
        await bridge.listen('quillory://created', (e) => resolve('created ' + e.payload.label)),
        await bridge.listen('quillory://error', (e) => resolve('error ' + e.payload.error)),
      ];
      await bridge.invoke('window.create', { options: { label: 'helper', url: '/desktop-auth', width: 400, height: 300 } });
    })`);
    expect(created).toBe('created helper');
    const helper = await app.page('/desktop-auth');
    // Native commands are open to every window; shell operations are not, whatever the page claims.
    expect(await helper.invoke('capture_protection_degraded')).toEqual({ ok: true, value: true });
    for (const [name, args] of [
      ['window.show', {}],
      ['window.show', { label: 'main' }],
      ['event.emit', { event: 'x', payload: 1 }],
      ['event.listen', { event: 'x' }],
    ] as const) {
      expect(await helper.invoke(name, args)).toEqual({
        ok: false,
        error: `Command ${name} not allowed by ACL`,
      });
    }
    const spoofed = await helper.eval<unknown>(
      `window.__QUILLORY_BRIDGE__.invoke('window.close', { label: 'main', windowLabel: 'main' }).catch((e) => e)`,
    );
    expect(spoofed).toBe('Command window.close not allowed by ACL');
    expect(await main.invoke('window.close', { label: 'helper' })).toEqual({
      ok: true,
      value: null,
    });
    await waitFor(
      'the helper window to close',
      async () => !(await app.targets()).some((t) => t.url.endsWith('/desktop-auth')),
    );
  });
});

describe('windows and navigation', () => {
  it('keeps the main window at least 1120 × 680', async () => {
    const [id] = windowsNamed(display.name, 'Quillory');
    expect(id).toBeDefined();
    expect(property(display.name, id!, 'WM_NORMAL_HINTS')).toContain('minimum size: 1120 by 680');
    await main.invoke('window.set_size', { width: 800, height: 500 });
    await main.invoke('window.set_min_size', { width: 300, height: 200 });
    await main.invoke('window.set_size', { width: 900, height: 600 });
    // The user's own resize through the window manager is bound by the same hints.
    x(display.name, 'xdotool', ['windowsize', id!, '700', '400']);
    await sleep(300);
    const size = await main.invoke('window.inner_size');
    expect(size).toEqual({ ok: true, value: { width: 1120, height: 680 } });
  });

  it('returns a window created always on top to the normal level when the overlay level is turned off', async () => {
    for (const command of [
      ['set_overlay_topmost', { enabled: false }],
      ['prepare_overlay_window', { stealth: true, topmost: false }],
    ] as const) {
      await main.eval(`new Promise(async (resolve) => {
        const bridge = window.__QUILLORY_BRIDGE__;
        await bridge.listen('quillory://created', resolve);
        await bridge.invoke('window.create', { options: { label: 'pinned', title: 'Quillory Pinned',
          url: '/404', width: 300, height: 200, alwaysOnTop: true, focus: false } });
      })`);
      const pinned = await app.page('/404');
      const id = await waitFor(
        'the pinned window',
        () => windowsNamed(display.name, 'Quillory Pinned')[0],
      );
      await waitFor('above', () => property(display.name, id, '_NET_WM_STATE').includes('ABOVE'));
      expect(await pinned.invoke(command[0], command[1])).toEqual({ ok: true, value: null });
      await waitFor(
        `normal level after ${command[0]}`,
        () => !property(display.name, id, '_NET_WM_STATE').includes('ABOVE'),
      );
      await main.invoke('window.close', { label: 'pinned' });
      await waitFor('closed', () => windowsNamed(display.name, 'Quillory Pinned').length === 0);
    }
  });

  it('refuses navigation to another origin and new windows opened by the page', async () => {
    const href = await main.eval<string>(`(async () => {
      window.open('https://example.com/');
      location.href = 'https://example.com/';
      await new Promise((r) => setTimeout(r, 500));
      return location.href;
    })()`);
    expect(href).toBe('quillory-app://localhost/desktop');
    expect((await app.targets()).length).toBe(1);
  });
});

describe('page process', () => {
  /** The web engine's page processes under the application: forks of its zygote. */
  function pageProcesses(root: number): number[] {
    const zygoteParents = new Map<number, number>();
    for (const name of readdirSync('/proc')) {
      if (!/^\d+$/.test(name)) continue;
      try {
        if (!readFileSync(`/proc/${name}/cmdline`, 'utf8').includes('--type=zygote')) continue;
        const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
        zygoteParents.set(
          Number(name),
          Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]),
        );
      } catch {
        // gone meanwhile
      }
    }
    // The zygotes are the shell's children; the page processes are theirs.
    return [...zygoteParents]
      .filter(([, parent]) => zygoteParents.has(parent) && zygoteParents.get(parent) === root)
      .map(([pid]) => pid);
  }

  it('runs every window in one page process and gives each window a new page when it crashes', async () => {
    await main.invoke('window.create', {
      options: {
        label: 'second',
        title: 'Quillory Second',
        url: '/404',
        width: 300,
        height: 200,
        focus: false,
      },
    });
    await app.page('/404');
    expect(pageProcesses(app.process.pid!)).toHaveLength(1);
    const before = new Set((await app.targets()).map((t) => t.id));

    // The crash ends the connection's command without an answer.
    void main.send('Page.crash').catch(() => undefined);
    await waitFor('new pages in both windows', async () => {
      const targets = await app.targets();
      return targets.length === 2 && targets.every((t) => !before.has(t.id));
    });
    expect(app.output.join('\n')).toMatch(
      /page process of window main ended \(status .*\); loading/,
    );
    main = await app.page('/desktop');
    await app.page('/404'); // once it has its bridge
    expect(await main.invoke('window.is_visible')).toEqual({ ok: true, value: true });
    expect(pageProcesses(app.process.pid!)).toHaveLength(1);
    await main.invoke('window.close', { label: 'second' });
  });
});

describe('second launch', () => {
  const link = 'quillory://auth?access_token=e2e-secret-access&refresh_token=e2e-secret-refresh';

  async function collectDeepLinks(page: CdpPage): Promise<void> {
    await page.eval(`(async () => {
      window.__links = [];
      await window.__QUILLORY_BRIDGE__.listen('deep-link-url', (e) => window.__links.push(e.payload));
    })()`);
  }

  it('hands a deep link to the running instance: the event arrives twice and main gets the focus', async () => {
    await collectDeepLinks(main);
    // Another client takes the focus first.
    const other = (await import('node:child_process')).spawn(
      'xmessage',
      ['-name', 'other', 'other client'],
      {
        env: { ...process.env, DISPLAY: display.name },
      },
    );
    try {
      await waitFor('the other client to take the focus', () => {
        const [id] = windowsNamed(display.name, 'other');
        if (!id) return false;
        x(display.name, 'xdotool', ['windowactivate', '--sync', id]);
        return activeWindowName(display.name) === 'other';
      });
      const second = await app.launchAgain(['--some-flag', 'quillory:/short', link]);
      expect(second.code).toBe(0);
      expect(
        await waitFor('two deep-link events', async () => {
          const links = await main.eval<string[]>('window.__links');
          return links.length >= 2 ? links : undefined;
        }),
      ).toEqual([link, link]);
      await waitFor(
        'the main window to have the focus',
        () => activeWindowName(display.name) === 'Quillory',
      );
    } finally {
      other.kill();
    }
    const current = await main.invoke('deep_link.get_current');
    expect(current).toEqual({ ok: true, value: [link] });
    // Neither the second process nor the running one logged the tokens.
    expect(app.log()).toContain('quillory://auth');
    expect(app.log()).not.toContain('e2e-secret');
    expect(app.output.join('\n')).not.toContain('e2e-secret');
  });

  it('shows a hidden main window again, back in the taskbar, when no overlay exists', async () => {
    expect(await main.invoke('set_macos_dock_visible', { visible: false })).toEqual({
      ok: true,
      value: null,
    });
    await waitFor('main hidden', () => windowsNamed(display.name, 'Quillory').length === 0);
    expect((await app.launchAgain([])).code).toBe(0);
    const id = await waitFor('main shown', () => windowsNamed(display.name, 'Quillory')[0]);
    await waitFor(
      'main in the taskbar',
      () => !property(display.name, id, '_NET_WM_STATE').includes('SKIP_TASKBAR'),
    );
    await waitFor('main focused', () => activeWindowName(display.name) === 'Quillory');
  });

  it('leaves the focus alone while an overlay window exists', async () => {
    await main.eval(`new Promise(async (resolve) => {
      const bridge = window.__QUILLORY_BRIDGE__;
      await bridge.listen('quillory://created', resolve);
      await bridge.invoke('window.create', { options: { label: 'overlay', url: '/desktop?overlay=overlay', width: 380, height: 64, focus: false, decorations: false } });
    })`);
    await app.page('/desktop?overlay=overlay');
    await collectDeepLinks(main);
    const other = (await import('node:child_process')).spawn(
      'xmessage',
      ['-name', 'other2', 'other client'],
      {
        env: { ...process.env, DISPLAY: display.name },
      },
    );
    try {
      await waitFor('the other client to take the focus', () => {
        const [id] = windowsNamed(display.name, 'other2');
        if (!id) return false;
        x(display.name, 'xdotool', ['windowactivate', '--sync', id]);
        return activeWindowName(display.name) === 'other2';
      });
      expect((await app.launchAgain([link])).code).toBe(0);
      await waitFor(
        'two deep-link events',
        async () => (await main.eval<string[]>('window.__links')).length >= 2,
      );
      await sleep(500);
      expect(activeWindowName(display.name)).toBe('other2');
    } finally {
      other.kill();
    }
  });
});

describe('closing the main window', () => {
  it('only hides it while an overlay exists, brings it back when the overlay goes, and then quits', async () => {
    // The overlay of the previous test is still open.
    expect(await main.invoke('window.list')).toEqual({ ok: true, value: ['main', 'overlay'] });
    await main.invoke('window.close');
    const mainVisible = async () =>
      ((await main.invoke('window.is_visible')) as { value: boolean }).value;
    await waitFor('main hidden', async () => !(await mainVisible()));
    await sleep(300);
    expect(app.process.exitCode).toBeNull();
    expect(await main.invoke('window.list')).toEqual({ ok: true, value: ['main', 'overlay'] });

    await main.invoke('window.close', { label: 'overlay' });
    await waitFor('main back', mainVisible);

    const exited = new Promise<number | null>((done) => app.process.once('exit', done));
    // The process may end before the answer reaches the page.
    await main.invoke('window.close').catch(() => undefined);
    expect(await exited).toBe(0);
  });
});

describe('single instance', () => {
  /** Runs the executable in a home of its own (or the given one), collecting its output. */
  function launch(home: string, args: string[] = [], env: Record<string, string> = {}) {
    const child = spawn(EXECUTABLE, args, {
      env: {
        ...process.env,
        DISPLAY: display.name,
        HOME: home,
        XDG_RUNTIME_DIR: join(home, 'runtime'),
        XDG_STATE_HOME: join(home, 'state'),
        XDG_CONFIG_HOME: join(home, 'config'),
        XDG_CACHE_HOME: join(home, 'cache'),
        XDG_DATA_HOME: join(home, 'data'),
        ...env,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const output: string[] = [];
    child.stdout.on('data', (c: Buffer) => output.push(c.toString()));
    child.stderr.on('data', (c: Buffer) => output.push(c.toString()));
    const exited = new Promise<number | null>((done) => child.once('exit', done));
    return { child, output, exited };
  }

  it('two racing launches give one instance, and a busy instance is waited for, never replaced', async () => {
    const home = mkdtempSync(join(tmpdir(), 'quillory-e2e-race-'));
    mkdirSync(join(home, 'runtime'), { mode: 0o700 });
    const rules = { QT_LOGGING_RULES: 'quillory.instance.debug=true' };
    const before = new Set(windowsNamed(display.name, 'Quillory'));
    const newMainWindows = () =>
      windowsNamed(display.name, 'Quillory').filter((id) => !before.has(id));
    const launches = [launch(home, [], rules), launch(home, [], rules)];
    try {
      const winner = await Promise.race(launches.map(async (l, i) => (await l.exited, 1 - i)));
      const running = launches[winner]!;
      const handedOver = launches[1 - winner]!;
      expect(await handedOver.exited).toBe(0);
      await waitFor('the main window', () => newMainWindows().length === 1);
      // The environment's log filter raises the detail; without one, nothing below info.
      expect(running.output.join('')).toMatch(/ DEBUG quillory\.instance: listening/);
      expect(app.output.join('\n')).not.toMatch(/ DEBUG /);

      // The running instance stops answering for a while: a later launch waits for it.
      running.child.kill('SIGSTOP');
      const late = launch(home, ['quillory://settings-e2e']);
      await sleep(4500);
      expect(late.child.exitCode).toBeNull();
      running.child.kill('SIGCONT');
      expect(await late.exited).toBe(0);
      await sleep(300);
      expect(newMainWindows()).toHaveLength(1);
      expect(running.child.exitCode).toBeNull();
    } finally {
      for (const l of launches) await stopProcess(l.child);
      rmSync(home, { recursive: true, force: true });
    }
  });
});

describe('termination signals', () => {
  it('quits normally on SIGTERM, so the pages’ storage written just before survives', async () => {
    const first = await App.launch(display);
    const home = first.home;
    try {
      const page = await first.page('/desktop');
      await page.eval(`localStorage.setItem('quillory-e2e-signal', 'kept')`);
      const exited = new Promise<number | null>((resolve) => first.process.once('exit', resolve));
      first.process.kill('SIGTERM');
      // A normal quit ends with status 0; the signal's default action would not.
      expect(await exited).toBe(0);
      expect(first.output.join('')).toMatch(/signal 15 received, quitting/);
      await first.stop({ keepHome: true });

      const second = await App.launch(display, { home });
      try {
        const again = await second.page('/desktop');
        expect(await again.eval(`localStorage.getItem('quillory-e2e-signal')`)).toBe('kept');
      } finally {
        await second.stop();
      }
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});
