// Listening benchmark: the CPU the application uses while it listens to both speakers against the
// same application idle, with the live overlay open throughout. The phases alternate in one run,
// and speech plays to both virtual devices throughout, so they differ only in what the page does:
//   idle        capture held back the way a rate limit does (the hold in session storage);
//   listening   capture, conversion to 16 kHz frames and sending on two sockets, the recognizer
//               answering no words (the cost the target is about), in the first half minute;
//   parked      the same capture later on, as it runs for the rest of an interview: the engine
//               parks an audio context's output stream after 30 s of silence (the converters
//               output none) and drives the graph from a timer instead;
//   interactive the same with the audio context's default short output buffers, for comparison;
//   transcript  listening while the recognizer returns words, so the overlay shows interim and
//               final lines and detects questions.
// Besides the totals it prints the threads that cost most, and the frames per second each speaker's
// stream reached the speech service with (a cheaper capture that drops audio would show there).
// Run: npx tsx tests/bench/listening.bench.ts   (needs a built tree; ~5 minutes;
// BENCH_EXECUTABLE=<another build's executable> measures that build instead)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { App, waitFor } from '../e2e/harness/app';
import { startDisplay } from '../e2e/harness/display';
import {
  INTERVIEWER,
  ListeningOverlay,
  MIC_FEED,
  startSoundDevices,
} from '../e2e/harness/listening';
import { speechFile } from '../e2e/harness/pulse';
import { LocalServices } from '../e2e/harness/services';
import { byRole, corePercent, loadAverage } from './processCpu';

/** What the speech service reports of a stream, as far as this benchmark reads it. */
interface StreamStats {
  id: string;
  tag: string | null;
  frames: number;
  closedAt: string | null;
}

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 3);
const WINDOW_MS = Number(process.env.BENCH_WINDOW_MS ?? 15000);
const HOLD_KEY = 'quillory.dg.rateLimitUntil';
const SPOKEN = [
  'so tell me about a project where you had to change the design late',
  'how would you find out why the service got slower after the release',
];
/** Makes the page's audio contexts use the engine's default output buffers. */
const INTERACTIVE_CONTEXTS = `(() => {
  const Native = window.AudioContext;
  window.AudioContext = class extends Native {
    constructor(options = {}) {
      super({ ...options, latencyHint: 'interactive' });
    }
  };
})();`;

/** The audio service, the renderer's capture, rendering and output threads, the socket path. */
const AUDIO_AND_SOCKET_THREADS =
  /^audio\.mojom\.AudioService\/|\/(AudioInputDevic|AudioOutputDevi|Realtime AudioW|NetworkService|Chrome_IOThread|Chrome_ChildIOT)/;

type Phase = 'idle' | 'listening' | 'parked' | 'interactive' | 'transcript';
/** In this order: `parked` goes on with the capture `listening` started. */
const PHASES: Phase[] = ['idle', 'listening', 'parked', 'interactive', 'transcript'];

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

