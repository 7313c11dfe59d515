/**
 * The capture controller of one window: the microphone as "user" and the other party's audio as
 * "interviewer", each converted to 16 kHz PCM and streamed on its own transcription socket.
 * Only the owner of the window's capture starts it; a stop overtakes any start that is still
 * waiting (capture generations), and every failure ends in one scheduled restart of both.
 */
import { liveFlow } from '../common/liveFlow';
import type { TimerHandle } from '../common/liveRuntime';
import type { Speaker } from '../common/transcript';
import { createCaptureSockets, type CaptureSocket } from './captureSocket';
import { loopbackHint, type InterviewerSource, type PlatformName } from './interviewerSource';
import type { SessionKeytermConfig } from './keyterms';
import { downsampleTo16k } from './pcm';
import type { RecognitionIntake } from './recognitionIntake';
import {
  createReconnectScheduler,
  type LogSink,
  type RateLimitHold,
  type ReconnectScheduler,
  type Timers,
} from './reconnect';
import type { TranscriptionClient } from './transcriptionClient';

export const CAPTURE_START_DELAY_MS = 450;
export const STOPPING_WINDOW_MS = 200;
export const STOPPING_WAIT_MS = 240;
export const DEVICE_CHANGE_SETTLE_MS = 600;
export const DEVICE_REMOUNT_DELAY_MS = 280;
export const CAPTURE_SAMPLE_RATE = 48000;
/**
 * Output buffering the shared context asks for, in seconds. Its output is silence, so nothing is
 * heard late; with the default interactive buffers (512 frames) the audio threads wake about 94
 * times a second, with these (2560 frames) about 19, which roughly halves what capture costs.
 * Not longer: the engine buffers each captured stream for ten of its 10 ms chunks only, and
 * pulling more than that at once would drop audio.
 */
export const CAPTURE_LATENCY_HINT_S = 0.05;
/** About +9.5 dB: system audio arrives quieter than a microphone; the converter clamps. */
export const INTERVIEWER_GAIN = 3;
export const SCRIPT_PROCESSOR_FRAMES = 1024;
export const WORKLET_URL = '/audio/pcm-worklet';
export const WORKLET_NAME = 'pcm-worklet';

export interface CaptureOptions {
  lowLatency?: boolean;
  /** Microphone without echo cancellation, noise suppression and gain control. */
  rawCandidateMic?: boolean;
  /** Take capture over even when another user in this window holds it. */
  exclusiveOwner?: boolean;
}

/** The microphone's state as the overlay shows it; `microphoneError` says why it failed. */
export interface CaptureConnectionStatus {
  microphone?: 'connected' | 'disconnected' | 'error';
  microphoneError?: string;
  reconnectAt?: number;
}

export interface CaptureStore {
  getState(): {
    audio: { isRecording: boolean };
    connection: { microphone: string };
    config: SessionKeytermConfig;
    setConnectionStatus(partial: CaptureConnectionStatus): void;
  };
}

export interface AudioPlatform {
  createContext(options: { sampleRate: number; latencyHint: number }): AudioContext;
  /** The platform offers audio-thread processors at all. */
  hasWorklet: boolean;
  createWorkletNode(context: AudioContext, name: string): AudioWorkletNode;
}

export type MediaAccess = Pick<
  MediaDevices,
  'getUserMedia' | 'enumerateDevices' | 'addEventListener' | 'removeEventListener'
>;

export interface CaptureControllerDeps {
  media: MediaAccess | null;
  audio: AudioPlatform;
  client: TranscriptionClient;
  hold: RateLimitHold;
  intake: Pick<RecognitionIntake, 'handle' | 'clearInterim'>;
  store: CaptureStore;
  interviewer: InterviewerSource;
  keyterms(config: SessionKeytermConfig): string[];
  insideShell(): boolean;
  hasMicGrant(): Promise<boolean>;
  interviewerDeviceId(): string;
  platform(): PlatformName;
  timers: Timers;
  log: LogSink;
}

interface Pipeline {
  speaker: Speaker;
  socket: CaptureSocket;
  stream: MediaStream;
  /** The shared audio context; the pipeline holds one of its references. */
  context: AudioContext;
  nodes: AudioNode[];
  processor: AudioWorkletNode | ScriptProcessorNode;
}

export interface CaptureUser {
  /** Tells the controller whether this user is enabled and whether recording is on. */
  update(enabled: boolean, recording: boolean): void;
  dispose(): void;
}

const WS_CONNECTING = 0;
const WS_OPEN = 1;

function stopTracks(stream: MediaStream | null | undefined): void {
  for (const track of stream?.getTracks() ?? []) track.stop();
}

function closeContext(context: AudioContext): void {
  context.close().catch(() => {
    // Already closed.
  });
}

