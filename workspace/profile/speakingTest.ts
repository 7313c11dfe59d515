/**
 * The speaking test: the microphone streamed to a transcription socket of its own ("settings-test")
 * so the user can see recognised lines before going live. One test runs at a time; every way it
 * ends releases the microphone, the audio graph and the socket.
 */
import { createStore } from 'zustand';
import { every } from '../../audio/captureSocket';
import type { MicGrantResult } from '../../audio/micPermission';
import { downsampleTo16k } from '../../audio/pcm';
import type { Timers } from '../../audio/reconnect';
import {
  parseDeepgramLiveMessage,
  parseWsJsonData,
  type OpenSocket,
} from '../../audio/transcriptionClient';

export const TEST_KEEP_ALIVE_MS = 8000;
export const TEST_SAMPLE_RATE = 48_000;
export const TEST_CONVERTER_FRAMES = 1024;

export type SpeakingStatus = 'idle' | 'connecting' | 'listening' | 'error';

export interface SpeakingTestState {
  status: SpeakingStatus;
  error: string | null;
  interim: string;
  finals: string[];
}

export interface SpeakingTestDeps {
  insideShell(): boolean;
  requestMic(): Promise<MicGrantResult>;
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  /** The remembered microphone grant shared with the live session. */
  rememberMicGrant(granted: boolean): void;
  createContext(sampleRate: number): AudioContext;
  /** A transcription socket labelled "settings-test", without keyterms or low latency. */
  openSocket(): Promise<OpenSocket>;
  timers: Timers;
}

const WS_OPEN = 1;

/** What a socket's own close means for the test. */
export function closeOutcome(
  code: number,
  reason: string,
): Pick<SpeakingTestState, 'status' | 'error'> {
  if (code === 1000 || code === 1005) return { status: 'idle', error: null };
  return {
    status: 'error',
    error:
      reason || `Socket closed (${code}). Check the server terminal for [VO Vodur] handshake logs.`,
  };
}

/** The transcript box: final lines, then the interim line marked as such. */
export function transcriptText({ status, error, interim, finals }: SpeakingTestState): string {
  const lines = interim ? [...finals, `(interim) ${interim}`] : finals;
  if (lines.length > 0) return lines.join('\n');
  return status === 'idle' && !error
    ? 'Final lines appear here; interim text is prefixed with (interim).'
    : '';
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

interface Run {
  cancelled: boolean;
  stream?: MediaStream;
  context?: AudioContext;
  source?: MediaStreamAudioSourceNode;
  converter?: ScriptProcessorNode;
  ws?: WebSocket;
  detach?: () => void;
  stopKeepAlive?: () => void;
}

function release(run: Run): void {
  run.cancelled = true;
  run.stopKeepAlive?.();
  run.detach?.();
  if (run.converter) {
    run.converter.onaudioprocess = null;
    run.converter.disconnect();
  }
  run.source?.disconnect();
  for (const track of run.stream?.getTracks() ?? []) track.stop();
  if (run.ws && run.ws.readyState <= WS_OPEN) run.ws.close();
  void run.context?.close().catch(() => {});
}

export function createSpeakingTest(deps: SpeakingTestDeps) {
  const store = createStore<SpeakingTestState>()(() => ({
    status: 'idle',
    error: null,
    interim: '',
    finals: [],
  }));
  const set = (patch: Partial<SpeakingTestState>) => store.setState(patch);
  let running: Run | null = null;

  /** Ends `run` if it is still the running test; answers whether it was. */
  function end(run: Run): boolean {
    release(run);
    if (running !== run) return false;
    running = null;
    return true;
  }

  function listen(run: Run, ws: WebSocket): void {
    const onMessage = (event: MessageEvent) => {
      let message;
      try {
        message = parseDeepgramLiveMessage(parseWsJsonData(event.data));
      } catch {
        return;
      }
      if (message.kind === 'proxy_error') {
        if (end(run)) set({ status: 'error', error: message.message, interim: '' });
      } else if (message.kind === 'final') {
        set({ interim: '', finals: [...store.getState().finals, message.text] });
      } else if (message.kind === 'interim') {
        set({ interim: message.text });
      }
    };
    const onClose = (event: CloseEvent) => {
      if (end(run)) set({ interim: '', ...closeOutcome(event.code, event.reason ?? '') });
    };
    ws.addEventListener('message', onMessage);
    ws.addEventListener('close', onClose);
    // Our own stop closes the socket quietly: its close must not overwrite what the stop set.
    run.detach = () => {
      ws.removeEventListener('message', onMessage);
      ws.removeEventListener('close', onClose);
    };
  }

  async function start(): Promise<void> {
    if (running) return;
    const run: Run = { cancelled: false };
    running = run;
    set({ status: 'connecting', error: null, interim: '', finals: [] });
    const fail = (message: string) => {
      if (end(run)) set({ status: 'error', error: message });
    };

    if (deps.insideShell()) {
      const grant = await deps.requestMic();
      if (run.cancelled) return;
      if (!grant.granted) return fail(grant.reason ?? 'Microphone access was not granted.');
    }

    try {
      run.stream = await deps.getUserMedia({
        audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
      });
      deps.rememberMicGrant(true);
    } catch (error) {
      deps.rememberMicGrant(false);
      return fail(messageOf(error));
    }
    if (run.cancelled) return release(run);

    try {
      const context = deps.createContext(TEST_SAMPLE_RATE);
      run.context = context;
      if (context.state === 'suspended') await context.resume();
      run.source = context.createMediaStreamSource(run.stream);
      const { ws } = await deps.openSocket();
      run.ws = ws;
      if (run.cancelled) return release(run);

      const converter = context.createScriptProcessor(TEST_CONVERTER_FRAMES, 1, 1);
      converter.onaudioprocess = (event) => {
        if (ws.readyState === WS_OPEN) {
          ws.send(downsampleTo16k(event.inputBuffer.getChannelData(0), context.sampleRate).buffer);
        }
        event.outputBuffer.getChannelData(0).fill(0);
      };
      run.converter = converter;
      run.source.connect(converter);
      converter.connect(context.destination);
      run.stopKeepAlive = every(deps.timers, TEST_KEEP_ALIVE_MS, () => {
        if (ws.readyState === WS_OPEN) ws.send(JSON.stringify({ type: 'KeepAlive' }));
      });
      listen(run, ws);
      if (ws.readyState !== WS_OPEN) {
        // Closed between opening and listening: its close event is gone.
        if (end(run)) set(closeOutcome(1006, ''));
        return;
      }
    } catch (error) {
      return fail(messageOf(error));
    }
    set({ status: 'listening' });
  }

  /** Stops the running test; the button's stop also returns to idle. */
  function stop({ byUser }: { byUser: boolean }): void {
    if (running) end(running);
    if (byUser) set({ status: 'idle', interim: '' });
  }

  return {
    store,
    start,
    stop,
    /** The button: starts a test when none runs, else stops it. */
    toggle(): void {
      if (running) stop({ byUser: true });
      else void start();
    },
  };
}

export type SpeakingTest = ReturnType<typeof createSpeakingTest>;
