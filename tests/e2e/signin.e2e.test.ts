// Sign-in end to end: the real executable, the local services on the ports the build points at,
// and Debian's Chromium (driven by playwright-core) as the user's browser. The application opens
// the browser through xdg-open, which here is a launcher that records the URL; the test opens it
// in Chromium, signs in on the website's form, and hands the "quillory://auth" link back to the
// application by launching it a second time with the link, as the scheme's handler does.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, waitFor } from './harness/app';
import type { CdpPage } from './harness/cdp';
import { startDisplay, type Display } from './harness/display';
import { recordingOpener, type RecordingOpener } from './harness/opener';
import { LocalServices } from './harness/services';

const EMAIL = 'ada@example.com';
const PASSWORD = 'password-123';

let display: Display;
let services: LocalServices;
let opener: RecordingOpener;
let home: string;
let app: App;
let main: CdpPage;
let browser: Browser;
let userId = '';
let accessToken = '';

const text = (page: CdpPage, testId: string) =>
  page.eval<string | null>(
    `document.querySelector('[data-testid=${testId}]')?.textContent ?? null`,
  );

async function clickButton(page: CdpPage, label: string): Promise<void> {
  await waitFor(`an enabled "${label}" button`, () =>
    page.eval<boolean>(`(() => {
      const b = [...document.querySelectorAll('button')].find((b) => b.textContent.includes(${JSON.stringify(label)}));
      if (!b || b.disabled) return false;
      b.click();
      return true;
    })()`),
  );
}

async function launch(): Promise<void> {
  app = await App.launch(display, {
    home,
    env: opener.env,
  });
  main = await app.page('/desktop');
}

beforeAll(async () => {
  display = await startDisplay();
  services = await LocalServices.start();
  const made = await services.admin<{ id: string }>('users', {
    email: EMAIL,
    password: PASSWORD,
    metadata: { full_name: 'Ada Lovelace' },
  });
  userId = made.id;
  opener = recordingOpener();
  home = mkdtempSync(join(tmpdir(), 'quillory-signin-home-'));
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  await launch();
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await app?.stop();
  await services?.stop();
  await display?.stop();
  opener?.remove();
  if (home) rmSync(home, { recursive: true, force: true });
});

describe('signing in through the browser', () => {
  it('hands the session back from the website and shows the signed-in user', async () => {
    await waitFor('the sign-in screen', async () => (await text(main, 'sign-in-screen')) !== null);
    await clickButton(main, 'Continue in browser');
    const loginUrl = await waitFor('the browser to be opened', () =>
      opener.opened().find((url) => url.includes('/login')),
    );
    expect(loginUrl).toBe(`${services.web}/login?source=desktop`);

    const page = await browser.newPage();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Page.enable');
    const deepLink = new Promise<string>((resolve) =>
      cdp.on('Page.frameRequestedNavigation', (event: { url: string }) => {
        if (event.url.startsWith('quillory:')) resolve(event.url);
      }),
    );
    await page.goto(loginUrl);
    await page.fill('#email', EMAIL);
    await page.fill('#password', PASSWORD);
    await page.click('button[value=signin]');
    const link = await deepLink;
    expect(link).toMatch(/^quillory:\/\/auth\?access_token=[^&]+&refresh_token=.+/);
    accessToken = decodeURIComponent(/access_token=([^&]+)/.exec(link)![1]!);
    // The tokens left the browser's address: the success page replaced it.
    expect(page.url()).toBe(`${services.web}/desktop-auth/success`);
    await page.close();

    const second = await app.launchAgain([link]);
    expect(second.code).toBe(0);
    await waitFor(
      'the signed-in user',
      async () => (await text(main, 'account-name')) === 'Ada Lovelace',
    );
  });

  it('shows rows another client writes, also after the change feed was cut', async () => {
    const other = services.client();
    const { error } = await other.auth.signInWithPassword({ email: EMAIL, password: PASSWORD });
    expect(error).toBeNull();
    // Home counts the user's documents in its "Context" figure.
    const documents = () =>
      main.eval<number | null>(`(() => {
        const tiles = [...document.querySelectorAll('[data-testid=home-stats] .ws-stat-tile')];
        const tile = tiles.find((t) => t.querySelector('.ws-eyebrow')?.textContent === 'Context');
        return tile ? Number(tile.querySelector('.ws-stat-value').textContent) : null;
      })()`);
    const { start } = await waitFor('the home figures', async () => {
      const count = await documents();
      return count === null ? undefined : { start: count };
    });
    await other.from('resumes').insert({ title: 'Pushed CV', content: 'x' });
    await waitFor('the pushed row', async () => (await documents()) === start + 1);

    await services.admin('realtime/drop', {});
    // Written at once after the cut, usually before the channel has joined again: it arrives
    // either through the feed or through the re-read that follows a rejoin.
    await other.from('resumes').insert({ title: 'During the gap', content: 'x' });
    await waitFor(
      'the row written during the gap',
      async () => (await documents()) === start + 2,
      20_000,
    );
    await other.from('resumes').insert({ title: 'After reconnect', content: 'x' });
    await waitFor(
      'the row written after reconnecting',
      async () => (await documents()) === start + 3,
      20_000,
    );
    await other.auth.signOut({ scope: 'local' });
  });

  it('is still signed in after a restart, without the browser', async () => {
    // Quit the way the application's own exit does, so the web engine closes its storage.
    const exited = new Promise((resolve) => app.process.once('exit', resolve));
    // The page may go before its answer does.
    main.invoke('process.exit', { code: 0 }).catch(() => {});
    await exited;
    await app.stop({ keepHome: true });
    await launch();
    await waitFor(
      'the signed-in user',
      async () => (await text(main, 'account-name')) === 'Ada Lovelace',
    );
  });

  it('signs out to the sign-in screen and never logs a token', async () => {
    await main.eval(`document.querySelector('[aria-label="Account menu"]').click()`);
    await clickButton(main, 'Log out');
    await waitFor('the sign-in screen', async () => (await text(main, 'sign-in-screen')) !== null);
    expect(await main.eval<string>('location.pathname + location.search')).toBe(
      '/desktop?screen=login',
    );
    expect(accessToken.length).toBeGreaterThan(20);
    expect(app.output.join('\n')).not.toContain(accessToken);
    expect(app.log()).not.toContain(accessToken);
    expect(userId).not.toBe('');
  });
});
