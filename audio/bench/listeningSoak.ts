/**
 * Listening soak: prints figures, asserts nothing.
 *
 *   npx tsx --expose-gc audio/bench/listeningSoak.ts [hours]
 *
 * Two hours (simulated clock) of live capture of both speakers through the real capture
 * controller, capture sockets, transcription client, reconnect scheduler, rate-limit hold,
 * recognition intake and interview store. Audio platform and relay are simulated: each capture
 * converter sends a 40 ms frame every 40 ms; the relay answers "Connected", drops every socket
 * every five minutes, and refuses connections as rate-limited once, for a while, at one hour.
 * Every 15 s one speaker says a line; the relay sends its final when that speaker's socket is open
 * and audio is arriving on it (otherwise the line falls into a dropped window).
 *
 * Prints: lines said, finals sent, finals in the transcript (a final lost outside the dropped
 * windows shows as a difference), how long each drop and the rate-limit episode kept a speaker
 * deaf, open sockets just before each drop, and the heap over the session.
 */
import { seededRandom } from '../../answers/fixtures/liveSessionHarness';
import { liveRuntime, resetLiveRuntime, setLiveRuntime } from '../../common/liveRuntime';
import { createSafeStorage } from '../../common/persistedStorage';
import { createCaptureController } from '../captureController';
import { createInterviewerSource } from '../interviewerSource';
import { createInterviewStore } from '../interviewStore';
import { createRecognitionIntake } from '../recognitionIntake';
import { createRateLimitHold } from '../reconnect';
import { FakeContext, FakeMedia, FakeStream, type FakeWorkletNode } from '../testing/fakeAudio';
import { FakeSocket } from '../testing/fakeSocket';
import { createTranscriptionClient } from '../transcriptionClient';
import { createTurnTracer } from '../../common/turnTracer';
import type { Speaker } from '../../common/transcript';

const hours = Number(process.argv[2] ?? '2');
const SESSION_MS = hours * 3600_000;
const T0 = 1_750_000_000_000;
const FRAME_MS = 40;
const DROP_EVERY_MS = 5 * 60_000;
const LINE_EVERY_MS = 15_000;
const RATE_LIMIT_AT_MS = 60 * 60_000 + 30_000;
const RATE_LIMIT_FOR_MS = 20_000;
const HEAP_EVERY_MS = 10 * 60_000;

const gc = (globalThis as { gc?: () => void }).gc;
const heapMiB = () => {
  gc?.();
  gc?.();
  return process.memoryUsage().heapUsed / 1024 / 1024;
};
const flush = () => new Promise<void>((resolve) => setImmediate(resolve));

/**
 * Simulated time whose timers run one at a time, each followed by the promise jobs it started,
 * as a page's event loop would run them.
 */
class StepClock {
  private timers: { id: number; due: number; callback: () => void }[] = [];
  private nextId = 1;
  private time = T0;
  now = () => this.time;
  setTimeout = (callback: () => void, ms: number): unknown => {
    const timer = { id: this.nextId++, due: this.time + Math.max(0, ms), callback };
    let at = this.timers.length;
    while (at > 0 && this.timers[at - 1]!.due > timer.due) at -= 1;
    this.timers.splice(at, 0, timer);
    return timer.id;
  };
  clearTimeout = (handle: unknown): void => {
    const at = this.timers.findIndex((timer) => timer.id === handle);
    if (at >= 0) this.timers.splice(at, 1);
  };
  async advanceTo(t: number): Promise<void> {
    while (this.timers.length > 0 && this.timers[0]!.due <= t) {
      const timer = this.timers.shift()!;
      this.time = timer.due;
      timer.callback();
      await flush();
    }
    this.time = t;
  }
}

const clock = new StepClock();
setLiveRuntime({
  now: clock.now,
  monotonicNow: () => clock.now() - T0,
  random: seededRandom(7),
  setTimeout: clock.setTimeout,
  clearTimeout: clock.clearTimeout,
});
const elapsed = () => clock.now() - T0;

// ---------------------------------------------------------------------------------------------
// The relay

let rateLimitedUntil = 0;
const frame = new ArrayBuffer(1280);
let socketsOpened = 0;

