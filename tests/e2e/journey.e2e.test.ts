// A whole live session on the real executable: signed in, a session started from the workspace,
// both speakers heard from a private PulseAudio, answers asked and pinned, a screenshot attached,
// a pause, and the end saved to the backend and shown in the main window. Once with the scripted
// recognizer for exact words, then the save against an older table layout and with the answers'
// write failing once, and last with the offline recognizer. One application start serves all.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, openWithStoredSession, waitFor } from './harness/app';
import type { CdpPage } from './harness/cdp';
import { startDisplay, type Display } from './harness/display';
import {
  CHORDS,
  historyLine,
  LiveOverlay,
  savedSessions,
  startLiveSession,
  type SavedSession,
} from './harness/journey';
import { INTERVIEWER, MIC_FEED, startSoundDevices } from './harness/listening';
import { speechFile, type PrivatePulse } from './harness/pulse';
import { LocalServices } from './harness/services';
import type { GoLiveOptions } from './harness/workspace';

const PREFETCH = '/api/ai/prefetch';
const ANSWER = '/api/ai/answer';

let folder: string;
let pulse: PrivatePulse;
let services: LocalServices;
let display: Display;
let app: App;
let main: CdpPage;
let token: string;

const say = (text: string, name: string, voice: 'espeak' | 'slt' = 'espeak') =>
  speechFile(folder, name, text, voice);

async function script(tag: 'user' | 'interviewer', utterances: string[]): Promise<void> {
  await services.admin('speech/script', {
    tag,
    utterances: utterances.map((text) => ({ text, msPerWord: 40 })),
  });
}

/** Open speech streams per speaker, as the speech service counts them. */
async function openStreams(): Promise<string[]> {
  const { streams } = await services.admin<{
    streams: { tag: string | null; closedAt: string | null }[];
  }>('speech/streams');
  return streams.filter((s) => s.closedAt === null).map((s) => s.tag ?? 'direct');
}

const relays = async () => (await services.admin<{ relays: number }>('state')).relays;

async function bothListening(): Promise<void> {
  await waitFor(
    'both speakers streaming',
    async () => (await openStreams()).sort().join() === 'interviewer,user',
    30000,
    200,
  );
}

async function startSession(options: GoLiveOptions = {}): Promise<LiveOverlay> {
  await startLiveSession(main, app, options);
  const overlay = await LiveOverlay.attach(app, display);
  await bothListening();
  return overlay;
}

/** The session saved after `before` sessions, once the overlay has closed. */
async function savedAfter(before: number): Promise<SavedSession> {
  return waitFor('the saved session', async () => {
    const sessions = await savedSessions(services, token);
    return sessions.length > before ? sessions.at(-1) : undefined;
  });
}

const overlayClosed = () =>
  waitFor('the overlay to close', async () =>
    (await app.targets()).every((t) => !t.url.endsWith('?overlay=overlay')),
  );

/**
 * Asks the question the interviewer just spoke with the Answer chord, once it is heard to its end
 * and shown as the current question, and waits for its answer.
 */
async function answerWithChord(overlay: LiveOverlay, question: string): Promise<string> {
  await waitFor('the question heard and current', async () => {
    const lines = await overlay.transcriptLines();
    return (
      lines.some((l) => l.label === 'Interviewer' && l.text === question) &&
      (await overlay.text('.lo-questions')).includes(question)
    );
  });
  // A moment after the question, as a user presses: a background answer starts 140 ms after the
  // question stops changing.
  await sleep(500);
  overlay.press(CHORDS.answer);
  return waitFor(
    'the answer',
    async () => {
      const shown = await overlay.text('.lo-answer-scroll');
      const busy = await overlay.page.eval<boolean>(
        `!!document.querySelector('.lo-answer-scroll .lo-placeholders')`,
      );
      return shown.includes(question) && !busy && (await overlay.text('.lo-questions'))
        ? shown
        : undefined;
    },
    30000,
  );
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quillory-journey-'));
  ({ pulse } = await startSoundDevices());
  services = await LocalServices.start('scripted');
  display = await startDisplay();
  app = await App.launch(display, { env: { PULSE_SERVER: pulse.server } });
  main = await app.page('/desktop');
  // The loopback of the other party's output, made once as the user is asked to.
  expect(await main.invoke('create_loopback_source')).toMatchObject({ ok: true });
  const session = await services.signInSession();
  token = session.access_token;
  await openWithStoredSession(main, session);
}, 120_000);

