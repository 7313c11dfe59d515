// Live listening end to end: the real executable records a private PulseAudio's virtual
// microphone as the user and the loopback of its "Interviewer" output as the other party, fed with
// synthetic speech by paplay, and streams both to the local speech service; faults come from the
// services' switches. One application start serves every case, in order.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { wordErrorRate } from '../../services/src/recognizers/wer.ts';
import { App, waitFor } from './harness/app';
import type { CdpPage } from './harness/cdp';
import { startDisplay, type Display } from './harness/display';
import {
  INTERVIEWER,
  ListeningOverlay,
  MIC_FEED,
  plugMicrophone,
  startSoundDevices,
  type FlowRecord,
} from './harness/listening';
import { speechFile, type PrivatePulse } from './harness/pulse';
import { LocalServices } from './harness/services';

/** What the speech service's admin route tells about each stream. */
interface StreamStats {
  tag: string | null;
  params: Record<string, string>;
  openedAt: string;
  closedAt: string | null;
  frames: number;
  frameBytes: { min: number; max: number; last: number };
  oddFrames: number;
  speechMs: number;
}

const FRAME_BYTES = 1280;
const HOLD_KEY = 'quillory.dg.rateLimitUntil';
/** The query of a direct socket, in its order. */
const DIRECT_QUERY =
  'model=nova-3&language=en-US&smart_format=false&punctuate=false&filler_words=true' +
  '&interim_results=true&endpointing=300&utterance_end_ms=1000&vad_events=true' +
  '&encoding=linear16&sample_rate=16000&channels=1';

let folder: string;
let pulse: PrivatePulse;
let micModule: string;
let services: LocalServices;
let display: Display;
let app: App;
let main: CdpPage;
let overlay: ListeningOverlay;

const streams = async () =>
  (await services.admin<{ streams: StreamStats[] }>('speech/streams')).streams;
const relayCount = async () => (await services.admin<{ relays: number }>('state')).relays;

/** Both speakers' relayed streams open (opened after `since`), with the time they were read. */
async function bothListening(
  since = 0,
): Promise<{ at: number; user: StreamStats; interviewer: StreamStats }> {
  return waitFor(
    'both speakers streaming',
    async () => {
      const open = (await streams()).filter(
        (s) => s.closedAt === null && Date.parse(s.openedAt) >= since && s.frames > 5,
      );
      const user = open.find((s) => s.tag === 'user');
      const interviewer = open.find((s) => s.tag === 'interviewer');
      return user && interviewer && open.length === 2
        ? { at: Date.now(), user, interviewer }
        : undefined;
    },
    30000,
    200,
  );
}

const spoken = (text: string, name: string, voice: 'espeak' | 'slt' = 'espeak') =>
  speechFile(folder, name, text, voice);

/** Each reconnect the page scheduled, with the time from it to the capture start it led to. */
function reconnects(flow: FlowRecord[]): { reason: string; delayMs: number; tookMs: number }[] {
  return flow.flatMap((record, i) => {
    if (record.phase !== 'deepgram.reconnect_scheduled') return [];
    const start = flow.slice(i).find((r) => r.phase === 'deepgram.capture_start');
    return [
      {
        reason: record.reason ?? '',
        delayMs: record.delayMs ?? -1,
        tookMs: start ? start.wallTs - record.wallTs : -1,
      },
    ];
  });
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quillory-listening-'));
  ({ pulse, micModule } = await startSoundDevices());
  services = await LocalServices.start('scripted');
  display = await startDisplay();
  app = await App.launch(display, { env: { PULSE_SERVER: pulse.server } });
  main = await app.page('/desktop');
  // The loopback the application creates at the user's request: a remap of the output's monitor.
  expect(await main.invoke('create_loopback_source')).toMatchObject({
    ok: true,
    value: { exists: true },
  });
  const session = await services.signInSession();
  overlay = await ListeningOverlay.open(app, main, display, session);
  await overlay.signIn(session.access_token);
}, 180000);

