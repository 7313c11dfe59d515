// Assistants and going live on the real executable against the local services: an assistant
// made, changed, copied and deleted through the screens, checked row by row at the stand-in
// through supabase-js; a launch that opens the overlay and tucks the main window away; and a
// launch whose overlay vanishes before it comes up.
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, clickButton, openWithStoredSession, waitFor } from './harness/app';
import type { CdpPage } from './harness/cdp';
import { startDisplay, type Display } from './harness/display';
import { startSoundDevices } from './harness/listening';
import type { PrivatePulse } from './harness/pulse';
import { LocalServices } from './harness/services';
import { fillField, goLive, openComposer, pressGoLive } from './harness/workspace';
import { windowsNamed } from './harness/x11';

let display: Display;
let pulse: PrivatePulse;
let services: LocalServices;
let app: App;
let main: CdpPage;
let backend: SupabaseClient;

interface MeetingRow {
  company: string;
  custom_instructions: string | null;
  resume_id: string | null;
  resume_text: string | null;
  project_context: string | null;
  is_assistant: boolean;
}

async function meetingRows(): Promise<MeetingRow[]> {
  const { data, error } = await backend
    .from('meetings')
    .select('company, custom_instructions, resume_id, resume_text, project_context, is_assistant')
    .order('company');
  if (error) throw new Error(error.message);
  return data as MeetingRow[];
}

const cardNames = () =>
  main.eval<string[]>(
    `[...document.querySelectorAll('[data-assistant]')].map((card) => card.getAttribute('aria-label'))`,
  );

/** Clicks the button with exactly this accessible name (names here share their beginnings). */
async function clickLabelled(label: string): Promise<void> {
  await waitFor(`the button "${label}"`, () =>
    main.eval<boolean>(`(() => {
      const button = document.querySelector(${JSON.stringify(`button[aria-label="${label}"]`)});
      if (!button || button.disabled) return false;
      button.click();
      return true;
    })()`),
  );
}

const mainWindowShown = () => windowsNamed(display.name, 'Quillory').length === 1;
const overlayWindowShown = () => windowsNamed(display.name, 'Quillory Live Overlay').length === 1;

async function persistedInterview(page: CdpPage) {
  const stored = await page.eval<string | null>(`localStorage.getItem('velmo-interview-session')`);
  return JSON.parse(stored ?? 'null')?.state as {
    config: Record<string, unknown>;
    session: { status: string; company: string };
  };
}

beforeAll(async () => {
  display = await startDisplay();
  ({ pulse } = await startSoundDevices());
  services = await LocalServices.start('scripted');
  app = await App.launch(display, { env: { PULSE_SERVER: pulse.server } });
  main = await app.page('/desktop');
  const session = (await services.signInSession()) as {
    access_token: string;
    refresh_token: string;
  };
  await openWithStoredSession(main, session);
  backend = services.client();
  await backend.auth.setSession(session);
}, 120_000);

afterAll(async () => {
  await app?.stop();
  await services?.stop();
  await pulse?.stop();
  await display?.stop();
});

