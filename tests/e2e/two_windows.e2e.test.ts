// The main window and the live overlay on one sign-in in the real application. With 20-second
// access tokens both refresh in the background, at times at once with the same refresh token, and
// neither is signed out; the stored session stays one the backend accepts. A row written elsewhere
// reaches both windows through the change feed.
import { setTimeout as sleep } from 'node:timers/promises';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, openWithStoredSession, waitFor } from './harness/app';
import type { CdpPage } from './harness/cdp';
import { startDisplay, type Display } from './harness/display';
import { startSoundDevices } from './harness/listening';
import type { PrivatePulse } from './harness/pulse';
import { LocalServices } from './harness/services';
import { goLive } from './harness/workspace';

const SESSION_KEY = 'fi-nknhl-cqasrpl-dgod-bvvsd';
const TOKEN_SECONDS = 20;

interface StoredSession {
  user: { id: string; email: string };
  access_token: string;
  refresh_token: string;
  expires_at: number;
}

let display: Display;
let pulse: PrivatePulse;
let services: LocalServices;
let app: App;
let main: CdpPage;
let overlay: CdpPage;
let first: StoredSession;

const stored = async (page: CdpPage) =>
  JSON.parse(await page.eval<string>(`localStorage.getItem('${SESSION_KEY}')`)) as StoredSession;

const signedOutAnywhere = async () =>
  (await main.eval<boolean>(`!!document.querySelector('[data-testid=sign-in-screen]')`)) ||
  (await overlay.eval<boolean>(`!!document.querySelector('[data-testid=overlay-session-lost]')`));

beforeAll(async () => {
  display = await startDisplay();
  services = await LocalServices.start('scripted');
  await services.admin('settings', { accessTokenTtlSec: TOKEN_SECONDS });
  first = (await services.signInSession()) as unknown as StoredSession;
  ({ pulse } = await startSoundDevices());
  app = await App.launch(display, { env: { PULSE_SERVER: pulse.server } });
  main = await app.page('/desktop');
  await openWithStoredSession(main, first);
  ({ overlay } = await goLive(main, app));
}, 120_000);

afterAll(async () => {
  await app?.stop();
  await services?.stop();
  await pulse?.stop();
  await display?.stop();
});

describe('background token refresh', () => {
  it('keeps both windows signed in over several token lifetimes', async () => {
    // Shorter than the client's refresh margin, every token read refreshes: both windows rotate
    // the same refresh token again and again, often at once. Watched all along.
    const until = Date.now() + 45_000;
    while (Date.now() < until) {
      expect(await signedOutAnywhere()).toBe(false);
      await sleep(2000);
    }

    const now = await stored(main);
    expect(now.refresh_token).not.toBe(first.refresh_token);
    expect(now.expires_at).toBeGreaterThan(first.expires_at);

    const read = await fetch(`${services.backend}/auth/v1/user`, {
      headers: { apikey: services.anonKey(), authorization: `Bearer ${now.access_token}` },
    });
    expect(read.status).toBe(200);
  }, 70_000);

  it('shows a résumé written on another device in both windows', async () => {
    // The laptop signs in on its own: its token has nothing to do with the windows' rotation.
    const laptop = await fetch(`${services.backend}/auth/v1/token?grant_type=password`, {
      method: 'POST',
      headers: { apikey: services.anonKey(), 'content-type': 'application/json' },
      body: JSON.stringify({ email: first.user.email, password: 'password-123' }),
    });
    const { access_token, user } = (await laptop.json()) as StoredSession;
    const written = await fetch(`${services.backend}/rest/v1/resumes`, {
      method: 'POST',
      headers: {
        apikey: services.anonKey(),
        authorization: `Bearer ${access_token}`,
        'content-type': 'application/json',
      },
      body: JSON.stringify({
        user_id: user.id,
        title: 'Résumé from the laptop',
        content: 'Staff engineer, payments.',
        is_primary: true,
        doc_type: 'resume',
        tags: [],
      }),
    });
    expect(written.status).toBe(201);

    // The overlay grounds its answers on it; the main window counts it. Bounds for a loaded
    // machine: a lost channel never brings it at all.
    await waitFor(
      'the résumé in the overlay',
      async () =>
        (
          await overlay.eval<string>(
            `document.querySelector('[data-overlay-root] [data-testid=overlay-grounding]')?.textContent ?? ''`,
          )
        ).includes('Résumé from the laptop'),
      30_000,
    );
    await waitFor(
      'the document in the main window',
      () =>
        main.eval<boolean>(
          `[...document.querySelectorAll('.ws-stat-tile')].some((tile) => /Context\\s*1\\s*Documents/i.test(tile.textContent))`,
        ),
      30_000,
    );
  }, 70_000);
});