const folder = mkdtempSync(join(tmpdir(), 'quillory-bench-listening-'));
/** What was started, stopped in reverse order whatever step fails. */
const running: { stop(): Promise<void> }[] = [];
let playing = true;
try {
  const { pulse } = await startSoundDevices();
  running.push(pulse);
  const services = await LocalServices.start('scripted');
  running.push(services);
  const display = await startDisplay();
  running.push(display);
  const app = await App.launch(display, {
    env: { PULSE_SERVER: pulse.server },
    executable: process.env.BENCH_EXECUTABLE,
  });
  running.push(app);
  const main = await app.page('/desktop');
  await main.invoke('create_loopback_source');
  const session = await services.signInSession();
  const overlay = await ListeningOverlay.open(app, main, display, session);
  await overlay.signIn(session.access_token);

  const talk = speechFile(
    folder,
    'talk',
    'so the service reads the queue, writes the ledger, and answers within a few milliseconds',
    'espeak',
  );
  const loop = async (sink: string) => {
    while (playing) await pulse.play(sink, talk);
  };
  void loop(INTERVIEWER);
  void loop(MIC_FEED);

  /** Whether the application plays an output stream on the sound server (corked ones aside). */
  const outputPlaying = () =>
    pulse.streams('sink-inputs', 'quillory').some((block) => block.includes('Corked: no'));

  let injected: string | null = null;
  /**
   * Reloads the overlay into a phase; listening phases wait until both speakers stream, and the
   * parked phase, without a reload, until the engine has parked the output stream.
   */
  const enter = async (phase: Phase) => {
    if (phase === 'parked') {
      await waitFor('the output stream parked', () => !outputPlaying(), 60000, 500);
      await sleep(3000);
      return;
    }
    if (injected) {
      await overlay.page.send('Page.removeScriptToEvaluateOnNewDocument', { identifier: injected });
      injected = null;
    }
    if (phase === 'interactive') {
      const added = (await overlay.page.send('Page.addScriptToEvaluateOnNewDocument', {
        source: INTERACTIVE_CONTEXTS,
      })) as { identifier: string };
      injected = added.identifier;
    }
    await services.admin('speech/script', {
      utterances: phase === 'transcript' ? SPOKEN : [''],
      loop: true,
    });
    await overlay.page.eval(
      phase === 'idle'
        ? `sessionStorage.setItem(${JSON.stringify(HOLD_KEY)}, String(Date.now() + 290000))`
        : `sessionStorage.removeItem(${JSON.stringify(HOLD_KEY)})`,
    );
    await overlay.reload();
    if (phase !== 'idle') {
      await waitFor(
        'both speakers streaming',
        async () => (await services.admin<{ speechStreams: number }>('state')).speechStreams === 2,
        30000,
        200,
      );
    }
    await sleep(3000); // the page settles after its reload
  };
  const openStreams = async () =>
    (await services.admin<{ streams: StreamStats[] }>('speech/streams')).streams.filter(
      (s) => s.closedAt === null,
    );

  const totals = new Map<Phase, number[]>(PHASES.map((p) => [p, []]));
  const threads = new Map<Phase, Map<string, number>[]>(PHASES.map((p) => [p, []]));
  const shown = (m: Map<string, number>) =>
    [...m].map(([name, percent]) => `${name} ${percent.toFixed(1)}`).join(', ');
  for (let round = 0; round < ROUNDS; round++) {
    const line: string[] = [];
    for (const phase of PHASES) {
      await enter(phase);
      const before = await openStreams();
      const used = await corePercent(app.process.pid!, WINDOW_MS);
      const after = await openStreams();
      totals.get(phase)!.push(used.total);
      threads.get(phase)!.push(used.byThread);
      const rates = after.map((s) => {
        const start = before.find((b) => b.id === s.id)?.frames ?? 0;
        return `${s.tag} ${((s.frames - start) / (WINDOW_MS / 1000)).toFixed(1)}`;
      });
      line.push(`${phase} ${used.total.toFixed(2)} %`);
      console.log(
        `  ${phase} by process: ${shown(byRole(used.byThread))}` +
          (rates.length ? `; frames/s ${rates.join(', ')}` : ''),
      );
    }
    console.log(`round ${round + 1} (load ${loadAverage()}): ${line.join(', ')} of one core`);
  }

  const idle = totals.get('idle')!;
  const cost = (phase: Phase) => median(totals.get(phase)!.map((t, i) => t - idle[i]!));
  const mean = (runs: Map<string, number>[]) => {
    const m = new Map<string, number>();
    for (const run of runs) for (const [k, v] of run) m.set(k, (m.get(k) ?? 0) + v / runs.length);
    return m;
  };
  /**
   * The threads whose share grew most from idle to `phase`, averaged over the rounds, and the
   * growth of the threads that carry audio and socket traffic alone: the held idle phase repaints
   * its countdown, so the display threads can cost less while listening than in idle.
   */
  const grown = (phase: Phase) => {
    const base = mean(threads.get('idle')!);
    const growth = [...mean(threads.get(phase)!)].map(
      ([k, v]) => [k, v - (base.get(k) ?? 0)] as const,
    );
    const audio = growth.filter(([k]) => AUDIO_AND_SOCKET_THREADS.test(k));
    const top = [...growth]
      .sort((a, b) => b[1] - a[1])
      .slice(0, 8)
      .map(([k, v]) => `${k} ${v >= 0 ? '+' : ''}${v.toFixed(1)}`)
      .join(', ');
    return `audio and socket threads +${audio.reduce((a, [, v]) => a + v, 0).toFixed(1)} %; most grown: ${top}`;
  };
  console.log(`load average ${loadAverage()}; ${ROUNDS} rounds of ${WINDOW_MS / 1000} s per phase`);
  console.log(`median idle ${median(idle).toFixed(2)} % of one core`);
  console.log(
    `listening costs ${cost('listening').toFixed(2)} % of one core ` +
      "(median of the rounds' differences from idle; target ≤ 3 %)",
  );
  console.log(`  threads: ${grown('listening')}`);
  console.log(`  later on, the output stream parked: ${cost('parked').toFixed(2)} %`);
  console.log(`  threads: ${grown('parked')}`);
  console.log(`with the default interactive buffers: ${cost('interactive').toFixed(2)} %`);
  console.log(`  threads: ${grown('interactive')}`);
  console.log(`listening with the transcript shown: ${cost('transcript').toFixed(2)} %`);
  console.log(`  threads: ${grown('transcript')}`);
} finally {
  playing = false;
  for (const part of running.reverse()) await part.stop();
  rmSync(folder, { recursive: true, force: true });
}