/** A relay socket: counts the audio it gets instead of keeping it. */
class RelaySocket extends FakeSocket {
  readonly speaker: Speaker;
  ready = false;
  lastAudioAt = 0;
  frames = 0;
  constructor(url: string, protocols?: string | string[]) {
    super(url, protocols);
    socketsOpened += 1;
    this.speaker = new URL(url).searchParams.get('speaker') as Speaker;
    clock.setTimeout(() => this.answer(), 30);
  }
  private answer(): void {
    if (this.readyState !== 0) return;
    this.accept();
    const limited = clock.now() < rateLimitedUntil;
    // What the relay says comes in its own task after the open, as on a real socket.
    clock.setTimeout(() => {
      if (this.readyState !== 1) return;
      if (limited) {
        this.message({ type: 'Error', message: 'rate_limited' });
        this.peerClose(1013, 'rate-limited');
        return;
      }
      this.ready = true;
      this.message({ type: 'Connected' });
    }, 5);
  }
  override send(data: unknown): void {
    if (this.readyState !== 1) throw new Error('send while not open');
    if (typeof data !== 'string') {
      this.frames += 1;
      this.lastAudioAt = clock.now();
    }
  }
}

const live = () =>
  (FakeSocket.instances as RelaySocket[]).filter((s) => s.readyState === 1 && s.ready);
const hearing = (speaker: Speaker) =>
  live().find((s) => s.speaker === speaker && clock.now() - s.lastAudioAt <= 2 * FRAME_MS);

// ---------------------------------------------------------------------------------------------
// The application's side

const store = createInterviewStore({
  storage: createSafeStorage(() => undefined),
  runtime: liveRuntime,
});
store.getState().setRecording(true);
const intake = createRecognitionIntake(store, createTurnTracer());
const media = new FakeMedia();
media.devices.push({ deviceId: 'remap-0001', label: 'Monitor of Interviewer (loopback)' });
let contexts: FakeContext[] = [];
let warnings = 0;
const log = {
  info() {},
  log() {},
  error() {},
  warn: (...args: unknown[]) => {
    warnings += 1;
    if (process.env.SOAK_DEBUG) console.error(elapsed(), ...args);
  },
};
const mediaAccess = media as unknown as MediaDevices;
const timers = liveRuntime;

const controller = createCaptureController({
  media: mediaAccess,
  audio: {
    createContext: ({ sampleRate }) => {
      const context = new FakeContext(sampleRate);
      contexts.push(context);
      return context as unknown as AudioContext;
    },
    hasWorklet: true,
    createWorkletNode: (context) =>
      (context as unknown as FakeContext).createWorklet() as unknown as AudioWorkletNode,
  },
  client: createTranscriptionClient({
    WebSocket: RelaySocket as unknown as typeof WebSocket,
    fetch: () => Promise.reject(new Error('no direct path in this run')),
    getApiUrl: (path) => `http://127.0.0.1:47800${path}`,
    getAccessToken: async () => 'access-token',
    pageHref: () => 'quillory-app://localhost/desktop',
    speechHost: '127.0.0.1:47802',
    speechModel: '',
    timers,
  }),
  hold: createRateLimitHold({ clock, storage: null, publish: () => {} }),
  intake,
  store,
  interviewer: createInterviewerSource({
    media: mediaAccess,
    insideShell: () => true,
    interviewerDeviceId: () => '',
    platform: () => 'linux',
    makeStream: (tracks) => new FakeStream(tracks as never) as unknown as MediaStream,
    log,
  }),
  keyterms: () => [],
  insideShell: () => true,
  hasMicGrant: async () => true,
  interviewerDeviceId: () => '',
  platform: () => 'linux',
  timers,
  log,
});

