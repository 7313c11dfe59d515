import { describe, expect, it, vi } from 'vitest';
import type { OpenSocket } from '../../audio/transcriptionClient';
import {
  closeOutcome,
  createSpeakingTest,
  TEST_KEEP_ALIVE_MS,
  transcriptText,
  type SpeakingTestDeps,
} from './speakingTest';

/** A socket the test drives: messages and closes are dispatched as a browser would. */
class FakeSocket extends EventTarget {
  readyState = 1;
  sent: unknown[] = [];
  closed = 0;
  send(data: unknown) {
    this.sent.push(data);
  }
  close() {
    this.closed += 1;
    this.readyState = 3;
  }
  receive(message: unknown) {
    this.dispatchEvent(Object.assign(new Event('message'), { data: JSON.stringify(message) }));
  }
  closeFromServer(code: number, reason = '') {
    this.readyState = 3;
    this.dispatchEvent(Object.assign(new Event('close'), { code, reason }));
  }
}

function harness(overrides: Partial<SpeakingTestDeps> = {}) {
  const ws = new FakeSocket();
  const track = { stop: vi.fn() };
  const stream = { getTracks: () => [track] } as unknown as MediaStream;
  const node = () => ({ connect: vi.fn(), disconnect: vi.fn(), onaudioprocess: null });
  const context = {
    state: 'running',
    sampleRate: 48000,
    destination: {},
    createMediaStreamSource: vi.fn(node),
    createScriptProcessor: vi.fn(node),
    close: vi.fn(async () => {}),
  };
  const pending: { run: () => void; ms: number }[] = [];
  const deps: SpeakingTestDeps = {
    insideShell: () => true,
    requestMic: async () => ({ granted: true }),
    getUserMedia: vi.fn(async () => stream),
    rememberMicGrant: vi.fn(),
    createContext: () => context as unknown as AudioContext,
    openSocket: vi.fn(async () => ({ ws, transport: 'proxy' }) as unknown as OpenSocket),
    timers: {
      now: () => 0,
      monotonicNow: () => 0,
      setTimeout: (run: () => void, ms: number) => pending.push({ run, ms }),
      clearTimeout: () => pending.splice(0),
    } as unknown as SpeakingTestDeps['timers'],
    ...overrides,
  };
  const test = createSpeakingTest(deps);
  return { test, deps, ws, track, context, pending, state: () => test.store.getState() };
}

describe('the speaking test', () => {
  it.each([
    [1000, '', { status: 'idle', error: null }],
    [1005, '', { status: 'idle', error: null }],
    [
      1006,
      '',
      {
        status: 'error',
        error: 'Socket closed (1006). Check the server terminal for [VO Vodur] handshake logs.',
      },
    ],
    [4001, 'Unauthorized', { status: 'error', error: 'Unauthorized' }],
  ])('a socket closing with %i "%s" ends as %o', (code, reason, outcome) => {
    expect(closeOutcome(code, reason)).toEqual(outcome);
  });

  it('listens, shows interim and final lines, keeps the socket alive and ends on a server close', async () => {
    const { test, deps, ws, track, context, pending, state } = harness();
    await test.start();
    expect(state().status).toBe('listening');
    expect(deps.getUserMedia).toHaveBeenCalledWith({
      audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
    });
    expect(deps.rememberMicGrant).toHaveBeenCalledWith(true);

    ws.receive({
      type: 'Results',
      is_final: false,
      channel: { alternatives: [{ transcript: 'hello' }] },
    });
    expect(transcriptText(state())).toBe('(interim) hello');
    ws.receive({
      type: 'Results',
      is_final: true,
      channel: { alternatives: [{ transcript: 'hello there' }] },
    });
    ws.receive({
      type: 'Results',
      is_final: false,
      channel: { alternatives: [{ transcript: 'how' }] },
    });
    expect(transcriptText(state())).toBe('hello there\n(interim) how');

    expect(pending.map((p) => p.ms)).toEqual([TEST_KEEP_ALIVE_MS]);
    pending.shift()!.run();
    expect(ws.sent).toEqual([JSON.stringify({ type: 'KeepAlive' })]);

    ws.closeFromServer(1006);
    expect(state()).toMatchObject({
      status: 'error',
      interim: '',
      finals: ['hello there'],
      error: 'Socket closed (1006). Check the server terminal for [VO Vodur] handshake logs.',
    });
    expect(track.stop).toHaveBeenCalled();
    expect(context.close).toHaveBeenCalled();
    expect(pending).toEqual([]);
  });

  it('stops on a relay error and keeps its message rather than the close that follows', async () => {
    const { test, ws, track, state } = harness();
    await test.start();
    ws.receive({ type: 'Error', message: 'Speech service unavailable' });
    expect(state()).toMatchObject({ status: 'error', error: 'Speech service unavailable' });
    expect(ws.closed).toBe(1);
    expect(track.stop).toHaveBeenCalled();
    ws.closeFromServer(1000);
    expect(state().status).toBe('error');
  });

  it('the button stops a running test and returns to idle, with the placeholder back', async () => {
    const { test, ws, state } = harness();
    await test.start();
    test.toggle();
    expect(ws.closed).toBe(1);
    expect(state().status).toBe('idle');
    expect(transcriptText(state())).toBe(
      'Final lines appear here; interim text is prefixed with (interim).',
    );
  });

  it('shows the refusal reason and opens nothing when the microphone is not granted', async () => {
    const { test, deps, state } = harness({
      requestMic: async () => ({ granted: false, reason: 'Microphone permission was denied.' }),
    });
    await test.start();
    expect(state()).toMatchObject({ status: 'error', error: 'Microphone permission was denied.' });
    expect(deps.getUserMedia).not.toHaveBeenCalled();
    expect(transcriptText(state())).toBe('');
  });

  it('releases the microphone and shows the socket failure when the socket cannot open', async () => {
    const { test, track, context, state } = harness({
      openSocket: async () => {
        throw new Error('Could not open transcription socket. Direct token path failed: 401');
      },
    });
    await test.start();
    expect(state()).toMatchObject({
      status: 'error',
      error: 'Could not open transcription socket. Direct token path failed: 401',
    });
    expect(track.stop).toHaveBeenCalled();
    expect(context.close).toHaveBeenCalled();
  });

  it('leaving the screen while connecting closes the socket that opens afterwards', async () => {
    let opened: (socket: OpenSocket) => void = () => {};
    const openSocket = vi.fn(() => new Promise<OpenSocket>((resolve) => (opened = resolve)));
    const { test, ws, track } = harness({ openSocket });
    const starting = test.start();
    await vi.waitFor(() => expect(openSocket).toHaveBeenCalled());
    test.stop({ byUser: false });
    opened({ ws: ws as unknown as WebSocket, transport: 'proxy' });
    await starting;
    expect(ws.closed).toBe(1);
    expect(track.stop).toHaveBeenCalled();
  });
});