/**
 * Both speakers share one audio context: each context keeps an output stream to the sound
 * server running, which costs as much as the capture itself. It is closed with its last user.
 */
function createSharedContext(create: () => AudioContext) {
  let context: AudioContext | null = null;
  let users = 0;
  return {
    acquire(): AudioContext {
      if (!context || context.state === 'closed') {
        context = create();
        users = 0;
      }
      users += 1;
      return context;
    },
    release(released: AudioContext): void {
      if (released !== context) {
        closeContext(released);
        return;
      }
      users -= 1;
      if (users > 0) return;
      context = null;
      closeContext(released);
    },
  };
}

/**
 * Why the microphone could not be opened, in words that say what fixes it, with the engine's own
 * reason in brackets. A microphone connected later starts capture by itself (a device change
 * restarts it); anything else is tried again on pause and resume.
 */
export function microphoneFailure(error: unknown): string {
  const { name, message } = (error ?? {}) as { name?: unknown; message?: unknown };
  const text = [name, message].filter((part) => typeof part === 'string' && part).join(': ');
  const reason = text ? ` (${text})` : '';
  switch (name) {
    case 'NotAllowedError':
    case 'SecurityError':
      return `Microphone access was refused${reason}. Allow it in Settings, then pause and resume listening.`;
    case 'NotFoundError':
    case 'OverconstrainedError':
      return `No microphone was found${reason}. Listening starts as soon as one is connected.`;
    case 'NotReadableError':
    case 'AbortError':
      return `The microphone could not be opened${reason}; another application may be using it. Pause and resume listening to try again.`;
    default:
      return `The microphone could not be opened${reason}. Pause and resume listening to try again.`;
  }
}

