/**
 * A capture pipeline's transcription socket once it stands: results to the recognition intake,
 * keep-alives, the watchdog that replaces a socket whose audio stops draining, rotation before
 * the upstream connection limits, and a reconnect after every close that capture did not cause.
 */
import { liveFlow } from '../common/liveFlow';
import type { TimerHandle } from '../common/liveRuntime';
import type { Speaker } from '../common/transcript';
import type { LiveRecognitionMessage } from './recognitionIntake';
import type { LogSink, RateLimitHold, ReconnectScheduler, Timers } from './reconnect';
import {
  DeepgramRateLimitError,
  isRateLimitMessage,
  parseDeepgramLiveMessage,
  parseWsJsonData,
  type TranscriptionClient,
  type Transport,
} from './transcriptionClient';

export const KEEP_ALIVE_INTERVAL_MS = 3000;
export const WATCHDOG_INTERVAL_MS = 15_000;
/** About 16 s of audio waiting in the socket's send buffer. */
export const WATCHDOG_BUFFERED_LIMIT = 524_288;
export const WATCHDOG_STRIKES = 2;
export const ROTATE_AFTER_MS: Record<Transport, number> = { proxy: 660_000, direct: 5_700_000 };

const WS_OPEN = 1;

export interface CaptureSocket {
  ws: WebSocket;
  transport: Transport;
  speaker: Speaker;
  /** Sends one PCM frame; frames while the socket is not open are dropped, never queued. */
  sendFrame(frame: ArrayBuffer): void;
  startTimers(): void;
  stopTimers(): void;
}

export interface CaptureSocketDeps {
  client: TranscriptionClient;
  scheduler: ReconnectScheduler;
  hold: RateLimitHold;
  intake: { handle(speaker: Speaker, message: LiveRecognitionMessage): void };
  timers: Timers;
  log: LogSink;
  isStopping(): boolean;
  isRecording(): boolean;
}

export interface OpenCaptureSocketOptions {
  keyterms: readonly string[];
  lowLatency: boolean;
  /** The socket closed by itself: the controller empties its slot before any reconnect. */
  onClosed(socket: CaptureSocket): void;
}

/** Calls `tick` every `ms` until the returned function is called. */
export function every(timers: Timers, ms: number, tick: () => void): () => void {
  let handle: TimerHandle | null = null;
  const arm = () => {
    handle = timers.setTimeout(() => {
      tick();
      if (handle !== null) arm();
    }, ms);
  };
  arm();
  return () => {
    if (handle !== null) timers.clearTimeout(handle);
    handle = null;
  };
}

/**
 * The watchdog's rule: a strike when more than the limit is buffered and the amount did not
 * shrink since the previous check; two strikes in a row mean the socket is dead.
 */
export function createDrainWatch(limit = WATCHDOG_BUFFERED_LIMIT) {
  let previous = -1;
  let strikes = 0;
  return (buffered: number): boolean => {
    strikes = buffered > limit && buffered >= previous ? strikes + 1 : 0;
    previous = buffered;
    return strikes >= WATCHDOG_STRIKES;
  };
}