afterAll(async () => {
  await app?.stop();
  await display?.stop();
  await services?.stop();
  await pulse?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe('a whole live session', () => {
  const Q1 = 'how would you design a rate limiter for an api';
  const A1 = 'I would use a token bucket per client';
  const Q2 = 'what would you change in this code';

  it('hears both speakers, answers by chord from the prefetch, attaches a shot and a pin, pauses, and saves everything to History', async () => {
    await script('interviewer', [Q1, Q2]);
    await script('user', [A1]);
    const startedAt = Date.now();
    const overlay = await startSession();
    const listeningAt = Date.now();

    // The interviewer asks: the question is noticed while it is asked and answered in advance.
    await pulse.play(INTERVIEWER, say(Q1, 'q1'));
    await waitFor('the question prefetched', () => overlay.posts(PREFETCH).length > 0);
    const first = await answerWithChord(overlay, Q1);
    expect(first.length).toBeGreaterThan(Q1.length + 40);
    // A question still growing word by word is prefetched as it grows (a nearly whole one stands
    // for the whole); never the same text twice, and the Answer chord takes the prefetched answer.
    const prefetched = overlay.posts(PREFETCH).map((r) => String(r.body?.focusQuestion));
    expect(new Set(prefetched).size).toBe(prefetched.length);
    for (const q of prefetched) expect(Q1.startsWith(q)).toBe(true);
    expect(overlay.posts(ANSWER)).toEqual([]);

    await pulse.play(MIC_FEED, say(A1, 'a1'));
    await waitFor('both speakers in the transcript', async () =>
      (await overlay.transcriptLines()).some((l) => l.label === 'You'),
    );
    // Newest first.
    expect(await overlay.transcriptLines()).toEqual([
      { label: 'You', text: A1 },
      { label: 'Interviewer', text: Q1 },
    ]);

    overlay.pressInWindow(CHORDS.pin);
    overlay.press(CHORDS.screenshot);
    await waitFor('the shot', async () => (await overlay.text('.lo-strip')).includes('Shot 1'));
    expect(await overlay.text('.lo-strip-caption')).toBe('Attached to the next answer');

    // The second question carries the shot and the pinned first answer.
    await pulse.play(INTERVIEWER, say(Q2, 'q2'));
    const second = await answerWithChord(overlay, Q2);
    expect(second.length).toBeGreaterThan(Q2.length + 40);
    const [asked] = overlay.posts(ANSWER);
    expect(overlay.posts(ANSWER)).toHaveLength(1);
    await waitFor('the request body', () => asked!.body !== null);
    expect(asked!.body).toMatchObject({ focusQuestion: Q2 });
    expect(asked!.body!.screenshots).toEqual([expect.stringMatching(/^data:image\/jpeg;base64,/)]);
    expect(asked!.body!.pinnedQuestions).toEqual([expect.stringContaining(Q1)]);
    await waitFor(
      'the sent shot taken off the strip',
      async () => (await overlay.text('.lo-strip')) === '',
    );

    // Paused: no sockets and the clock stands still; resumed: both come back.
    overlay.pressInWindow(CHORDS.pause);
    await waitFor('the pause', async () => (await overlay.text('.lo-status-text')) === 'Paused');
    const pausedAt = Date.now();
    await waitFor(
      'the sockets closed',
      async () => (await openStreams()).length === 0 && (await relays()) === 0,
    );
    const frozen = await overlay.clockSeconds();
    await sleep(2500);
    expect(await overlay.clockSeconds()).toBe(frozen);
    expect(await openStreams()).toEqual([]);
    overlay.pressInWindow(CHORDS.pause);
    await waitFor('live again', async () => (await overlay.text('.lo-status-text')) === 'Live');
    const pausedMs = Date.now() - pausedAt;
    await bothListening();
    await waitFor('the clock running', async () => (await overlay.clockSeconds()) > frozen);

    overlay.pressInWindow(CHORDS.end);
    await waitFor('the end dialog', async () =>
      (await overlay.text('[aria-modal]')).includes('End this session?'),
    );
    const shownSeconds = await overlay.clockSeconds();
    const endedAt = Date.now();
    await overlay.clickButton('Save & end');
    await overlayClosed();

    const saved = await savedAfter(0);
    expect(saved.duration).toBeGreaterThanOrEqual(shownSeconds);
    expect(saved.duration).toBeLessThanOrEqual(shownSeconds + 2);
    // The clock ran from the overlay's start (between the start and listening) less the pause.
    expect(saved.duration).toBeLessThanOrEqual((endedAt - startedAt - pausedMs) / 1000 + 1);
    expect(saved.duration).toBeGreaterThanOrEqual((endedAt - listeningAt - pausedMs) / 1000 - 2);
    expect(saved.ai_responses_count).toBe(2);
    expect(saved.transcript!.map(({ role, text }) => ({ role, text }))).toEqual([
      { role: 'interviewer', text: Q1 },
      { role: 'user', text: A1 },
      { role: 'interviewer', text: Q2 },
    ]);
    expect(
      saved.session_qna.map((r) => ({
        question: r.question,
        order: r.sort_order,
        shots: r.screenshots.map((s) => s.slice(0, 23)),
      })),
    ).toEqual([
      { question: Q1, order: 0, shots: [] },
      { question: Q2, order: 1, shots: ['data:image/jpeg;base64,'] },
    ]);
    for (const row of saved.session_qna) expect(row.answer.length).toBeGreaterThan(40);

    const listed = await waitFor('the session in History', () => historyLine(main, saved.id));
    expect(listed).toEqual({ screen: 'history', line: expect.stringContaining('2 answers') });
  }, 150_000);
});

/** One spoken question answered by chord, then the end dialog with "Save & end" pressed. */
async function shortSession(
  question: string,
  name: string,
  options: GoLiveOptions = {},
): Promise<LiveOverlay> {
  await script('interviewer', [question]);
  const overlay = await startSession(options);
  await pulse.play(INTERVIEWER, say(question, name));
  await answerWithChord(overlay, question);
  overlay.pressInWindow(CHORDS.end);
  await overlay.clickButton('Save & end');
  return overlay;
}

describe('saving against a backend that differs', () => {
  it('saves a session in the older table layout, without the column it lacks', async () => {
    const question = 'how do you handle a slow database query';
    const before = (await savedSessions(services, token)).length;
    await services.admin('schema', { table: 'history_logs', layout: 'older' });
    try {
      // The session has a résumé, which the older layout cannot keep.
      await shortSession(question, 'older', {
        sessionName: 'Northwind',
        resumeText: 'Ten years of backend work.',
      });
      await overlayClosed();
    } finally {
      await services.admin('schema', { table: 'history_logs', layout: 'newer' });
    }
    const sessions = await savedSessions(services, token);
    expect(sessions).toHaveLength(before + 1);
    const saved = sessions.at(-1)!;
    expect(saved).toMatchObject({
      company: 'Northwind',
      role: 'Northwind',
      ai_responses_count: 1,
    });
    expect(saved.resume_text ?? null).toBeNull();
    expect(saved.transcript!.map((t) => t.text)).toEqual([question]);
    expect(saved.session_qna.map((r) => r.question)).toEqual([question]);
    await waitFor('the session in History', () => historyLine(main, saved.id));
  }, 90_000);

  it('keeps the overlay open with the error when the answers fail to save, and the retry saves them exactly once', async () => {
    const question = 'what would you do if a release broke production';
    const before = (await savedSessions(services, token)).length;
    await services.admin('schema', { table: 'session_qna', refuse: ['screenshots'] });
    let overlay: LiveOverlay;
    try {
      overlay = await shortSession(question, 'qna-fails');
      await waitFor('the error', async () =>
        /Couldn’t save: The answers of this session were not saved/.test(
          await overlay.text('[aria-modal]'),
        ),
      );
    } finally {
      await services.admin('schema', { table: 'session_qna', refuse: [] });
    }
    expect((await app.targets()).some((t) => t.url.endsWith('?overlay=overlay'))).toBe(true);
    const half = await savedSessions(services, token);
    expect(half).toHaveLength(before + 1);
    expect(half.at(-1)!.session_qna).toEqual([]);

    await overlay.clickButton('Save & end');
    await overlayClosed();
    const sessions = await savedSessions(services, token);
    expect(sessions).toHaveLength(before + 1);
    expect(sessions.at(-1)!.session_qna.map((r) => [r.question, r.sort_order])).toEqual([
      [question, 0],
    ]);
    await waitFor('the session in History', () => historyLine(main, sessions.at(-1)!.id));
  }, 90_000);
});

describe('with the offline recognizer', () => {
  it('hears the spoken question’s key words and answers it by chord', async () => {
    await services.restart('sphinx');
    const overlay = await startSession();
    await pulse.play(
      INTERVIEWER,
      say('tell me about a project you are proud of', 'natural', 'slt'),
    );
    // The offline recognizer misses words now and then: most of the key words must arrive.
    const keyWords = ['tell', 'project', 'proud'];
    let heard = '';
    await waitFor(
      'the key words',
      async () => {
        const lines = await overlay.transcriptLines();
        heard = lines
          .filter((l) => l.label === 'Interviewer')
          .map((l) => l.text)
          .join(' ');
        return keyWords.filter((w) => heard.includes(w)).length >= 2;
      },
      30000,
      300,
    ).catch((error: Error) => {
      throw new Error(`${error.message}; heard "${heard}"`);
    });
    overlay.press(CHORDS.answer);
    // The answered question heads its answer once the answer is written.
    const answer = await waitFor(
      'an answer',
      async () => {
        const text = await overlay.answerText();
        return text.includes(heard.split(' ')[0]!) && text.length > 80 ? text : undefined;
      },
      30000,
    );
    expect(answer.length).toBeGreaterThan(heard.length + 40);
  }, 90_000);
});
