// The live overlay surface end to end on the real executable under a virtual display: opened
// from the workspace, driven by keys and global chords sent with xdotool, its sizes read back
// from the X server, screenshots taken through the shell, and the end dialog.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, clickButton as click, openWithStoredSession, waitFor } from './harness/app';
import type { CdpPage } from './harness/cdp';
import { startDisplay, type Display } from './harness/display';
import { startSoundDevices } from './harness/listening';
import type { PrivatePulse } from './harness/pulse';
import { goLive } from './harness/workspace';
import { windowsNamed, x } from './harness/x11';

const OVERLAY_TITLE = 'Quillory Live Overlay';

let display: Display;
let app: App;
let main: CdpPage;
let overlay: CdpPage;
let pulse: PrivatePulse;

function xdotool(...args: string[]): void {
  x(display.name, 'xdotool', args);
}

function overlayId(): string {
  const [id] = windowsNamed(display.name, OVERLAY_TITLE);
  if (!id) throw new Error('no overlay window');
  return id;
}

function geometry(): { x: number; y: number; width: number; height: number } {
  const info = x(display.name, 'xwininfo', ['-id', overlayId()]);
  const field = (name: string) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)![1]);
  return {
    x: field('Absolute upper-left X'),
    y: field('Absolute upper-left Y'),
    width: field('Width'),
    height: field('Height'),
  };
}

/** Waits until the overlay has the size; a timeout tells the size it had instead. */
const waitForSize = (what: string, width: number, height: number) =>
  waitFor(what, () => {
    const now = geometry();
    if (now.width !== width || now.height !== height) {
      throw new Error(`the overlay is ${now.width} × ${now.height}`);
    }
    return true;
  });

const text = (selector: string) =>
  overlay.eval<string>(`document.querySelector(${JSON.stringify(selector)})?.textContent ?? ''`);

/**
 * Gives the overlay the keyboard focus by clicking its question box (the window manager gives an
 * overlay no focus of its own); the overlay's keys act before any field sees them.
 */
function focusOverlay(): void {
  const at = geometry();
  xdotool('mousemove', String(at.x + 60), String(at.y + at.height - 64));
  xdotool('click', '1');
}

beforeAll(async () => {
  display = await startDisplay();
  // Going live needs a microphone.
  ({ pulse } = await startSoundDevices());
  app = await App.launch(display, { env: { PULSE_SERVER: pulse.server } });
  main = await app.page('/desktop');
  await openWithStoredSession(main);
  // A stored compact size from an earlier session.
  await main.eval(
    `localStorage.setItem('velmo-overlay-storage', JSON.stringify({ state: { mode: 'coding', theme: 'light', opacity: 40 }, version: 0 }))`,
  );
  ({ overlay } = await goLive(main, app, { sessionName: 'Acme onsite' }));
  await waitFor('the registered chords', async () => {
    await overlay.eval(`document.querySelector('[aria-label^="Controls"]')?.click()`);
    const record = await overlay.eval<string | null>(
      `document.querySelector('[data-testid=overlay-shortcuts]')?.dataset.record ?? null`,
    );
    await overlay.eval(`document.querySelector('[aria-label^="Close controls"]')?.click()`);
    return record !== null && record !== 'null' && JSON.parse(record).active === true;
  });
}, 60_000);

afterAll(async () => {
  await app?.stop();
  await pulse?.stop();
  await display?.stop();
});

