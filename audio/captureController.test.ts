import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Speaker } from '../common/transcript';
import {
  createCaptureController,
  microphoneFailure,
  type CaptureController,
  type CaptureUser,
} from './captureController';
import { createInterviewerSource, type PlatformName } from './interviewerSource';
import { createRateLimitHold } from './reconnect';
import {
  FakeContext,
  FakeMedia,
  FakeScriptNode,
  FakeStream,
  FakeWorkletNode,
} from './testing/fakeAudio';
import { createFakeLog, testTimers } from './testing/fakes';
import { FakeSocket } from './testing/fakeSocket';
import type { SocketLabel } from './transcriptionClient';

interface World {
  controller: CaptureController;
  user: CaptureUser;
  media: FakeMedia;
  log: ReturnType<typeof createFakeLog>;
  status: Record<string, unknown>;
  opened: {
    speaker: SocketLabel;
    keyterms: readonly string[];
    lowLatency?: boolean;
    ws: FakeSocket;
  }[];
  hold: ReturnType<typeof createRateLimitHold>;
  clearedInterims: Speaker[];
}

interface Setup {
  insideShell?: boolean;
  granted?: boolean;
  savedDevice?: string;
  platform?: PlatformName;
  worklet?: boolean;
  refuseSockets?: boolean;
}

let world: World;

function setup(options: Setup = {}): World {
  const media = new FakeMedia();
  const log = createFakeLog();
  const status: Record<string, unknown> = { microphone: 'connected' };
  const opened: World['opened'] = [];
  const clearedInterims: Speaker[] = [];
  const recording = { on: true };
  const hold = createRateLimitHold({ clock: testTimers, storage: null, publish: () => {} });
  const mediaAccess = media as unknown as MediaDevices;
  const controller = createCaptureController({
    media: mediaAccess,
    audio: {
      createContext: ({ sampleRate, latencyHint }) =>
        new FakeContext(sampleRate, latencyHint) as unknown as AudioContext,
      hasWorklet: options.worklet ?? true,
      createWorkletNode: (context) =>
        (context as unknown as FakeContext).createWorklet() as unknown as AudioWorkletNode,
    },
    client: {
      async createLiveTranscribeSocket(speaker, keyterms = [], socketOptions = {}) {
        if (options.refuseSockets) throw new Error('WebSocket open failed');
        const ws = new FakeSocket(`ws://relay/${speaker}`);
        ws.readyState = 1;
        opened.push({ speaker, keyterms, lowLatency: socketOptions.lowLatency, ws });
        return { ws: ws as unknown as WebSocket, transport: 'proxy' };
      },
      requestServiceToken: async () => '',
    },
    hold,
    intake: { handle: () => {}, clearInterim: (speaker) => clearedInterims.push(speaker) },
    store: {
      getState: () => ({
        audio: { isRecording: recording.on },
        connection: { microphone: status.microphone as string },
        config: { resume: '', jobRole: 'SRE', company: 'Initech' },
        setConnectionStatus: (partial) => Object.assign(status, partial),
      }),
    },
    interviewer: createInterviewerSource({
      media: mediaAccess,
      insideShell: () => options.insideShell ?? true,
      interviewerDeviceId: () => options.savedDevice ?? '',
      platform: () => options.platform ?? 'linux',
      makeStream: (tracks) => new FakeStream(tracks as never) as unknown as MediaStream,
      log,
    }),
    keyterms: (config) => ['React', config.company],
    insideShell: () => options.insideShell ?? true,
    hasMicGrant: async () => options.granted ?? true,
    interviewerDeviceId: () => options.savedDevice ?? '',
    platform: () => options.platform ?? 'linux',
    timers: testTimers,
    log,
  });
  const user = controller.register({
    lowLatency: true,
    rawCandidateMic: true,
    exclusiveOwner: true,
  });
  return { controller, user, media, log, status, opened, hold, clearedInterims };
}

const LOOPBACK = { deviceId: 'remap-interviewer-0001', label: 'Monitor of Interviewer (loopback)' };

/** Switches recording on and lets the 450 ms activation and the start sequence run. */
async function goLive(w: World = world) {
  w.user.update(true, true);
  await vi.advanceTimersByTimeAsync(450);
}

