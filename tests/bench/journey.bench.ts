// Answer latency benchmark: from the end of the interviewer's spoken question (the last audio
// frame written to the private PulseAudio) to the first answer text painted in the live overlay,
// with the Answer chord pressed as the speech ends and background answers on, against the local
// stand-ins (recognizer endpointing 300 ms, first answer token 350 ms). Prints the median, the
// application's own share (the total less the time spent waiting on the answer stand-in) and
// each stage: the turn tracer's events, the overlay's requests and the paint.
// Run: npx tsx tests/bench/journey.bench.ts   (needs a built tree; BENCH_RUNS, default 7;
// BENCH_EXECUTABLE=<another build's executable> measures that build instead)
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { App, openWithStoredSession, waitFor } from '../e2e/harness/app';
import { startDisplay, startKeyboard } from '../e2e/harness/display';
import { CHORDS, LiveOverlay, startLiveSession } from '../e2e/harness/journey';
import { INTERVIEWER, startSoundDevices } from '../e2e/harness/listening';
import type { PrivatePulse } from '../e2e/harness/pulse';
import { LocalServices } from '../e2e/harness/services';
import type { Turn } from '../../common/turnTracer';

const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const RATE = 22050;
const CHUNK_MS = 20;
/** The answer stand-in's delay before the first token (its default). */
const FIRST_TOKEN_MS = 350;

const QUESTIONS = [
  'how would you design a rate limiter for an api',
  'tell me about a time you disagreed with your manager',
  'what is the difference between a process and a thread',
  'how do you keep a large code base easy to change',
  'why do you want to work on this team',
  'how would you find a memory leak in a web page',
  'what happens when you type an address into a browser',
  'describe a project you are proud of and why',
  'how would you test a payment service',
];

/** Speech as raw 16-bit mono samples, with the silence after its last word cut off. */
function speech(folder: string, text: string, name: string): Buffer {
  const wav = join(folder, `${name}.wav`);
  const raw = join(folder, `${name}.raw`);
  execFileSync('espeak-ng', ['-w', wav, text]);
  execFileSync('sox', [wav, '-r', String(RATE), '-c', '1', '-b', '16', '-e', 'signed', raw]);
  const pcm = readFileSync(raw);
  let end = pcm.length - 2;
  while (end > 0 && Math.abs(pcm.readInt16LE(end)) < 300) end -= 2;
  return pcm.subarray(0, end + 2);
}

/**
 * Writes the samples to the sink in real time, 20 ms at a time, then a second of silence as the
 * call goes on. `onLastFrame` runs as the last sample has been written (the player asks for little
 * buffering, so written is about played); answers that wall time once the player has ended.
 */
async function playLive(
  pulse: PrivatePulse,
  pcm: Buffer,
  onLastFrame: () => void,
): Promise<number> {
  const player = spawn(
    'pacat',
    [
      '--server',
      pulse.server,
      `--device=${INTERVIEWER}`,
      '--playback',
      '--format=s16le',
      `--rate=${RATE}`,
      '--channels=1',
      '--latency-msec=20',
    ],
    { stdio: ['pipe', 'ignore', 'ignore'] },
  );
  const bytesPerChunk = (RATE * 2 * CHUNK_MS) / 1000;
  const started = performance.now();
  let lastWritten = 0;
  for (let at = 0, i = 0; at < pcm.length; at += bytesPerChunk, i++) {
    const wait = started + i * CHUNK_MS - performance.now();
    if (wait > 0) await sleep(wait);
    player.stdin.write(pcm.subarray(at, at + bytesPerChunk));
    lastWritten = Date.now();
  }
  onLastFrame();
  player.stdin.end(Buffer.alloc(RATE * 2));
  await new Promise((resolve) => player.once('exit', resolve));
  return lastWritten;
}

/** Milliseconds of the samples the speech stand-in counts as speech (40 ms frames over -45 dBFS). */
function speechMs(pcm: Buffer): number {
  const frame = (RATE * 40) / 1000;
  let speech = 0;
  for (let at = 0; at + frame * 2 <= pcm.length; at += frame * 2) {
    let sum = 0;
    for (let i = 0; i < frame; i++) sum += pcm.readInt16LE(at + i * 2) ** 2;
    if (20 * Math.log10(Math.sqrt(sum / frame) / 32768) > -45) speech += 40;
  }
  return speech;
}

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
};

