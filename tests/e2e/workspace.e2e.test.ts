// The main window's frame on the real executable, one application start for the whole file: the
// sign-in gate returning to the screen the address asked for, back and forward through the top
// bar, navigation requests from other windows, the home screen's figures and the account menu.
// With QUILLORY_SCREENS_DIR set, light and dark screenshots of home and the composer are written there.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, waitFor } from './harness/app';
import type { CdpPage } from './harness/cdp';
import { startDisplay, type Display } from './harness/display';
import { recordingOpener, type RecordingOpener } from './harness/opener';
import { LocalServices } from './harness/services';

const EMAIL = 'grace@example.com';
const PASSWORD = 'password-123';

let display: Display;
let services: LocalServices;
let opener: RecordingOpener;
let app: App;
let main: CdpPage;

const shown = () =>
  main.eval<string | null>(
    `document.querySelector('[data-testid=workspace-shell]')?.dataset.screen ?? null`,
  );
const address = () => main.eval<string>('location.pathname + location.search');
const buttonEnabled = (label: string) =>
  main.eval<boolean>(`!document.querySelector('[aria-label="${label}"]').disabled`);

/** Clicks the enabled button with this accessible label, or else with exactly this text. */
async function press(label: string): Promise<void> {
  await waitFor(`an enabled "${label}" button`, () =>
    main.eval<boolean>(`(() => {
      const name = ${JSON.stringify(label)};
      const buttons = [...document.querySelectorAll('button')];
      const b =
        buttons.find((b) => b.getAttribute('aria-label') === name) ??
        buttons.find((b) => b.textContent.trim() === name);
      if (!b || b.disabled) return false;
      b.click();
      return true;
    })()`),
  );
}

async function waitForScreen(screen: string): Promise<void> {
  await waitFor(`the "${screen}" screen`, async () => (await shown()) === screen);
}

beforeAll(async () => {
  display = await startDisplay();
  services = await LocalServices.start();
  await services.admin('users', {
    email: EMAIL,
    password: PASSWORD,
    // The content policy blocks remote images: the menu must fall back to initials.
    metadata: { full_name: 'Grace Hopper', avatar_url: 'https://images.example.com/grace.png' },
  });
  const seeding = services.client();
  await seeding.auth.signInWithPassword({ email: EMAIL, password: PASSWORD });
  const { error } = await seeding.from('history_logs').insert([
    { company: 'Acme final round', duration: 20, ai_responses_count: 3 },
    { company: '', duration: 0, ai_responses_count: 0 },
  ]);
  expect(error).toBeNull();
  opener = recordingOpener();
  app = await App.launch(display, { env: opener.env });
  main = await app.page('/desktop');
}, 120_000);

afterAll(async () => {
  await app?.stop();
  await services?.stop();
  await display?.stop();
  opener?.remove();
});

