// The settings screen on the real executable and the local services: the speaking test hears
// espeak-ng speech through a private PulseAudio's virtual microphone, the profile save reaches the
// backend's row, and deleting the account removes the user and returns to sign-in. One
// application start serves every case, in order (deletion last).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { loadBuildSettings } from '../../scripts/buildSettings.ts';
import { App, clickButton, waitFor } from './harness/app';
import type { CdpPage } from './harness/cdp';
import { startDisplay, type Display } from './harness/display';
import { MIC_FEED, startSoundDevices } from './harness/listening';
import { speechFile, type PrivatePulse } from './harness/pulse';
import { LocalServices } from './harness/services';

const SESSION_KEY = 'fi-nknhl-cqasrpl-dgod-bvvsd';

let folder: string;
let pulse: PrivatePulse;
let services: LocalServices;
let display: Display;
let app: App;
let main: CdpPage;
let session: { access_token: string; user: { id: string } };

const text = (selector: string) =>
  main.eval<string | null>(`document.querySelector(${JSON.stringify(selector)})?.value ?? null`);
const pageText = () => main.eval<string>('document.body.innerText');

/** Types into the field with this placeholder the way React hears typing. */
function fill(placeholder: string, value: string): Promise<unknown> {
  return main.eval(`(() => {
    const field = document.querySelector('[placeholder=${JSON.stringify(placeholder)}]');
    const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement : HTMLInputElement;
    Object.getOwnPropertyDescriptor(proto.prototype, 'value').set.call(field, ${JSON.stringify(value)});
    field.dispatchEvent(new Event('input', { bubbles: true }));
  })()`);
}

/** The backend's answer for the signed-in user's own table rows or account. */
async function backend(path: string): Promise<Response> {
  return fetch(`${services.backend}${path}`, {
    headers: {
      apikey: loadBuildSettings().backendPublicKey,
      Authorization: `Bearer ${session.access_token}`,
    },
  });
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quillory-settings-'));
  ({ pulse } = await startSoundDevices());
  services = await LocalServices.start('scripted');
  display = await startDisplay();
  app = await App.launch(display, { env: { PULSE_SERVER: pulse.server } });
  main = await app.page('/desktop');
  session = (await services.signInSession()) as typeof session;
  await main.eval(
    `localStorage.setItem('${SESSION_KEY}', ${JSON.stringify(JSON.stringify(session))});
     location.assign('/desktop?screen=profile')`,
  );
  await waitFor(
    'the settings screen',
    () => main.eval<boolean>(`!!document.querySelector('[data-testid=profile-screen]')`),
    30000,
  );
}, 180000);

afterAll(async () => {
  await app?.stop();
  await display?.stop();
  await services?.stop();
  await pulse?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe('the settings screen', () => {
  // First, right after the page loads: typing must survive the user record arriving.
  it('saves the name and bio to the profile row and says so', async () => {
    await fill('Your name', 'Grace Hopper');
    await fill('One or two lines the assistant can lean on.', 'Compilers and COBOL.');
    await clickButton(main, 'Save');
    const banner = await waitFor('a banner', () =>
      main.eval<string | null>(
        `document.querySelector('[data-testid=profile-success], [data-testid=profile-error]')?.textContent ?? null`,
      ),
    );
    expect(banner).toBe('Profile updated.');

    const rows = (await (
      await backend(`/rest/v1/profiles?id=eq.${session.user.id}&select=full_name,bio`)
    ).json()) as unknown;
    expect(rows).toEqual([{ full_name: 'Grace Hopper', bio: 'Compilers and COBOL.' }]);
    expect(await pageText()).toContain('GH');
  });

  it('shows final lines of speech heard through the microphone in the speaking test', async () => {
    const phrase = 'testing my microphone before the interview';
    await services.admin('speech/script', {
      tag: 'settings-test',
      utterances: [{ text: phrase, msPerWord: 40 }],
    });
    await clickButton(main, 'Start speaking test');
    await waitFor('the test to listen', async () =>
      (await pageText()).includes('Listening… speak a short phrase.'),
    );
    await pulse.play(MIC_FEED, speechFile(folder, 'phrase', phrase, 'espeak'));

    const heard = await waitFor(
      'a final line',
      async () => {
        const transcript = await text('[data-testid=speaking-test-transcript]');
        return transcript?.split('\n').includes(phrase) ? transcript : undefined;
      },
      20000,
    );
    expect(heard).toBe(phrase);
    const { streams } = await services.admin<{
      streams: { tag: string | null; closedAt: string | null; speechMs: number }[];
    }>('speech/streams');
    const test = streams.filter((s) => s.tag === 'settings-test');
    expect(test).toHaveLength(1);
    expect(test[0]!.speechMs).toBeGreaterThan(300);

    await clickButton(main, 'Stop test');
    await waitFor('the stream to close', async () => {
      const after = await services.admin<{
        streams: { tag: string | null; closedAt: string | null }[];
      }>('speech/streams');
      return after.streams.find((s) => s.tag === 'settings-test')?.closedAt ?? undefined;
    });
    expect(await pageText()).toContain('Start speaking test');
    expect(await main.eval('!!document.querySelector("[data-testid=speaking-test-error]")')).toBe(
      false,
    );
  });

  it('deletes the account at the backend and returns to the sign-in screen', async () => {
    await fill('DELETE', 'delete');
    expect(
      await main.eval<boolean>(
        `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Delete account').disabled`,
      ),
    ).toBe(true);
    await fill('DELETE', 'DELETE');
    await clickButton(main, 'Delete account');

    await waitFor(
      'the sign-in screen',
      async () =>
        (await main.eval<string>('location.search')).includes('screen=login') &&
        !(await main.eval<boolean>(`!!document.querySelector('[data-testid=profile-screen]')`)),
      20000,
    );
    const account = await backend('/auth/v1/user');
    expect(account.status).toBeGreaterThanOrEqual(400);
    expect(await main.eval<string | null>(`localStorage.getItem('${SESSION_KEY}')`)).toBeNull();
  });
});