beforeEach(() => {
  vi.useFakeTimers();
  FakeContext.all = [];
  FakeSocket.instances = [];
});
afterEach(() => {
  world?.controller.dispose();
  vi.useRealTimers();
});

describe('start', () => {
  it('captures the microphone as user and the loopback as interviewer, each on its own socket', async () => {
    world = setup();
    world.media.devices.push(
      { deviceId: 'mic-1', label: 'Built-in Audio Analog Stereo' },
      LOOPBACK,
    );
    world.user.update(true, true);
    await vi.advanceTimersByTimeAsync(449);
    expect(world.opened).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);

    expect(world.opened.map((o) => [o.speaker, o.keyterms, o.lowLatency])).toEqual([
      ['user', [], true],
      ['interviewer', ['React', 'Initech'], true],
    ]);
    expect(world.controller.liveSpeakers()).toEqual(['user', 'interviewer']);
    expect(world.media.requests[0]).toMatchObject({
      audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
    });
    // The other party's audio as it plays: no microphone processing on it.
    expect(world.media.requests[1]).toEqual({
      audio: {
        deviceId: { exact: LOOPBACK.deviceId },
        echoCancellation: false,
        noiseSuppression: false,
        autoGainControl: false,
      },
    });

    // One context for both speakers; only the interviewer's path is amplified.
    expect(FakeContext.all).toHaveLength(1);
    const [micContext] = FakeContext.all;
    expect(micContext!.sampleRate).toBe(48000);
    // Long output buffers: the context's output is silence, and short ones wake it often.
    expect(micContext!.latencyHint).toBe(0.05);
    expect(micContext!.state).toBe('running');
    const gains = micContext!.nodes.filter((n) => n.kind === 'gain') as unknown as {
      gain: { value: number };
    }[];
    expect(gains.map((g) => g.gain.value)).toEqual([3]);
    expect(micContext!.nodes.filter((n) => n.kind === 'worklet')).toHaveLength(2);
    expect(micContext!.modulesLoaded).toEqual(['/audio/pcm-worklet']);

    // Frames go out only while the socket is open; nothing is queued.
    const worklet = micContext!.node<FakeWorkletNode>('worklet')!;
    expect(worklet.outputs).toEqual([micContext!.destination]);
    const userSocket = world.opened[0]!.ws;
    worklet.port.onmessage!({ data: new ArrayBuffer(1280) });
    userSocket.readyState = 0;
    worklet.port.onmessage!({ data: new ArrayBuffer(1280) });
    expect(userSocket.sent.filter((d) => d instanceof ArrayBuffer)).toHaveLength(1);
  });

  it('falls back to the main-thread converter when the module does not load', async () => {
    world = setup();
    const original = FakeContext.prototype.resume;
    vi.spyOn(FakeContext.prototype, 'resume').mockImplementation(async function (
      this: FakeContext,
    ) {
      this.failModule = true;
      return original.call(this);
    });
    await goLive();
    expect(world.log.warn).toHaveBeenCalledWith(
      '[Deepgram] AudioWorklet load failed, falling back to ScriptProcessor',
      expect.any(Error),
    );
    const script = FakeContext.all[0]!.node<FakeScriptNode>('script')!;
    const silence = script.render(new Float32Array(1024).fill(0.5));
    expect(silence.every((s) => s === 0)).toBe(true);
    const frame = world.opened[0]!.ws.sent.find((d) => d instanceof ArrayBuffer) as ArrayBuffer;
    expect(new Int16Array(frame)).toHaveLength(341);
    expect(new Int16Array(frame)[0]).toBe(16383);
  });

  it('microphone refused: error status with its reason and its fix, nothing captured, no retry', async () => {
    world = setup();
    world.media.devices.push(LOOPBACK);
    world.media.micError = Object.assign(new Error('Permission denied'), {
      name: 'NotAllowedError',
    });
    await goLive();
    expect(world.status).toEqual({
      microphone: 'error',
      microphoneError:
        'Microphone access was refused (NotAllowedError: Permission denied). Allow it in Settings, then pause and resume listening.',
    });
    expect(world.opened).toHaveLength(0);
    expect(world.controller.scheduler.pending).toBe(false);
  });

  it('no microphone: says so, and capture starts once one is connected', async () => {
    world = setup();
    world.media.micError = Object.assign(new Error('Requested device not found'), {
      name: 'NotFoundError',
    });
    await goLive();
    expect(world.status.microphoneError).toBe(
      'No microphone was found (NotFoundError: Requested device not found). Listening starts as soon as one is connected.',
    );
    expect(world.opened).toHaveLength(0);
    world.media.micError = null;
    world.media.changeDevices();
    await vi.advanceTimersByTimeAsync(600 + 280);
    expect(world.opened.map((o) => o.speaker)).toEqual(['user']);
  });

  it.each([
    [
      { name: 'NotReadableError', message: 'Could not start audio source' },
      /^The microphone could not be opened \(NotReadableError: Could not start audio source\); another application/,
    ],
    [
      new Error('Microphone API is unavailable in this runtime.'),
      /^The microphone could not be opened \(Error: Microphone API is unavailable in this runtime\.\)\. Pause and resume/,
    ],
    [{}, /^The microphone could not be opened\. Pause and resume listening to try again\.$/],
  ])('an opening failure %o is told as %s', (error, text) => {
    expect(microphoneFailure(error)).toMatch(text);
  });

  it('inside the shell without a grant: no microphone request at all', async () => {
    world = setup({ granted: false });
    await goLive();
    expect(world.media.requests).toHaveLength(0);
    expect(world.status.microphone).toBe('error');
    expect(world.opened).toHaveLength(0);
    expect(world.controller.scheduler.pending).toBe(false);
  });

  it('with no interviewer source the microphone runs alone, with no retry and a Linux hint', async () => {
    world = setup({ platform: 'linux' });
    await goLive();
    expect(world.controller.liveSpeakers()).toEqual(['user']);
    expect(world.controller.scheduler.pending).toBe(false);
    const lines = world.log.warn.mock.calls.map((c) => String(c[0]));
    const hint = lines.find((l) => l.startsWith('[Deepgram] No system audio device found'));
    expect(hint).toContain('loopback source of your speakers');
    expect(hint).not.toMatch(/Windows/);
  });

  it('no socket for any source schedules one retry', async () => {
    world = setup({ refuseSockets: true });
    world.media.devices.push(LOOPBACK);
    await goLive();
    expect(world.controller.liveSpeakers()).toEqual([]);
    expect(world.log.warn).toHaveBeenCalledWith(
      expect.stringContaining('reason: user-socket-open-failed'),
    );
    // every acquired device is released again
    expect(world.media.streams.every((s) => s.tracks.every((t) => t.readyState === 'ended'))).toBe(
      true,
    );
    expect(FakeContext.all.every((c) => c.state === 'closed')).toBe(true);
  });

  it('a hold left from a rate limit opens nothing until it ends', async () => {
    world = setup();
    world.hold.extend(120_000);
    await goLive();
    expect(world.media.requests).toHaveLength(0);
    expect(world.log.warn).toHaveBeenCalledWith(
      '[Deepgram] Scheduling reconnect in 120s (reason: rate-limited-cooldown, attempt 1)',
    );
    world.hold.clear();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(world.opened.map((o) => o.speaker)).toEqual(['user']);
  });
});

