import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import type { Speaker } from '../common/transcript';
import { createCaptureSockets, createDrainWatch, type CaptureSocket } from './captureSocket';
import type { LiveRecognitionMessage } from './recognitionIntake';
import { createRateLimitHold, createReconnectScheduler } from './reconnect';
import { createFakeLog, testTimers } from './testing/fakes';
import { FakeSocket } from './testing/fakeSocket';
import { DeepgramRateLimitError, type OpenSocket, type Transport } from './transcriptionClient';

it('the watchdog strikes only while a large buffer does not shrink, and fires at two in a row', () => {
  const isDead = createDrainWatch(1000);
  const checks: [number, boolean][] = [
    [2000, false], // strike 1
    [1500, false], // shrinking: strikes reset
    [1500, false], // strike 1 (not smaller)
    [900, false], // under the limit: reset
    [5000, false], // strike 1
    [5000, true], // strike 2: dead
  ];
  for (const [buffered, dead] of checks) expect(isDead(buffered)).toBe(dead);
});

describe('capture sockets', () => {
  let state: { stopping: boolean; recording: boolean };
  let received: [Speaker, LiveRecognitionMessage][];
  let closed: CaptureSocket[];
  let restart: Mock<() => void>;
  let log: ReturnType<typeof createFakeLog>;
  let nextOpen: (speaker: string) => Promise<OpenSocket>;
  let sockets: ReturnType<typeof createCaptureSockets>;
  let scheduler: ReturnType<typeof createReconnectScheduler>;
  let hold: ReturnType<typeof createRateLimitHold>;

  const opened = (transport: Transport = 'proxy') => {
    nextOpen = async (speaker) => {
      const ws = new FakeSocket(`ws://relay/${speaker}`);
      ws.readyState = 1;
      return { ws: ws as unknown as WebSocket, transport };
    };
  };

  beforeEach(() => {
    vi.useFakeTimers();
    state = { stopping: false, recording: true };
    received = [];
    closed = [];
    restart = vi.fn();
    log = createFakeLog();
    hold = createRateLimitHold({ clock: testTimers, storage: null, publish: () => {} });
    scheduler = createReconnectScheduler({
      timers: testTimers,
      hold,
      log,
      isStopping: () => state.stopping,
      shouldRestart: () => true,
      restart,
    });
    opened();
    sockets = createCaptureSockets({
      client: {
        createLiveTranscribeSocket: (speaker) => nextOpen(speaker),
        requestServiceToken: async () => '',
      },
      scheduler,
      hold,
      intake: { handle: (speaker, message) => received.push([speaker, message]) },
      timers: testTimers,
      log,
      isStopping: () => state.stopping,
      isRecording: () => state.recording,
    });
  });
  afterEach(() => vi.useRealTimers());

  const open = async (speaker: Speaker = 'user') => {
    const socket = await sockets.open(speaker, {
      keyterms: ['React'],
      lowLatency: true,
      onClosed: (s) => closed.push(s),
    });
    return { socket, ws: socket?.ws as unknown as FakeSocket };
  };

  it('routes results to the intake, drops frames while not open, keeps alive every 3 s', async () => {
    const { socket, ws } = await open('interviewer');
    expect(log.info).toHaveBeenCalledWith('[Deepgram/interviewer] Connected via proxy');
    ws.message({ type: 'SpeechStarted' });
    ws.message({
      type: 'Results',
      is_final: true,
      channel: { alternatives: [{ transcript: 'hi there' }] },
    });
    ws.message('garbage{');
    ws.message({ type: 'Metadata' });
    expect(received).toEqual([
      ['interviewer', { kind: 'speech_started' }],
      ['interviewer', { kind: 'final', text: 'hi there', confidence: 0.9 }],
    ]);

    socket!.startTimers();
    socket!.sendFrame(new ArrayBuffer(1280));
    vi.advanceTimersByTime(6000);
    expect(ws.textSent()).toEqual([{ type: 'KeepAlive' }, { type: 'KeepAlive' }]);
    ws.readyState = 0;
    socket!.sendFrame(new ArrayBuffer(1280));
    expect(ws.sent.filter((d) => d instanceof ArrayBuffer)).toHaveLength(1);
  });

  it('closes a socket whose audio stops draining at the second check (4001)', async () => {
    const { socket, ws } = await open();
    socket!.startTimers();
    ws.bufferedAmount = 600_000;
    vi.advanceTimersByTime(15_000);
    expect(ws.closedWith).toBeNull();
    vi.advanceTimersByTime(15_000);
    expect(ws.closedWith).toEqual({ code: 4001, reason: 'dead-socket' });
    expect(log.warn).toHaveBeenCalledWith(
      '[Deepgram/user] audio not draining (586KB buffered). Forcing reconnect.',
    );
    expect(closed).toEqual([socket]);
    expect(scheduler.pending).toBe(true);
  });

  it.each([
    ['proxy', 660_000, 11],
    ['direct', 5_700_000, 95],
  ] as const)('rotates a %s socket after %i ms', async (transport, afterMs, minutes) => {
    opened(transport);
    const { socket, ws } = await open();
    socket!.startTimers();
    vi.advanceTimersByTime(afterMs - 1);
    expect(ws.closedWith).toBeNull();
    vi.advanceTimersByTime(1);
    expect(ws.closedWith).toEqual({ code: 4002, reason: 'session-rotate' });
    expect(log.info).toHaveBeenCalledWith(
      `[Deepgram/user] rotating ${transport} session after ${minutes}m for long-interview survival`,
    );
  });

  it('does not rotate or strike while recording is off', async () => {
    const { socket, ws } = await open();
    socket!.startTimers();
    state.recording = false;
    ws.bufferedAmount = 600_000;
    vi.advanceTimersByTime(700_000);
    expect(ws.closedWith).toBeNull();
  });

  it.each([1001, 1006, 4005])(
    'reconnects after a remote close %i unless capture is stopping',
    async (code) => {
      const { ws } = await open();
      ws.peerClose(code);
      expect(closed).toHaveLength(1);
      expect(log.warn).toHaveBeenCalledWith(
        `[Deepgram] Scheduling reconnect in 800ms (reason: user-ws-closed-${code}, attempt 1)`,
      );

      scheduler.cancel();
      const second = await open();
      state.stopping = true;
      second.ws.peerClose(code);
      expect(scheduler.pending).toBe(false);
    },
  );

  it('a rate-limit message holds; the close that follows waits out the hold', async () => {
    const { ws } = await open();
    ws.message({ type: 'Error', message: 'rate_limited', retryAfterMs: 120_000 });
    expect(log.warn).toHaveBeenCalledWith('[Deepgram/user] rate-limited; retry in 120s');
    ws.peerClose(1013, 'rate-limited');
    vi.advanceTimersByTime(119_999);
    expect(restart).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(restart).toHaveBeenCalledTimes(1);
  });

  it('other proxy errors are logged and leave the socket to the proxy', async () => {
    const { ws } = await open();
    ws.message({ type: 'Error', message: 'speech service unavailable' });
    expect(log.error).toHaveBeenCalledWith('[Deepgram/user] proxy:', 'speech service unavailable');
    expect(ws.closedWith).toBeNull();
  });

  it('a failed open schedules by its kind and yields no socket', async () => {
    nextOpen = async () => {
      throw new Error('WebSocket open failed');
    };
    expect((await open('interviewer')).socket).toBeNull();
    expect(log.warn).toHaveBeenCalledWith(
      '[Deepgram/interviewer] socket failed:',
      expect.any(Error),
    );
    expect(log.warn).toHaveBeenLastCalledWith(
      expect.stringContaining('reason: interviewer-socket-open-failed'),
    );
    scheduler.cancel();

    nextOpen = async () => {
      throw new DeepgramRateLimitError(20_000);
    };
    expect((await open()).socket).toBeNull();
    expect(hold.remaining()).toBe(90_000);
    expect(log.warn).toHaveBeenLastCalledWith(
      '[Deepgram] Scheduling reconnect in 90s (reason: rate-limited-handshake, attempt 1)',
    );
  });
});