afterAll(async () => {
  await app?.stop();
  await display?.stop();
  await services?.stop();
  await pulse?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe('listening to both speakers', () => {
  it('streams 1280-byte frames at 25 per second per speaker, speech only on the one being fed, and keeps both finals in order', async () => {
    const question = 'tell me about a project you are proud of';
    const answer = 'I built a search service for a library';
    const followUp = 'what was the hardest part';
    await services.admin('speech/script', {
      tag: 'interviewer',
      utterances: [
        { text: question, msPerWord: 40 },
        { text: followUp, msPerWord: 40 },
      ],
    });
    await services.admin('speech/script', {
      tag: 'user',
      utterances: [{ text: answer, msPerWord: 40 }],
    });
    const before = await bothListening();

    await pulse.play(INTERVIEWER, spoken(question, 'question'));
    await sleep(1500);
    const afterQuestion = await bothListening();
    await pulse.play(MIC_FEED, spoken(answer, 'answer'));
    await sleep(1500);
    const afterAnswer = await bothListening();
    await pulse.play(INTERVIEWER, spoken(followUp, 'follow-up'));
    await sleep(1500);
    const after = await bothListening();

    const gained = (a: StreamStats, b: StreamStats) => b.speechMs - a.speechMs;
    expect(gained(before.interviewer, afterQuestion.interviewer)).toBeGreaterThan(800);
    expect(gained(before.user, afterQuestion.user)).toBe(0);
    expect(gained(afterQuestion.user, afterAnswer.user)).toBeGreaterThan(800);
    expect(gained(afterQuestion.interviewer, afterAnswer.interviewer)).toBe(0);

    const seconds = (after.at - before.at) / 1000;
    for (const speaker of ['user', 'interviewer'] as const) {
      const stream = after[speaker];
      expect(stream.frameBytes).toMatchObject({ min: FRAME_BYTES, max: FRAME_BYTES });
      expect(stream.oddFrames).toBe(0);
      const perSecond = (stream.frames - before[speaker].frames) / seconds;
      expect(perSecond).toBeGreaterThan(23);
      expect(perSecond).toBeLessThan(27);
    }
    // The engine reads the sound server in pieces of a frame's length (40 ms), not its own 21 ms.
    const recordings = pulse.streams('source-outputs', 'Chromium input');
    expect(recordings).toHaveLength(2);
    for (const block of recordings) {
      const latency = Number(/Buffer Latency: (\d+) usec/.exec(block)?.[1]);
      expect(latency).toBeGreaterThanOrEqual(39000);
    }

    const heard = await waitFor('three finals', async () => {
      const entries = await overlay.transcript();
      return entries.length >= 3 ? entries : undefined;
    });
    expect(heard.slice(-3)).toEqual([
      { speaker: 'interviewer', text: question },
      { speaker: 'user', text: answer },
      { speaker: 'interviewer', text: followUp },
    ]);
  });

  it('resumes capture within the first back-off step when the relay drops mid-session', async () => {
    await bothListening();
    const droppedAt = Date.now();
    await services.admin('relays/drop', {});
    const back = await bothListening(droppedAt);
    const resumedMs =
      Math.min(Date.parse(back.user.openedAt), Date.parse(back.interviewer.openedAt)) - droppedAt;
    const scheduled = reconnects(await overlay.flow()).at(-1)!;
    expect(scheduled.delayMs).toBe(800);
    expect(scheduled.tookMs).toBeGreaterThanOrEqual(800);
    expect(resumedMs).toBeGreaterThanOrEqual(800);
    expect(resumedMs).toBeLessThan(800 + 4000);
  });

  it('backs off 800 then 1850 ms while the relay closes with 4005 before it is ready', async () => {
    // Each attempt opens both speakers' sockets: two attempts fail.
    await services.admin('faults', {
      relayClose: { count: 4, code: 4005, reason: 'maintenance', afterMs: 0 },
    });
    const reloadedAt = Date.now();
    await overlay.reload();
    await bothListening(reloadedAt);
    const steps = reconnects(await overlay.flow());
    expect(steps.map((s) => s.delayMs)).toEqual([800, 1850]);
    for (const step of steps) {
      expect(step.reason).toMatch(/socket-open-failed/);
      expect(step.tookMs).toBeGreaterThanOrEqual(step.delayMs);
      expect(step.tookMs).toBeLessThan(step.delayMs + 1500);
    }
  });

  it('goes direct with the service token and the exact parameters when the relay is refused', async () => {
    await services.admin('faults', { relayRefuse: { count: 2, status: 503 } });
    const reloadedAt = Date.now();
    await overlay.reload();
    const direct = await waitFor(
      'two direct streams',
      async () => {
        const open = (await streams()).filter(
          (s) => s.closedAt === null && Date.parse(s.openedAt) >= reloadedAt && s.frames > 5,
        );
        return open.length === 2 && open.every((s) => s.tag === null) ? open : undefined;
      },
      30000,
      200,
    );
    for (const stream of direct)
      expect(new URLSearchParams(stream.params).toString()).toBe(DIRECT_QUERY);
    const opened = (await overlay.flow()).filter((r) => r.phase === 'deepgram.ws_open');
    expect(opened.map((r) => [r.speaker, r.transport])).toEqual([
      ['user', 'direct'],
      ['interviewer', 'direct'],
    ]);
  });

  it('holds at least 90 s after a rate limit, and the hold survives a reload', async () => {
    await services.admin('faults', { relayRateLimit: { count: 1 } });
    await overlay.reload();
    const holdMs = await waitFor('the hold', async () => {
      const left = await overlay.page.eval<number>(
        `Number(sessionStorage.getItem(${JSON.stringify(HOLD_KEY)}) || 0) - Date.now()`,
      );
      return left > 0 ? left : undefined;
    });
    expect(holdMs).toBeGreaterThan(85_000);

    const streamsBefore = (await streams()).length;
    await overlay.reload();
    const waiting = await waitFor('the cooldown', async () =>
      reconnects(await overlay.flow()).find((s) => s.reason === 'rate-limited-cooldown'),
    );
    expect(waiting.delayMs).toBeGreaterThan(85_000);
    await sleep(3000);
    expect((await streams()).length).toBe(streamsBefore);
    expect(await relayCount()).toBe(0);

    // The hold lifted (as after its time): listening comes back.
    await overlay.page.eval(`sessionStorage.removeItem(${JSON.stringify(HOLD_KEY)})`);
    const reloadedAt = Date.now();
    await overlay.reload();
    await bothListening(reloadedAt);
  });

  it('restarts capture once when the microphone is unplugged, and listens on', async () => {
    await bothListening();
    const starts = async () =>
      (await overlay.flow()).filter((r) => r.phase === 'deepgram.capture_start').length;
    const before = await starts();
    const unpluggedAt = Date.now();
    pulse.unplugSource('virtual_mic', micModule);
    await sleep(5000);
    expect(await starts()).toBe(before + 1);
    // The sound server's default input (here the loopback) takes the microphone's place.
    await bothListening(unpluggedAt);
    micModule = plugMicrophone(pulse);
  });
});

describe('with the offline recognizer', () => {
  const QUESTIONS = [
    'tell me about yourself',
    'what are your greatest strengths',
    'why do you want to work here',
    'where do you see yourself in five years',
  ];

  it('hears the other party’s spoken questions with a word error rate under 20 %', async () => {
    await services.restart('sphinx');
    const reloadedAt = Date.now();
    await overlay.reload();
    await bothListening(reloadedAt);
    const already = (await overlay.transcript()).length;
    const files = QUESTIONS.map((q, i) => spoken(q, `natural-${i}`, 'slt'));
    for (const file of files) {
      await pulse.play(INTERVIEWER, file);
      await sleep(4000);
    }
    const heard = await waitFor(
      'the questions as text',
      async () => {
        const pieces = (await overlay.transcript()).slice(already);
        const text = pieces
          .filter((p) => p.speaker === 'interviewer')
          .map((p) => p.text)
          .join(' ');
        return text.split(' ').length >= 20 ? text : undefined;
      },
      30000,
      500,
    );
    const reference = QUESTIONS.join(' ');
    const wer = wordErrorRate(reference, heard);
    console.log(
      `word error rate ${(wer * 100).toFixed(1)} %\n  said:  ${reference}\n  heard: ${heard}`,
    );
    expect(wer).toBeLessThan(0.2);
  }, 120000);

  it('refuses to capture and opens no socket when there is no microphone', async () => {
    pulse.unload(micModule);
    expect(await main.invoke('remove_loopback_source')).toEqual({
      ok: true,
      value: { removed: true },
    });
    const streamsBefore = (await streams()).length;
    await overlay.reload();
    await waitFor('the refusal', async () =>
      (await overlay.warnings()).some((w) => w.includes('Native mic not granted')),
    );
    await sleep(2000);
    const flow = await overlay.flow();
    expect(flow.filter((r) => r.phase === 'deepgram.ws_open')).toEqual([]);
    expect((await streams()).length).toBe(streamsBefore);
    expect(await relayCount()).toBe(0);
  });
});