export function createCaptureController(deps: CaptureControllerDeps) {
  const { timers, log, store, audio, hold } = deps;

  interface User extends CaptureUser {
    options: CaptureOptions;
    enabled: boolean;
    recording: boolean;
  }
  let owner: User | null = null;
  let ownerOptions: CaptureOptions = {};
  const slots: Partial<Record<Speaker, Pipeline>> = {};
  let startToken: object | null = null;
  let stopping = false;
  let stoppingTimer: TimerHandle | null = null;
  let generation = 0;
  let workletSupport: boolean | null = null;
  const workletLoaded = new WeakSet<AudioContext>();
  const contexts = createSharedContext(() =>
    audio.createContext({ sampleRate: CAPTURE_SAMPLE_RATE, latencyHint: CAPTURE_LATENCY_HINT_S }),
  );
  let activationTimer: TimerHandle | null = null;
  let deviceTimer: TimerHandle | null = null;

  const recordingOn = () => owner !== null && owner.enabled && store.getState().audio.isRecording;

  const scheduler: ReconnectScheduler = createReconnectScheduler({
    timers,
    hold,
    log,
    isStopping: () => stopping,
    shouldRestart: recordingOn,
    restart: () => {
      stopCapture();
      void startCapture();
    },
    onReconnecting: (dueAt) =>
      store.getState().setConnectionStatus({ reconnectAt: dueAt ?? undefined }),
  });

  const sockets = createCaptureSockets({
    client: deps.client,
    scheduler,
    hold,
    intake: deps.intake,
    timers,
    log,
    isStopping: () => stopping,
    isRecording: recordingOn,
  });

  const sleep = (ms: number) => new Promise<void>((resolve) => timers.setTimeout(resolve, ms));

  function release(pipeline: Pipeline): void {
    pipeline.socket.stopTimers();
    if ('port' in pipeline.processor) pipeline.processor.port.onmessage = null;
    else pipeline.processor.onaudioprocess = null;
    for (const node of [pipeline.processor, ...pipeline.nodes]) node.disconnect();
    stopTracks(pipeline.stream);
    const { ws } = pipeline.socket;
    if (ws.readyState === WS_CONNECTING || ws.readyState === WS_OPEN) ws.close();
    contexts.release(pipeline.context);
  }

  /** A socket closed by itself: its slot is emptied before any reconnect starts. */
  function onSocketClosed(socket: CaptureSocket): void {
    const pipeline = slots[socket.speaker];
    if (pipeline?.socket !== socket) return;
    delete slots[socket.speaker];
    release(pipeline);
  }

  async function loadWorklet(context: AudioContext): Promise<boolean> {
    if (workletLoaded.has(context)) return true;
    try {
      await context.audioWorklet.addModule(WORKLET_URL);
      workletLoaded.add(context);
      return true;
    } catch (error) {
      log.warn('[Deepgram] AudioWorklet load failed, falling back to ScriptProcessor', error);
      return false;
    }
  }

  async function createConverter(
    context: AudioContext,
    send: (frame: ArrayBuffer) => void,
  ): Promise<AudioWorkletNode | ScriptProcessorNode> {
    workletSupport ??= audio.hasWorklet && typeof context.audioWorklet?.addModule === 'function';
    if (workletSupport && (await loadWorklet(context))) {
      const node = audio.createWorkletNode(context, WORKLET_NAME);
      node.port.onmessage = (event: MessageEvent<ArrayBuffer>) => send(event.data);
      return node;
    }
    const node = context.createScriptProcessor(SCRIPT_PROCESSOR_FRAMES, 1, 1);
    node.onaudioprocess = (event) => {
      send(downsampleTo16k(event.inputBuffer.getChannelData(0), context.sampleRate).buffer);
      event.outputBuffer.getChannelData(0).fill(0);
    };
    return node;
  }

  /** A pipeline holding one reference of the shared context; null gives that reference back. */
  async function buildPipeline(stream: MediaStream, speaker: Speaker): Promise<Pipeline | null> {
    if (stream.getAudioTracks().length === 0) return null;
    const context = contexts.acquire();
    const abandon = () => {
      contexts.release(context);
      return null;
    };
    if (context.state === 'suspended') await context.resume().catch(() => {});
    const source = context.createMediaStreamSource(stream);
    const nodes: AudioNode[] = [source];
    if (speaker === 'interviewer') {
      const gain = context.createGain();
      gain.gain.value = INTERVIEWER_GAIN;
      source.connect(gain);
      nodes.push(gain);
    }
    const socket = await sockets.open(speaker, {
      keyterms: speaker === 'interviewer' ? deps.keyterms(store.getState().config) : [],
      lowLatency: ownerOptions.lowLatency ?? false,
      onClosed: onSocketClosed,
    });
    if (!socket) return abandon();
    if (socket.ws.readyState !== WS_OPEN) {
      socket.ws.close();
      return abandon();
    }
    const processor = await createConverter(context, socket.sendFrame);
    nodes[nodes.length - 1]!.connect(processor);
    // Connected to the output so the graph runs; the converter itself outputs silence.
    processor.connect(context.destination);
    socket.startTimers();
    return { speaker, socket, stream, context, nodes, processor };
  }

  function micError(reason: string): void {
    store.getState().setConnectionStatus({ microphone: 'error', microphoneError: reason });
  }

  async function startCapture(): Promise<void> {
    if (startToken !== null || slots.user) return;
    const token = {};
    startToken = token;
    const finish = () => {
      if (startToken === token) startToken = null;
    };

    const waiting = hold.remaining();
    if (waiting > 0) {
      finish();
      scheduler.schedule('rate-limited-cooldown', waiting);
      return;
    }
    if (stopping) await sleep(STOPPING_WAIT_MS);
    const myGeneration = generation;
    const cancelled = () => stopping || generation !== myGeneration || startToken !== token;
    const startedAt = timers.now();
    liveFlow('deepgram.capture_start', {
      isDesktop: deps.insideShell(),
      shouldCaptureMic: true,
      desktopOutputOnly: false,
      interviewerDeviceId: deps.interviewerDeviceId(),
    });

    // Microphone.
    if (deps.insideShell() && !(await deps.hasMicGrant())) {
      log.warn(
        '[Deepgram] Native mic not granted — skipping capture (must be allowed before going live)',
      );
      micError('Microphone access is not allowed. Allow it in Settings, then go live again.');
      finish();
      return;
    }
    let micStream: MediaStream;
    try {
      if (!deps.media) throw new Error('Microphone API is unavailable in this runtime.');
      const processing = !ownerOptions.rawCandidateMic;
      micStream = await deps.media.getUserMedia({
        audio: {
          echoCancellation: processing,
          noiseSuppression: processing,
          autoGainControl: processing,
          channelCount: { ideal: 1 },
          sampleRate: { ideal: CAPTURE_SAMPLE_RATE },
        },
      });
    } catch (error) {
      log.error('[Deepgram] Mic access denied:', error);
      micError(microphoneFailure(error));
      finish();
      return;
    }
    if (cancelled()) {
      stopTracks(micStream);
      return finish();
    }
    for (const track of micStream.getAudioTracks()) {
      track.addEventListener('ended', () => {
        if (stopping || !recordingOn()) return;
        liveFlow('deepgram.track_ended', { speaker: 'user' });
        log.warn('[Deepgram] mic track ended — scheduling remount');
        scheduler.schedule('mic-track-ended');
      });
    }
    const mic = await buildPipeline(micStream, 'user');
    if (cancelled()) {
      if (mic) release(mic);
      else stopTracks(micStream);
      return finish();
    }
    if (mic) slots.user = mic;
    else stopTracks(micStream);
    const heldNow = hold.remaining();
    if (heldNow > 0) {
      finish();
      scheduler.schedule('rate-limited-after-user', heldNow);
      return;
    }

    // The other party.
    const savedDevice = deps.interviewerDeviceId();
    const interviewerStream = await deps.interviewer.acquire();
    if (cancelled()) {
      stopTracks(interviewerStream);
      return finish();
    }
    if (interviewerStream) {
      const pipeline = await buildPipeline(interviewerStream, 'interviewer');
      if (cancelled()) {
        if (pipeline) release(pipeline);
        else stopTracks(interviewerStream);
        return finish();
      }
      if (pipeline) slots.interviewer = pipeline;
      else stopTracks(interviewerStream);
    } else if (deps.insideShell()) {
      if (savedDevice) {
        log.warn(
          '[Deepgram] Selected interviewer device unavailable. Only the microphone will be transcribed.',
        );
      } else {
        log.info(
          `[Deepgram] No system-audio source for the interviewer; candidate mic will still transcribe. Set one up in Settings → Audio, ${loopbackHint(deps.platform())}`,
        );
      }
    }

    finish();
    const anyLive = Boolean(slots.user || slots.interviewer);
    if (
      !anyLive &&
      !stopping &&
      recordingOn() &&
      store.getState().connection.microphone !== 'error'
    ) {
      log.warn('[Deepgram] (re)start produced no live audio channels — scheduling retry');
      liveFlow('deepgram.restart_no_channels', {});
      scheduler.schedule('start-no-live-channels');
    }
    liveFlow('deepgram.capture_ready', {
      totalMs: Math.round(timers.now() - startedAt),
      mic: Boolean(slots.user),
      interviewerPipeline: Boolean(slots.interviewer),
      nativeLoopback: false,
      anyLive,
    });
  }

  function stopCapture(): void {
    liveFlow('deepgram.capture_stop', {});
    generation += 1;
    stopping = true;
    startToken = null;
    scheduler.cancel();
    for (const speaker of ['user', 'interviewer'] as const) {
      const pipeline = slots[speaker];
      delete slots[speaker];
      if (pipeline) release(pipeline);
    }
    deps.intake.clearInterim('user');
    deps.intake.clearInterim('interviewer');
    if (stoppingTimer !== null) timers.clearTimeout(stoppingTimer);
    stoppingTimer = timers.setTimeout(() => {
      stoppingTimer = null;
      stopping = false;
    }, STOPPING_WINDOW_MS);
  }

  function onDeviceChange(): void {
    if (!recordingOn() || startToken !== null || stopping) return;
    const remountOwner = owner;
    if (deviceTimer !== null) timers.clearTimeout(deviceTimer);
    deviceTimer = timers.setTimeout(() => {
      deviceTimer = null;
      liveFlow('deepgram.device_remount', { reason: 'devicechange' });
      log.info('[Deepgram] remounting capture after devicechange');
      stopCapture();
      timers.setTimeout(() => {
        if (owner === remountOwner && recordingOn()) void startCapture();
      }, DEVICE_REMOUNT_DELAY_MS);
    }, DEVICE_CHANGE_SETTLE_MS);
  }
  deps.media?.addEventListener('devicechange', onDeviceChange);

  function activate(user: User, wasRecording: boolean): void {
    const recording = user.enabled && user.recording;
    if (recording && !wasRecording) {
      if (activationTimer !== null) timers.clearTimeout(activationTimer);
      activationTimer = timers.setTimeout(() => {
        activationTimer = null;
        if (owner === user && recordingOn()) void startCapture();
      }, CAPTURE_START_DELAY_MS);
    } else if (!recording && wasRecording) {
      stopCapture();
    }
  }

  function giveUp(user: User): void {
    if (owner !== user) return;
    stopCapture();
    owner = null;
  }

  return {
    register(options: CaptureOptions = {}): CaptureUser {
      const user: User = {
        options,
        enabled: false,
        recording: false,
        update(enabled, recording) {
          const was = owner === user && user.enabled && user.recording;
          user.enabled = enabled;
          user.recording = recording;
          if (enabled && (options.exclusiveOwner || owner === null)) {
            owner = user;
            ownerOptions = options;
          }
          if (!enabled) giveUp(user);
          if (owner === user) activate(user, was);
        },
        dispose() {
          giveUp(user);
        },
      };
      return user;
    },
    startCapture,
    stopCapture,
    /** Which speakers have a live pipeline (diagnostics, tests). */
    liveSpeakers(): Speaker[] {
      return (['user', 'interviewer'] as const).filter((speaker) => slots[speaker]);
    },
    scheduler,
    dispose() {
      deps.media?.removeEventListener('devicechange', onDeviceChange);
      if (owner) giveUp(owner);
    },
  };
}

export type CaptureController = ReturnType<typeof createCaptureController>;