export function createCaptureSockets(deps: CaptureSocketDeps) {
  const { scheduler, timers, log } = deps;
  const running = (ws: WebSocket) =>
    !deps.isStopping() && deps.isRecording() && ws.readyState === WS_OPEN;

  function watch(socket: CaptureSocket, onClosed: OpenCaptureSocketOptions['onClosed']): void {
    const { ws, speaker } = socket;
    ws.addEventListener('message', (event: MessageEvent) => {
      let message;
      try {
        message = parseDeepgramLiveMessage(parseWsJsonData(event.data));
      } catch {
        return;
      }
      switch (message.kind) {
        case 'proxy_error':
          if (isRateLimitMessage(message.message)) {
            const remaining = scheduler.markRateLimited(message.retryAfterMs);
            log.warn(
              `[Deepgram/${speaker}] rate-limited; retry in ${Math.round(remaining / 1000)}s`,
            );
          } else {
            log.error(`[Deepgram/${speaker}] proxy:`, message.message);
          }
          return;
        case 'connected':
          scheduler.markConnected();
          return;
        case 'ignore':
          return;
        default:
          deps.intake.handle(speaker, message);
      }
    });
    ws.addEventListener('error', () => {
      if (deps.isStopping() || ws.readyState > WS_OPEN) return;
      log.warn(`[Deepgram/${speaker}] WS error readyState=${ws.readyState}`);
    });
    ws.addEventListener('close', (event: CloseEvent) => {
      log.info(`[Deepgram/${speaker}] closed code=${event.code}`);
      socket.stopTimers();
      onClosed(socket);
      if (deps.isStopping()) return;
      // Only capture's own stop ends transcription: a relay going away (1001) is reconnected too.
      const limited = scheduler.rateLimited || event.code === 1013;
      scheduler.schedule(
        `${speaker}-ws-closed-${event.code}`,
        limited ? deps.hold.remaining() : undefined,
      );
    });
  }

  function timersFor(socket: CaptureSocket) {
    const { ws, speaker, transport } = socket;
    let cancels: (() => void)[] = [];
    return {
      start() {
        const isDead = createDrainWatch();
        const rotateAfterMs = ROTATE_AFTER_MS[transport];
        cancels = [
          every(timers, KEEP_ALIVE_INTERVAL_MS, () => {
            if (ws.readyState === WS_OPEN) ws.send(JSON.stringify({ type: 'KeepAlive' }));
          }),
          every(timers, WATCHDOG_INTERVAL_MS, () => {
            if (!running(ws)) return;
            const bufferedBytes = ws.bufferedAmount;
            if (!isDead(bufferedBytes)) return;
            liveFlow('deepgram.ws_dead_socket', { speaker, bufferedBytes });
            log.warn(
              `[Deepgram/${speaker}] audio not draining (${Math.round(bufferedBytes / 1024)}KB buffered). Forcing reconnect.`,
            );
            ws.close(4001, 'dead-socket');
          }),
        ];
        const rotation = timers.setTimeout(() => {
          if (!running(ws)) return;
          liveFlow('deepgram.ws_session_rotate', { speaker, transport, afterMs: rotateAfterMs });
          log.info(
            `[Deepgram/${speaker}] rotating ${transport} session after ${Math.round(rotateAfterMs / 60_000)}m for long-interview survival`,
          );
          ws.close(4002, 'session-rotate');
        }, rotateAfterMs);
        cancels.push(() => timers.clearTimeout(rotation));
      },
      stop() {
        for (const cancel of cancels) cancel();
        cancels = [];
      },
    };
  }

  /** Opens a speaker's socket; on failure logs, schedules the reconnect and yields null. */
  async function open(
    speaker: Speaker,
    { keyterms, lowLatency, onClosed }: OpenCaptureSocketOptions,
  ): Promise<CaptureSocket | null> {
    const startedAt = timers.now();
    const sent = speaker === 'interviewer' ? keyterms : [];
    let opened;
    try {
      opened = await deps.client.createLiveTranscribeSocket(speaker, sent, { lowLatency });
    } catch (error) {
      if (deps.isStopping()) return null;
      if (error instanceof DeepgramRateLimitError) {
        const delay = scheduler.markRateLimited(error.retryAfterMs);
        scheduler.schedule('rate-limited-handshake', delay);
      } else {
        log.warn(`[Deepgram/${speaker}] socket failed:`, error);
        scheduler.schedule(`${speaker}-socket-open-failed`);
      }
      return null;
    }
    const { ws, transport } = opened;
    scheduler.markConnected();
    liveFlow('deepgram.ws_open', {
      speaker,
      connectMs: Math.round(timers.now() - startedAt),
      keyterms: sent.length,
      transport,
    });
    log.info(`[Deepgram/${speaker}] Connected via ${transport}`);

    const socket: CaptureSocket = {
      ws,
      transport,
      speaker,
      sendFrame(frame) {
        if (ws.readyState === WS_OPEN) ws.send(frame);
      },
      startTimers: () => socketTimers.start(),
      stopTimers: () => socketTimers.stop(),
    };
    const socketTimers = timersFor(socket);
    watch(socket, onClosed);
    return socket;
  }

  return { open };
}

export type CaptureSockets = ReturnType<typeof createCaptureSockets>;
