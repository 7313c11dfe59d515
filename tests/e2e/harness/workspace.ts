// The main window's screens as a user drives them: typing into fields, and going live with an
// instant session from the composer. Going live runs the microphone check, so the application
// must run on a sound server with a microphone (`startSoundDevices` in ./listening).
import { waitFor, type App } from './app';
import type { CdpPage } from './cdp';

export const OVERLAY_PATH = '/desktop?overlay=overlay';

/** Types `value` into the field labelled `label` the way the page sees typing. */
export async function fillField(page: CdpPage, label: string, value: string): Promise<void> {
  await waitFor(`the field "${label}"`, () =>
    page.eval<boolean>(`(() => {
      const label = [...document.querySelectorAll('label')].find(
        (l) => l.textContent.trim().startsWith(${JSON.stringify(label)}),
      );
      const field = label && document.getElementById(label.htmlFor);
      if (!field) return false;
      const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement : HTMLInputElement;
      Object.getOwnPropertyDescriptor(proto.prototype, 'value').set.call(field, ${JSON.stringify(value)});
      field.dispatchEvent(new Event('input', { bubbles: true }));
      return field.value === ${JSON.stringify(value)};
    })()`),
  );
}

/** Shows the composer: through the page address, unless it is already shown. */
export async function openComposer(page: CdpPage): Promise<void> {
  const shown = () =>
    page.eval<boolean>(`!!document.querySelector('[data-testid=session-composer]')`);
  if (!(await shown())) {
    await page.eval(`location.assign('/desktop?screen=compose')`);
    await waitFor('the composer', shown, 20000);
  }
}

/**
 * Listens, in the main page, for the overlay's ready announcement; the page keeps the promise
 * and the time it came, so that a click measured in the page can be set against it.
 */
export async function watchOverlayReady(main: CdpPage): Promise<void> {
  await main.eval(`(async () => {
    let stop = () => {};
    window.__overlayReady = new Promise((resolve) => {
      window.__QUILLORY_BRIDGE__
        .listen('velmo-live-overlay-ready', () => {
          stop();
          resolve(performance.now());
        })
        .then((unlisten) => (stop = unlisten));
    });
  })()`);
}

export interface GoLiveOptions {
  /** The grounding text (required by the composer). */
  resumeText?: string;
  /** The session's name; the composer's default name otherwise. */
  sessionName?: string;
}

/**
 * Presses the composer's own "Go live" (the sidebar and home carry one too), noting in the page
 * when it was pressed.
 */
export async function pressGoLive(main: CdpPage): Promise<void> {
  await waitFor('the composer\'s enabled button "Go live"', () =>
    main.eval<boolean>(`(() => {
      const composer = document.querySelector('[data-testid=session-composer]');
      const button = [...(composer?.querySelectorAll('button') ?? [])].find(
        (b) => b.textContent.trim() === 'Go live' && !b.disabled,
      );
      if (!button) return false;
      window.__goLivePressed = performance.now();
      button.click();
      return true;
    })()`),
  );
}

/**
 * Goes live with an instant session: opens the composer, fills it, presses "Go live" and waits
 * for the overlay to announce itself ready. Answers the overlay's page and the milliseconds from
 * the press to the announcement, as the main page measured them.
 */
export async function goLive(
  main: CdpPage,
  app: App,
  options: GoLiveOptions = {},
): Promise<{ overlay: CdpPage; readyMs: number }> {
  await openComposer(main);
  if (options.sessionName !== undefined) await fillField(main, 'Session name', options.sessionName);
  await fillField(
    main,
    'Résumé or meeting notes',
    options.resumeText ?? 'Senior engineer. Built payment systems at Acme for five years.',
  );
  await watchOverlayReady(main);
  await pressGoLive(main);
  const readyMs = await main.eval<number>(
    `Promise.race([
      window.__overlayReady,
      new Promise((_, reject) => setTimeout(() => reject(new Error('no ready event within 20 s')), 20000)),
    ]).then((at) => at - window.__goLivePressed)`,
  );
  const overlay = await app.page(OVERLAY_PATH);
  return { overlay, readyMs };
}