describe('the live overlay surface', () => {
  it('opens in the stored size and theme, titled for the interview, and says plainly that screen shares can see it', async () => {
    await waitForSize('the compact size', 600, 420);
    expect(await overlay.eval('document.querySelector("[data-overlay-root]").className')).toContain(
      'lo-light',
    );
    expect(await text('.lo-title')).toBe('');
    await waitFor(
      'the capture warning',
      async () =>
        (await text('[data-testid=overlay-capture-warning]')) === 'Visible in screen shares',
    );
    expect(await overlay.eval(`!!document.getElementById('velmo-overlay-production')`)).toBe(true);
    expect(await overlay.eval(`document.documentElement.dataset.liveOverlay`)).toBe('1');
    // The plate is drawn, although the page itself is transparent: openbox composites nothing, so
    // the overlay draws it solid, and an empty part of the answer column shows the light plate
    // (a clear window would show black there).
    await waitFor('the solid plate', () =>
      overlay.eval<boolean>(
        `document.querySelector('[data-overlay-root]').classList.contains('lo-opaque')`,
      ),
    );
    await waitFor('the plate on screen', () => {
      const at = geometry();
      const pixels = x(display.name, 'import', [
        '-window',
        'root',
        '-crop',
        `8x8+${at.x + at.width / 2}+${at.y + Math.round(at.height * 0.72)}`,
        'txt:-',
      ]);
      const plate = pixels.split('\n').filter((line) => line.includes('srgb(242,238,229)')).length;
      if (plate < 48)
        throw new Error(`${plate} of 64 pixels in the plate's colour:\n${pixels.slice(0, 300)}`);
      return true;
    });
    // No backend here: the transcription's connection fails and waits to try again.
    expect(await text('.lo-status-text')).toMatch(/^(Live|No audio|Reconnecting \d+s)$/);
  });

  it('changes size with the in-window chords, and Expand returns from the bar to the last larger size', async () => {
    focusOverlay();
    xdotool('key', 'ctrl+alt+1');
    await waitForSize('the large size', 1040, 560);
    xdotool('key', 'ctrl+alt+3');
    await waitForSize('the bar', 380, 64);
    expect(await text('.lo-bar-question')).toBe('Listening for the next question…');
    await click(overlay, 'Expand');
    await waitForSize('the large size again', 1040, 560);
    // The launch names both the company and the role after the session: shown once.
    expect(await text('.lo-title')).toBe('Acme onsite');
  });

  it('takes screenshots with the global chord into the strip, numbered, removable', async () => {
    xdotool('key', 'ctrl+alt+s');
    await waitFor('one shot', async () => (await text('.lo-strip')).includes('Shot 1'));
    await new Promise((resolve) => setTimeout(resolve, 300));
    xdotool('key', 'ctrl+alt+s');
    await waitFor('two shots', async () => (await text('.lo-strip')).includes('Shot 2'));
    expect(await text('.lo-strip-caption')).toBe('Attached to the next answer');
    const sources = await overlay.eval<string[]>(
      `[...document.querySelectorAll('.lo-strip img')].map((img) => img.src.slice(0, 23))`,
    );
    expect(sources).toEqual(['data:image/jpeg;base64,', 'data:image/jpeg;base64,']);
    await click(overlay, 'Remove screenshot 1');
    await waitFor('one shot left', async () => !(await text('.lo-strip')).includes('Shot 2'));
    expect(await text('.lo-strip')).toContain('Shot 1');
  });

  it('a typed question becomes the current question; click-through switches with its chord and shows its banner', async () => {
    await overlay.eval(`(() => {
      const field = document.querySelector('[name=quillory-followup]');
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(field, 'How would you design a rate limiter?');
      field.dispatchEvent(new Event('input', { bubbles: true }));
      field.form.requestSubmit();
    })()`);
    await waitFor('the current row', async () =>
      (await text('.lo-questions')).includes('How would you design a rate limiter?'),
    );
    await waitFor('the answer to end', async () =>
      (await text('.lo-question-bar')).includes('Answer'),
    );

    xdotool('key', 'ctrl+alt+p');
    await waitFor('the banner', async () =>
      (await text('.lo-banners')).includes('Click-through is on'),
    );
    await new Promise((resolve) => setTimeout(resolve, 300));
    xdotool('key', 'ctrl+alt+p');
    await waitFor(
      'the banner gone',
      async () => !(await text('.lo-banners')).includes('Click-through is on'),
    );
  });

  it('keeps the answer header within its column at each size, Copy and Clear shown', async () => {
    const header = () =>
      overlay.eval<{ buttons: string[]; content: number; room: number; overhang: number }>(`(() => {
        const panel = document.querySelector('.lo-answer');
        const header = panel.querySelector('.lo-panel-header');
        const end = header.querySelector('.lo-panel-header-end');
        return {
          buttons: [...end.querySelectorAll('button')].map((b) => b.getAttribute('aria-label')),
          content: header.scrollWidth,
          room: header.clientWidth,
          overhang: end.getBoundingClientRect().right - panel.getBoundingClientRect().right,
        };
      })()`);
    // The typed question's answer (an error with no backend to reach) can be copied and cleared.
    expect((await header()).buttons).toEqual(
      expect.arrayContaining([expect.stringMatching(/^Copy/), expect.stringMatching(/^Clear/)]),
    );
    for (const [chord, width, height] of [
      ['ctrl+alt+2', 600, 420],
      ['ctrl+alt+1', 1040, 560],
    ] as const) {
      focusOverlay();
      xdotool('key', chord);
      await waitForSize(`${width} × ${height}`, width, height);
      await waitFor(`the header laid out at ${width}`, async () => {
        const { content, room, overhang } = await header();
        if (content > room || overhang > 0) {
          throw new Error(`content ${content} in ${room}, ${overhang} px past the column`);
        }
        return true;
      });
    }
  });

  it('grows the text with ⌘] and opens the end dialog with ⌘⇧Q; with no backend to reach the save fails and the overlay stays', async () => {
    focusOverlay();
    xdotool('key', 'ctrl+bracketright');
    await waitFor(
      'larger text',
      async () =>
        (
          await overlay.eval<string>(
            `document.querySelector('[data-overlay-root]').style.getPropertyValue('--lo-text')`,
          )
        ).trim() === '14px',
    );
    xdotool('key', 'ctrl+shift+q');
    await waitFor('the end dialog', async () =>
      (await text('[aria-modal]')).includes('End this session?'),
    );
    xdotool('key', 'Escape');
    await waitFor('the dialog closed', async () => (await text('[aria-modal]')) === '');
    xdotool('key', 'ctrl+shift+q');
    await click(overlay, 'Save & end');
    await waitFor('the error', async () => /Couldn’t save: \S/.test(await text('[aria-modal]')));
    expect(await main.invoke('window.list')).toEqual({ ok: true, value: ['main', 'overlay'] });
  });
});