describe('the assistants library', () => {
  it('creates, edits, duplicates and deletes an assistant; the stand-in holds exactly those rows', async () => {
    await main.eval(`location.assign('/desktop?screen=assistants')`);
    await waitFor('the empty library', () =>
      main.eval<boolean>(`document.body.innerText.includes('Your library is empty')`),
    );

    await clickButton(main, 'Create assistant');
    await fillField(main, 'Assistant name', 'Acme — staff engineer, final round');
    await fillField(main, 'Résumé or context', 'Ten years of payments at Acme.');
    await fillField(main, 'System instructions', 'Lead with the outcome.');
    await clickButton(main, 'Create assistant');
    await waitFor('the new card', async () =>
      (await cardNames()).includes('Acme — staff engineer, final round'),
    );
    expect(await meetingRows()).toEqual([
      {
        company: 'Acme — staff engineer, final round',
        custom_instructions: 'Lead with the outcome.',
        resume_id: null,
        resume_text: 'Ten years of payments at Acme.',
        project_context: null,
        is_assistant: true,
      },
    ]);

    await clickLabelled('Edit Acme — staff engineer, final round');
    await waitFor('the editor', () =>
      main.eval<boolean>(`document.body.innerText.includes('Refine the')`),
    );
    await fillField(main, 'Assistant name', 'Acme — final round');
    await fillField(main, 'Project dossier', '## Ledger — Acme, 2022');
    await clickButton(main, 'Save changes');
    await waitFor('the renamed card', async () =>
      (await cardNames()).includes('Acme — final round'),
    );

    await clickLabelled('Duplicate Acme — final round');
    await waitFor('the copy', async () =>
      (await cardNames()).includes('Acme — final round (Copy)'),
    );
    const edited = {
      custom_instructions: 'Lead with the outcome.',
      resume_id: null,
      resume_text: 'Ten years of payments at Acme.',
      project_context: '## Ledger — Acme, 2022',
      is_assistant: true,
    };
    expect(await meetingRows()).toEqual([
      { company: 'Acme — final round', ...edited },
      { company: 'Acme — final round (Copy)', ...edited },
    ]);

    await clickLabelled('Delete Acme — final round');
    await waitFor('the confirmation', () =>
      main.eval<boolean>(`document.body.innerText.includes('Delete Assistant?')`),
    );
    await clickButton(main, 'Delete');
    await waitFor('the card to go', async () => {
      const names = await cardNames();
      return names.length === 1 && names[0] === 'Acme — final round (Copy)';
    });
    expect(await meetingRows()).toEqual([{ company: 'Acme — final round (Copy)', ...edited }]);
  });
});

describe('going live', () => {
  it('opens the overlay with the session persisted, and hides the main window', async () => {
    const { overlay } = await goLive(main, app, {
      sessionName: 'Globex round 2',
      resumeText: 'Built the Globex chat backend.',
    });
    await waitFor('the main window to step aside', () => !mainWindowShown());
    expect(overlayWindowShown()).toBe(true);

    const persisted = await persistedInterview(overlay);
    expect(persisted.config).toMatchObject({
      company: 'Globex round 2',
      jobRole: 'Globex round 2',
      interviewType: 'mixed',
      resume: 'Built the Globex chat backend.',
      coachingStyle: 'balanced',
    });
    expect(persisted.session).toMatchObject({ status: 'active', company: 'Globex round 2' });
    // The session's placeholder row, beside the assistant left from the library test.
    await waitFor('the session row', async () =>
      (await meetingRows()).some((r) => r.company === 'Globex round 2' && !r.is_assistant),
    );

    // Back to the workspace for the next launch, as the end of a session does.
    await main.invoke('window.close', { label: 'overlay' });
    await main.invoke('window.show', { label: 'main' });
    await waitFor('the main window', mainWindowShown);
  });

  it('a failed overlay start shows its message, keeps the main window and turns recording off', async () => {
    await openComposer(main);
    // The overlay goes away as soon as it exists, before it could announce itself; the main
    // page's flow log shows recording switched on and off again.
    await main.eval(`(async () => {
      localStorage.setItem('quilloryLiveFlow', '1');
      window.__flow = [];
      const info = console.info.bind(console);
      console.info = (...args) => {
        if (args[0] === '[quillory-live-flow]') window.__flow.push(args[1]);
        info(...args);
      };
      const bridge = window.__QUILLORY_BRIDGE__;
      await bridge.listen('quillory://created', (event) => {
        if (event.payload?.label === 'overlay') void bridge.invoke('window.close', { label: 'overlay' });
      });
    })()`);
    await fillField(main, 'Résumé or meeting notes', 'Grounding for a launch that fails.');
    await pressGoLive(main);

    const message = await waitFor('the launch error', () =>
      main.eval<string | null>(
        `document.querySelector('[data-testid=launch-error]')?.textContent ?? null`,
      ),
    );
    expect(message).toContain("The live overlay didn't start. Please click Start Live again.");
    expect(mainWindowShown()).toBe(true);
    expect(overlayWindowShown()).toBe(false);
    const flow = await main.eval<string[]>('window.__flow');
    expect(flow.filter((phase) => phase.startsWith('audio.recording'))).toEqual([
      'audio.recording_on',
      'audio.recording_off',
    ]);
    expect((await persistedInterview(main)).session.status).toBe('idle');

    await clickButton(main, 'Dismiss');
    await waitFor('the message to go', async () =>
      main.eval<boolean>(`!document.querySelector('[data-testid=launch-error]')`),
    );
  });
});