/** Every running converter sends one frame. */
function captureTick(): void {
  contexts = contexts.filter((context) => context.state !== 'closed');
  FakeContext.all = contexts;
  for (const context of contexts) {
    for (const node of context.nodes) {
      const port = (node as FakeWorkletNode).port;
      if (node.kind === 'worklet' && node.outputs.length > 0) port.onmessage?.({ data: frame });
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The run

const said: string[] = [];
const sent = new Set<string>();
const deafMs: Record<'drop' | 'rateLimit', number[]> = { drop: [], rateLimit: [] };
const socketsBeforeDrop: number[] = [];
const heap: { atMin: number; mib: number; transcriptKiB: number }[] = [];
let deafSince: number | null = null;
let deafCause: 'drop' | 'rateLimit' = 'drop';
let nextLine = LINE_EVERY_MS / 2;
let nextDrop = DROP_EVERY_MS;
let nextHeap = 0;
let line = 0;
let mostOpen = 0;

const started = performance.now();
controller
  .register({ lowLatency: true, rawCandidateMic: true, exclusiveOwner: true })
  .update(true, true);

for (let t = 0; t <= SESSION_MS; t += FRAME_MS) {
  await clock.advanceTo(T0 + t);
  captureTick();
  await flush();

  mostOpen = Math.max(
    mostOpen,
    (FakeSocket.instances as RelaySocket[]).filter((s) => s.readyState <= 1).length,
  );
  const bothHearing = hearing('user') && hearing('interviewer');
  if (!bothHearing && deafSince === null && t > 5_000) deafSince = t;
  if (bothHearing && deafSince !== null) {
    deafMs[deafCause].push(t - deafSince);
    deafSince = null;
    deafCause = 'drop';
  }

  if (t >= nextDrop) {
    nextDrop += DROP_EVERY_MS;
    socketsBeforeDrop.push(live().length);
    if (t >= RATE_LIMIT_AT_MS - DROP_EVERY_MS / 2 && t < RATE_LIMIT_AT_MS + DROP_EVERY_MS / 2) {
      rateLimitedUntil = clock.now() + RATE_LIMIT_FOR_MS;
      deafCause = 'rateLimit';
    }
    for (const socket of live()) socket.peerClose(1006);
  }

  if (t >= nextLine) {
    nextLine += LINE_EVERY_MS;
    line += 1;
    const speaker: Speaker = line % 2 ? 'interviewer' : 'user';
    const text = `${speaker} line ${line} about the ${['cache', 'queue', 'ledger'][line % 3]}`;
    said.push(text);
    const socket = hearing(speaker);
    if (socket) {
      socket.message({ type: 'SpeechStarted', channel: [0, 1], timestamp: 0 });
      socket.message(results(text.split(' ').slice(0, 3).join(' '), false));
      const finalSocket = socket;
      clock.setTimeout(() => {
        if (finalSocket.readyState !== 1) return;
        finalSocket.message(results(text, true));
        sent.add(text);
        clock.setTimeout(() => {
          if (finalSocket.readyState === 1) finalSocket.message({ type: 'UtteranceEnd' });
        }, 1000);
      }, 400);
    }
  }

  if (t >= nextHeap) {
    nextHeap += HEAP_EVERY_MS;
    FakeSocket.instances = FakeSocket.instances.filter((s) => s.readyState !== 3);
    const transcriptKiB = JSON.stringify(store.getState().session.transcript).length / 1024;
    heap.push({ atMin: Math.round(t / 60_000), mib: heapMiB(), transcriptKiB });
  }
}
const wallSeconds = (performance.now() - started) / 1000;

function results(transcript: string, isFinal: boolean) {
  return {
    type: 'Results',
    is_final: isFinal,
    speech_final: isFinal,
    channel: { alternatives: [{ transcript, confidence: 0.95 }] },
  };
}

// ---------------------------------------------------------------------------------------------
// Figures

const inTranscript = new Set(store.getState().session.transcript.map((entry) => entry.text));
const lost = [...sent].filter((text) => !inTranscript.has(text));
const stat = (xs: number[]) =>
  xs.length
    ? `min ${Math.min(...xs)} ms, median ${[...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]} ms, max ${Math.max(...xs)} ms (${xs.length})`
    : 'none';
const round = (x: number) => Math.round(x * 10) / 10;

console.log(`listening soak: ${hours} h simulated in ${wallSeconds.toFixed(1)} s`);
console.log(
  `lines said ${said.length}; finals sent ${sent.size}; in dropped windows ${said.length - sent.size}`,
);
console.log(
  `finals in the transcript ${sent.size - lost.length}; lost outside dropped windows ${lost.length}`,
);
console.log(`deaf after a relay drop or a session rotation: ${stat(deafMs.drop)}`);
console.log(`deaf through the rate-limit episode: ${stat(deafMs.rateLimit)}`);
console.log(
  `open sockets before each drop: ${[...new Set(socketsBeforeDrop)].join(', ')} (${socketsBeforeDrop.length} drops)`,
);
console.log(
  `sockets opened ${socketsOpened}; most open or opening at once ${mostOpen}; warnings logged ${warnings}`,
);
console.log(
  `heap (MiB, after gc${gc ? '' : ' — run with --expose-gc'}) and the transcript's own size (KiB):`,
);
console.log(
  `  ${heap.map((h) => `${h.atMin} min ${round(h.mib)} / ${round(h.transcriptKiB)}`).join(', ')}`,
);
resetLiveRuntime();
process.exit(0);
