// Answers in the real application against the local services: a question asked in the live
// overlay streams its answer into the overlay, rendered as Markdown with its code in a code box,
// a failed answer is asked again once of the fallback model, and a failure of both is shown but
// never kept as an answer. The overlay's requests are recorded through the page's network events.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, openWithStoredSession, waitFor } from './harness/app';
import type { CdpPage } from './harness/cdp';
import { startDisplay, type Display } from './harness/display';
import { startSoundDevices } from './harness/listening';
import type { PrivatePulse } from './harness/pulse';
import { LocalServices } from './harness/services';
import { goLive } from './harness/workspace';
import { x } from './harness/x11';

interface SentRequest {
  url: string;
  method: string;
  body: Record<string, unknown> | null;
}

let display: Display;
let services: LocalServices;
let app: App;
let overlay: CdpPage;
let pulse: PrivatePulse;
const sent: SentRequest[] = [];

const answerRequests = () =>
  sent.filter((r) => r.method === 'POST' && r.url.endsWith('/api/ai/answer'));

async function ask(question: string): Promise<void> {
  await overlay.eval(`(() => {
    const input = document.querySelector('input[name=quillory-followup]');
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    setValue.call(input, ${JSON.stringify(question)});
    input.dispatchEvent(new Event('input', { bubbles: true }));
  })()`);
  await waitFor('the typed question', () =>
    overlay.eval<boolean>(
      `document.querySelector('input[name=quillory-followup]').value === ${JSON.stringify(question)}`,
    ),
  );
  await overlay.eval(`document.querySelector('form.lo-question-bar').requestSubmit()`);
}

const pageText = () => overlay.eval<string>('document.body.innerText');

beforeAll(async () => {
  display = await startDisplay();
  services = await LocalServices.start('scripted');
  // Going live needs a microphone.
  ({ pulse } = await startSoundDevices());
  app = await App.launch(display, { env: { PULSE_SERVER: pulse.server } });
  const main = await app.page('/desktop');
  await openWithStoredSession(main, await services.signInSession());
  ({ overlay } = await goLive(main, app));
  overlay.on('Network.requestWillBeSent', (params) => {
    const { request } = params as { request: { url: string; method: string; postData?: string } };
    let body: Record<string, unknown> | null = null;
    try {
      body = request.postData ? (JSON.parse(request.postData) as Record<string, unknown>) : null;
    } catch {
      body = null;
    }
    sent.push({ url: request.url, method: request.method, body });
  });
  await overlay.send('Network.enable');
  await waitFor(
    'the question box',
    () => overlay.eval<boolean>(`!!document.querySelector('input[name=quillory-followup]')`),
    20000,
  );
}, 120_000);

afterAll(async () => {
  await app?.stop();
  await services?.stop();
  await pulse?.stop();
  await display?.stop();
});

describe('answers in the live overlay', () => {
  it('streams a coding answer as Markdown, its code in a code box with a Copy button, from one request', async () => {
    await ask('How would you reverse a string in place?');
    await waitFor('the finished answer', async () => (await pageText()).includes('Complexity'));

    expect(answerRequests()).toHaveLength(1);
    expect(answerRequests()[0]!.body).toMatchObject({
      focusQuestion: 'How would you reverse a string in place?',
      answerModel: expect.any(String),
    });
    const code = await overlay.eval<string>(
      `document.querySelector('.qa-code-box pre')?.textContent ?? ''`,
    );
    expect(code).toContain('function');

    expect(
      await overlay.eval<boolean>(
        `!!document.querySelector('.qa-code-box button[aria-label="Copy code"]')`,
      ),
    ).toBe(true);
  });

  it('copies the code to the system clipboard from a click the page did not see as a gesture', async () => {
    // A synthetic click carries no user activation, as an answer copied from a key chord after the
    // answer's text was awaited; the copy must still reach the system clipboard.
    await overlay.eval(
      `document.querySelector('.qa-code-box button[aria-label="Copy code"]').click()`,
    );
    const code = await overlay.eval<string>(
      `document.querySelector('.qa-code-box pre').textContent`,
    );
    await waitFor('the code on the clipboard', () => {
      try {
        return x(display.name, 'xclip', ['-o', '-selection', 'clipboard']) === code.trim();
      } catch {
        return false;
      }
    });
  });

  it('asks the fallback model once when the answer fails, and shows its answer', async () => {
    await services.admin('faults', { failAnswers: { count: 1, status: 500, endpoints: 'answer' } });
    const before = answerRequests().length;
    await ask('Tell me about a time you disagreed with your manager.');
    await waitFor('the fallback answer', async () => (await pageText()).includes('Situation'));

    const tries = answerRequests().slice(before);
    expect(tries.map((r) => r.body?.answerModel)).toEqual([expect.any(String), 'gpt-4o-mini']);
    expect(tries[0]!.body?.answerModel).not.toBe('gpt-4o-mini');
  });

  it('when the fallback fails too, shows the message but keeps it out of the questions', async () => {
    const question = 'Why do you want to leave your current role?';
    await services.admin('faults', { failAnswers: { count: 2, status: 500, endpoints: 'answer' } });
    await ask(question);
    await waitFor('the failure message', async () =>
      (await pageText()).includes('Unable to generate an answer right now. Please try again.'),
    );
    await waitFor('the answer request to end', () =>
      overlay.eval<boolean>(`!document.body.innerText.includes('Answering')`),
    );
    const records = await overlay.eval<string[]>(
      `[...document.querySelectorAll('.lo-questions .lo-question-text.lo-two-lines')].map((e) => e.textContent)`,
    );
    expect(records).not.toContain(question);
  });
});