describe('interviewer device', () => {
  it.each([
    ['MacBook Pro Microphone', null],
    ['Loopback Audio', 'saved'],
    ['CABLE Output (VB-Audio Virtual Cable)', 'saved'],
  ])('saved device %j', async (label, used) => {
    world = setup({ savedDevice: 'saved' });
    world.media.devices.push({ deviceId: 'saved', label }, LOOPBACK);
    await goLive();
    const interviewer = world.media.requests.find(
      (r) => (r.audio as { deviceId?: unknown }).deviceId,
    );
    expect(
      interviewer ? (interviewer.audio as { deviceId: { exact: string } }).deviceId.exact : null,
    ).toBe(used);
  });

  it('never auto-detects the default or communications device, whatever its label', async () => {
    world = setup();
    world.media.devices = [
      { deviceId: 'default', label: 'Monitor of Built-in Audio' },
      { deviceId: 'communications', label: 'Loopback' },
    ];
    await goLive();
    expect(world.controller.liveSpeakers()).toEqual(['user']);
  });

  it('a missing saved device falls back to auto-detection', async () => {
    world = setup({ savedDevice: 'gone' });
    world.media.devices.push(LOOPBACK);
    await goLive();
    expect(world.log.warn).toHaveBeenCalledWith(
      '[Deepgram] Saved interviewer device not found, trying auto-detect…',
    );
    expect(world.controller.liveSpeakers()).toEqual(['user', 'interviewer']);
  });
});