interface Run {
  source: string;
  stages: Record<string, number>;
  total: number;
  standIn: number;
}

/** Wall-clock times of the overlay's answer requests: sent, and first body bytes received. */
function trackResponses(overlay: LiveOverlay) {
  const sent = new Map<string, { path: string; wall: number; mono: number }>();
  const firstData = new Map<string, number>();
  overlay.page.on('Network.requestWillBeSent', (p) => {
    const { requestId, request, wallTime, timestamp } = p as {
      requestId: string;
      request: { url: string };
      wallTime: number;
      timestamp: number;
    };
    const path = new URL(request.url).pathname;
    if (path.startsWith('/api/ai/'))
      sent.set(requestId, { path, wall: wallTime * 1000, mono: timestamp });
  });
  const headers = new Map<string, number>();
  overlay.page.on('Network.responseReceived', (p) => {
    const { requestId, timestamp } = p as { requestId: string; timestamp: number };
    const request = sent.get(requestId);
    if (request) headers.set(requestId, request.wall + (timestamp - request.mono) * 1000);
  });
  overlay.page.on('Network.dataReceived', (p) => {
    const { requestId, timestamp } = p as { requestId: string; timestamp: number };
    const request = sent.get(requestId);
    if (request && !firstData.has(requestId))
      firstData.set(requestId, request.wall + (timestamp - request.mono) * 1000);
  });
  return { sent, headers, firstData };
}

/** In the page: the wall time of the frame that first paints answer text after a reset. */
const PAINT_PROBE = `(() => {
  window.__painted = null;
  window.__answerInDom = null;
  window.__chordReceived = null;
  if (!window.__chordProbe) {
    window.__chordProbe = true;
    window.__QUILLORY_BRIDGE__.listen('quillory://global-shortcut', () => {
      window.__chordReceived ??= Date.now();
    });
  }
  const area = document.querySelector('.lo-answer-scroll');
  const answerText = () => [...area.children]
    .filter((el) => !el.matches('.lo-empty, .lo-placeholders, hr'))
    .map((el) => el.textContent).join('').trim();
  const observer = new MutationObserver(() => {
    if (window.__painted !== null || !answerText()) return;
    observer.disconnect();
    window.__answerInDom = Date.now();
    requestAnimationFrame(() => { window.__painted = Date.now(); });
  });
  observer.observe(area, { childList: true, subtree: true, characterData: true });
})()`;