describe('the main window', () => {
  it('runs in the shell’s Chromium 102 engine', async () => {
    expect(await main.eval<string>('navigator.userAgent')).toMatch(/Chrome\/102\./);
  });

  it('signed out, "?screen=insights" shows sign-in first and insights after the hand-off', async () => {
    await main.eval(`location.assign('/desktop?screen=insights')`);
    await waitFor('the sign-in screen, ready', () =>
      main.eval<boolean>(`(() => {
        const screen = document.querySelector('[data-testid=sign-in-screen]');
        const button = [...document.querySelectorAll('button')].find((b) =>
          b.textContent.includes('Continue in browser'),
        );
        return !!screen && !!button && !button.disabled;
      })()`),
    );
    expect(await address()).toBe('/desktop?screen=insights');

    const link = await services.signInLink(EMAIL, PASSWORD);
    await main.eval(`window.__QUILLORY_BRIDGE__.emit('deep-link-url', ${JSON.stringify(link)})`);
    await waitForScreen('insights');
    expect(await main.eval<string>(`document.querySelector('.ws-screen-title').textContent`)).toBe(
      'Insights',
    );
    expect(await address()).toBe('/desktop?screen=insights');
    // The sign-in switch touched neither stack.
    expect(await buttonEnabled('Go back')).toBe(false);
    expect(await buttonEnabled('Go forward')).toBe(false);
  });

  it('moves back and forward through the top bar', async () => {
    await press('Launch');
    await waitForScreen('launch');
    expect(await address()).toBe('/desktop');
    await press('Assistants');
    await waitForScreen('assistants');
    await press('Documents');
    await waitForScreen('documents');
    expect(await address()).toBe('/desktop?screen=documents');

    await press('Go back');
    await waitForScreen('assistants');
    await press('Go back');
    await waitForScreen('launch');
    expect(await buttonEnabled('Go forward')).toBe(true);
    await press('Go forward');
    await waitForScreen('assistants');
    await press('Go back');
    await press('Go back');
    await waitForScreen('insights');
    expect(await buttonEnabled('Go back')).toBe(false);

    await press('Go forward');
    await waitForScreen('launch');
    await press('Documents');
    await waitForScreen('documents');
    // Navigating anywhere empties the forward stack.
    expect(await buttonEnabled('Go forward')).toBe(false);
  });

  it('follows "velmo-desktop-navigate" to the archive and ignores unknown screens', async () => {
    const request = (screen: string) =>
      main.eval(
        `window.__QUILLORY_BRIDGE__.emit('velmo-desktop-navigate', { screen: '${screen}' })`,
      );
    await request('history');
    await waitForScreen('history');
    expect(await address()).toBe('/desktop?screen=history');
    await request('nowhere');
    await request('home');
    await waitForScreen('launch');
    expect(await buttonEnabled('Go back')).toBe(true);
  });

  it('shows the recorded sessions and their figures on home', async () => {
    await press('Launch');
    await waitForScreen('launch');
    const rows = await waitFor('the recent sessions', async () => {
      const texts = await main.eval<string[]>(
        `[...document.querySelectorAll('[data-testid=home-sessions] li')].map((li) => li.textContent)`,
      );
      return texts.length === 2 ? texts : undefined;
    });
    expect(rows).toEqual(
      expect.arrayContaining([
        expect.stringMatching(/^Acme final round.*1m · 3 answers$/),
        expect.stringMatching(/^Interview session.*0m · 0 answers$/),
      ]),
    );
    const figures = await main.eval<Record<string, string>>(`Object.fromEntries(
      [...document.querySelectorAll('[data-testid=home-stats] .ws-stat-tile')].map((tile) => [
        tile.querySelector('.ws-eyebrow').textContent,
        tile.querySelector('.ws-stat-value').textContent,
      ]),
    )`);
    expect(figures).toEqual({ Assistants: '0', Sessions: '2', Answers: '3', Context: '0' });
    expect(
      await main.eval<string>(`document.querySelector('[data-testid=home-greeting]').textContent`),
    ).toMatch(/^Good (morning|afternoon|evening), Grace$/);
    expect(
      await main.eval<string>(
        `document.querySelector('[data-testid=home-assistants]').textContent`,
      ),
    ).toContain('No assistants yet');
    // The installed version, read from the shell, under the sidebar's footer rows.
    expect(
      await main.eval<string | null>(
        `document.querySelector('[aria-label^="Installed version "]')?.getAttribute('aria-label') ?? null`,
      ),
    ).toMatch(/^Installed version \d+\.\d+\.\d+/);
  });

  it('shows initials for a blocked avatar, and opens help pages in the browser', async () => {
    await waitFor(
      'the account name',
      async () =>
        (await main.eval<string>(
          `document.querySelector('[data-testid=account-name]').textContent`,
        )) === 'Grace Hopper',
    );
    await waitFor('the initials in place of the blocked picture', () =>
      main.eval<boolean>(`(() => {
        const trigger = document.querySelector('[aria-label="Account menu"]');
        return !trigger.querySelector('img') &&
          trigger.querySelector('.ws-avatar-initials')?.textContent === 'GH';
      })()`),
    );
    await press('Account menu');
    await press('Support');
    const opened = await waitFor('the browser to be opened', () =>
      opener.opened().find((url) => url.endsWith('/support')),
    );
    expect(opened).toBe(`${services.web}/support`);
  });

  it.runIf(process.env.QUILLORY_SCREENS_DIR)(
    'captures home and the composer in light and dark',
    async () => {
      const dir = process.env.QUILLORY_SCREENS_DIR!;
      mkdirSync(dir, { recursive: true });
      for (const theme of ['light', 'dark']) {
        await main.eval(`(() => {
        const key = 'velmo-theme';
        const stored = JSON.parse(localStorage.getItem(key) ?? '{"state":{},"version":0}');
        stored.state.theme = '${theme}';
        localStorage.setItem(key, JSON.stringify(stored));
        location.assign('/desktop');
      })()`);
        await waitFor('home with its sessions', () =>
          main.eval<boolean>(
            `document.querySelectorAll('[data-testid=home-sessions] li').length === 2 &&
           document.documentElement.classList.contains('${theme}')`,
          ),
        );
        await new Promise((resolve) => setTimeout(resolve, 800)); // fonts and the entrance
        const shot = (await main.send('Page.captureScreenshot', { format: 'png' })) as {
          data: string;
        };
        writeFileSync(join(dir, `home-${theme}.png`), Buffer.from(shot.data, 'base64'));

        await main.eval(`location.assign('/desktop?screen=compose')`);
        await waitFor('the composer', () =>
          main.eval<boolean>(`!!document.querySelector('[data-testid=session-composer]')`),
        );
        await new Promise((resolve) => setTimeout(resolve, 800));
        const composer = (await main.send('Page.captureScreenshot', { format: 'png' })) as {
          data: string;
        };
        writeFileSync(join(dir, `composer-${theme}.png`), Buffer.from(composer.data, 'base64'));
        await main.eval(`location.assign('/desktop')`);
      }
      await press('Account menu');
      await waitFor('the open menu', () =>
        main.eval<boolean>(`!!document.querySelector('[role=menu]')`),
      );
      await new Promise((resolve) => setTimeout(resolve, 400));
      const menu = (await main.send('Page.captureScreenshot', { format: 'png' })) as {
        data: string;
      };
      writeFileSync(join(dir, 'account-menu-dark.png'), Buffer.from(menu.data, 'base64'));
    },
  );
});