describe('stop and restart', () => {
  it('a stop while the start waits for the microphone releases it and builds nothing', async () => {
    world = setup();
    world.media.holdMic = true;
    await goLive();
    world.user.update(true, false);
    world.media.releaseMic();
    await vi.advanceTimersByTimeAsync(1000);
    expect(world.opened).toHaveLength(0);
    expect(world.media.streams[0]!.tracks[0]!.readyState).toBe('ended');
    expect(world.controller.liveSpeakers()).toEqual([]);
  });

  it('a socket closing by itself releases its pipeline at once and restarts both after the back-off', async () => {
    world = setup();
    world.media.devices.push(LOOPBACK);
    await goLive();
    expect(world.status.reconnectAt).toBeUndefined();
    const [shared] = FakeContext.all;
    world.opened[1]!.ws.peerClose(1001);
    expect(world.controller.liveSpeakers()).toEqual(['user']);
    // the overlay can tell that capture waits, and until when
    expect(world.status.reconnectAt).toBe(Date.now() + 800);
    expect(world.media.streams[1]!.tracks[0]!.readyState).toBe('ended');
    // The microphone still uses the shared context.
    expect(shared!.state).toBe('running');

    await vi.advanceTimersByTimeAsync(800 + 240);
    expect(shared!.state).toBe('closed');
    expect(FakeContext.all).toHaveLength(2);
    expect(FakeContext.all[1]!.state).toBe('running');
    expect(world.clearedInterims).toEqual(['user', 'interviewer']);
    expect(world.opened.map((o) => o.speaker)).toEqual([
      'user',
      'interviewer',
      'user',
      'interviewer',
    ]);
    expect(world.controller.liveSpeakers()).toEqual(['user', 'interviewer']);
    expect(world.status.reconnectAt).toBeUndefined();
  });

  it('recording off stops at once; the sockets closed by the stop schedule nothing', async () => {
    world = setup();
    await goLive();
    world.user.update(true, false);
    expect(world.opened[0]!.ws.readyState).toBe(3);
    expect(world.controller.scheduler.pending).toBe(false);
    expect(world.controller.liveSpeakers()).toEqual([]);
  });

  it('an unplugged microphone schedules one remount', async () => {
    world = setup();
    await goLive();
    world.media.streams[0]!.tracks[0]!.unplug();
    expect(world.log.warn).toHaveBeenCalledWith('[Deepgram] mic track ended — scheduling remount');
    expect(world.controller.scheduler.pending).toBe(true);
  });

  it('two device changes 300 ms apart remount once, 600 ms after the second', async () => {
    world = setup();
    await goLive();
    const remounts = () =>
      world.log.info.mock.calls.filter(
        (c) => c[0] === '[Deepgram] remounting capture after devicechange',
      );
    world.media.changeDevices();
    await vi.advanceTimersByTimeAsync(300);
    world.media.changeDevices();
    await vi.advanceTimersByTimeAsync(599);
    expect(remounts()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(remounts()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(280);
    expect(world.opened.map((o) => o.speaker)).toEqual(['user', 'user']);
    expect(remounts()).toHaveLength(1);
  });
});

describe('ownership', () => {
  it('a non-exclusive user does not take a held slot; only the owner stops capture', async () => {
    world = setup();
    await goLive();
    const second = world.controller.register({});
    second.update(true, true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(world.opened).toHaveLength(1);
    second.dispose();
    expect(world.controller.liveSpeakers()).toEqual(['user']);
    world.user.dispose();
    expect(world.controller.liveSpeakers()).toEqual([]);

    const third = world.controller.register({});
    third.update(true, true); // the slot is empty now
    await vi.advanceTimersByTimeAsync(450);
    expect(world.opened).toHaveLength(2);
  });
});