async function main(): Promise<void> {
  const folder = mkdtempSync(join(tmpdir(), 'quillory-journey-bench-'));
  const { pulse } = await startSoundDevices();
  const services = await LocalServices.start('scripted');
  const display = await startDisplay();
  const app = await App.launch(display, {
    env: { PULSE_SERVER: pulse.server },
    executable: process.env.BENCH_EXECUTABLE,
  });
  const keyboard = startKeyboard(display);
  try {
    const mainPage = await app.page('/desktop');
    await mainPage.invoke('create_loopback_source');
    await services.admin('settings', { answerCharsPerSec: 4000 });
    await openWithStoredSession(mainPage, await services.signInSession());
    await startLiveSession(mainPage, app);
    const overlay = await LiveOverlay.attach(app, display);
    const network = trackResponses(overlay);
    await waitFor('both speakers streaming', async () => {
      const { streams } = await services.admin<{
        streams: { tag: string | null; closedAt: string | null }[];
      }>('speech/streams');
      return streams.filter((s) => s.closedAt === null).length === 2;
    });

    const runs: Run[] = [];
    for (let i = 0; i < RUNS; i++) {
      const question = QUESTIONS[i % QUESTIONS.length]!;
      const pcm = speech(folder, question, `q${i}`);
      // Words arrive while the question is spoken, the last as its last speech arrives.
      const msPerWord = Math.floor(speechMs(pcm) / question.split(' ').length);
      await services.admin('speech/script', {
        tag: 'interviewer',
        utterances: [{ text: question, msPerWord }],
      });
      overlay.pressInWindow('ctrl+x');
      await sleep(300);
      await overlay.page.eval(PAINT_PROBE);
      await overlay.page.eval('window.__turnTracer.reset()');
      const requestsBefore = new Set(network.sent.keys());

      let chordAt = 0;
      const spokenEnd = await playLive(pulse, pcm, () => {
        chordAt = Date.now();
        // Without xdotool's default 12 ms between the chord's keys: a person's chord is made
        // when its last key goes down, which is the moment measured from here.
        keyboard.press(CHORDS.answer, { delayMs: 0 });
      });
      const painted = await waitFor(
        'the painted answer',
        () => overlay.page.eval<number | null>('window.__painted'),
        20000,
      );
      await sleep(1500);
      const turns = await overlay.page.eval<Turn[]>('window.__turnTracer.getTurns(20)');
      const events = new Map<string, number>();
      for (const event of turns.flatMap((t) => t.events))
        if (!events.has(event.event)) events.set(event.event, event.ts);

      const fresh = [...network.sent].filter(([id]) => !requestsBefore.has(id));
      // The answer's own request, or else the newest background answer sent before it was asked.
      const requested = events.get('ai-answer-requested') ?? Infinity;
      const used =
        fresh.find(([, r]) => r.path === '/api/ai/answer') ??
        fresh.filter(([, r]) => r.path === '/api/ai/prefetch' && r.wall <= requested).at(-1);
      const source = used ? used[1].path.split('/').at(-1)! : 'none';
      const usedSent = used ? used[1].wall : NaN;
      const usedHeaders = used ? (network.headers.get(used[0]) ?? NaN) : NaN;
      const usedData = used ? (network.firstData.get(used[0]) ?? NaN) : NaN;
      const since = (t: number | undefined) => (t === undefined ? NaN : t - spokenEnd);
      const stages: Record<string, number> = {
        'interviewer speech started (tracer)': since(events.get('interviewer-speech-started')),
        'chord sent (to the running xdotool)': since(chordAt),
        'chord handled by the overlay page': since(
          (await overlay.page.eval<number | null>('window.__chordReceived')) ?? undefined,
        ),
        'answer requested (tracer)': since(events.get('ai-answer-requested')),
        [`${source} request sent`]: since(usedSent),
        [`${source} response headers`]: since(usedHeaders),
        [`${source} first bytes received`]: since(usedData),
        'first token shown (tracer)': since(events.get('ai-answer-first-token')),
        'answer text in the page': since(
          (await overlay.page.eval<number | null>('window.__answerInDom')) ?? undefined,
        ),
        'first answer text painted': since(painted),
        'interviewer final (tracer)': since(events.get('interviewer-final')),
        'answer done (tracer)': since(events.get('ai-answer-done')),
      };
      // Time spent waiting on the answer stand-in, counted only after the speech ended. Where the
      // web engine reports no body bytes, the first token is its headers plus the set delay.
      const firstToken = Number.isFinite(usedData) ? usedData : usedHeaders + FIRST_TOKEN_MS;
      const standIn = Math.max(0, firstToken - Math.max(usedSent, spokenEnd));
      const total = painted - spokenEnd;
      runs.push({ source, stages, total, standIn });
      console.log(
        `run ${i + 1}: ${total} ms (${source}; stand-in ${Math.round(standIn)} ms; own ${Math.round(total - standIn)} ms)`,
      );
      await sleep(1000);
    }

    const totals = runs.map((r) => r.total);
    const own = runs.map((r) => r.total - r.standIn);
    console.log(`\nEnd of spoken question → first answer text painted, ${runs.length} runs`);
    console.log(`  median total           ${median(totals).toFixed(0)} ms   (target ≤ 450)`);
    console.log(`  median own share       ${median(own).toFixed(0)} ms   (target ≤ 30)`);
    console.log(`  median stand-in wait   ${median(runs.map((r) => r.standIn)).toFixed(0)} ms`);
    console.log(
      `  served by              ${[...new Set(runs.map((r) => r.source))].map((s) => `${s} ×${runs.filter((r) => r.source === s).length}`).join(', ')}`,
    );
    console.log('\nStages, ms after the last audio frame was written (median of runs):');
    const names = [...new Set(runs.flatMap((r) => Object.keys(r.stages)))];
    for (const name of names) {
      const values = runs.map((r) => r.stages[name]).filter((v): v is number => Number.isFinite(v));
      if (values.length)
        console.log(
          `  ${name.padEnd(40)} ${median(values).toFixed(0).padStart(6)}  (${values.length} runs)`,
        );
    }
  } finally {
    keyboard.stop();
    await app.stop();
    await display.stop();
    await services.stop();
    await pulse.stop();
    rmSync(folder, { recursive: true, force: true });
  }
}

await main();
