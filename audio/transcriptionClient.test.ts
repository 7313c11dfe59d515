import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { testTimers } from './testing/fakes';
import { FakeSocket } from './testing/fakeSocket';
import {
  createTranscriptionClient,
  DeepgramRateLimitError,
  directSocketUrl,
  isRateLimitMessage,
  parseDeepgramLiveMessage,
  parseWsJsonData,
  proxySocketUrl,
  type TranscriptionClient,
} from './transcriptionClient';

const results = (
  transcript: string,
  extra: Record<string, unknown> = {},
  alt: Record<string, unknown> = {},
) => ({
  type: 'Results',
  channel: { alternatives: [{ transcript, ...alt }] },
  ...extra,
});

describe('parseDeepgramLiveMessage', () => {
  it.each([
    ['not an object', 'Results', { kind: 'ignore' }],
    ['a list', [1], { kind: 'ignore' }],
    [
      'error with delay',
      { type: 'Error', message: 'rate_limited', retryAfterMs: 20000 },
      { kind: 'proxy_error', message: 'rate_limited', retryAfterMs: 20000 },
    ],
    [
      'error with a non-finite delay',
      { type: 'Error', message: 'x', retryAfterMs: 'soon' },
      { kind: 'proxy_error', message: 'x' },
    ],
    ['error without text', { type: 'Error', message: 5 }, { kind: 'ignore' }],
    ['ready', { type: 'Connected' }, { kind: 'connected' }],
    ['utterance end', { type: 'UtteranceEnd' }, { kind: 'utterance_end' }],
    ['speech start', { type: 'SpeechStarted' }, { kind: 'speech_started' }],
    [
      'final without confidence',
      results(' hello there ', { is_final: true }),
      { kind: 'final', text: 'hello there', confidence: 0.9 },
    ],
    [
      'final with confidence',
      results('hi', { is_final: true }, { confidence: 0.42 }),
      { kind: 'final', text: 'hi', confidence: 0.42 },
    ],
    ['is_final absent', results('hello'), { kind: 'interim', text: 'hello' }],
    [
      'is_final truthy but not true',
      results('hello', { is_final: 1 }),
      { kind: 'interim', text: 'hello' },
    ],
    ['only spaces', results('   ', { is_final: true }), { kind: 'ignore' }],
    ['no alternatives', { type: 'Results', channel: {} }, { kind: 'ignore' }],
    ['other type', { type: 'Metadata' }, { kind: 'ignore' }],
  ])('%s', (_name, value, expected) => {
    expect(parseDeepgramLiveMessage(value)).toEqual(expected);
  });
});

describe('parseWsJsonData', () => {
  it('decodes text, byte buffers and views; throws on bad JSON', () => {
    const bytes = new TextEncoder().encode('{"type":"Connected"}');
    expect(parseWsJsonData('{"a":1}')).toEqual({ a: 1 });
    expect(parseWsJsonData(bytes.buffer)).toEqual({ type: 'Connected' });
    expect(parseWsJsonData(bytes)).toEqual({ type: 'Connected' });
    expect(() => parseWsJsonData('{nope')).toThrow();
  });
});

it.each([
  ['rate_limited', true],
  ['Too Many Requests', true],
  ['HTTP 429 from upstream', true],
  ['error 4290', false],
  ['rate limited', false],
  ['speech service unavailable', false],
])('isRateLimitMessage(%j) is %s', (message, expected) => {
  expect(isRateLimitMessage(message)).toBe(expected);
});

describe('socket addresses', () => {
  it('relay: ws(s) by the API scheme; speaker, latency, keyterms in order; no comma terms', () => {
    const url = proxySocketUrl(
      'https://api.example.com/api/deepgram/ws',
      'quillory://app/',
      'interviewer',
      ['React', 'Smith, John', 'Go'],
      { lowLatency: true },
    );
    expect(url).toBe(
      'wss://api.example.com/api/deepgram/ws?speaker=interviewer&latency=fast&keyterms=React%2CGo',
    );
    expect(
      proxySocketUrl('/api/deepgram/ws', 'http://localhost:5173/desktop', 'user', [], {}),
    ).toBe('ws://localhost:5173/api/deepgram/ws?speaker=user');
    const many = Array.from({ length: 60 }, (_, i) => `term${i}`);
    const sent = new URL(
      proxySocketUrl('http://h/x', 'http://h/', 'interviewer', many, {}),
    ).searchParams.get('keyterms');
    expect(sent?.split(',')).toEqual(many.slice(0, 50));
  });

  it('direct: the twelve parameters in order, model trimmed or the default', () => {
    const url = new URL(directSocketUrl('speech.example.com', '  '));
    expect(url.protocol).toBe('wss:');
    expect(url.pathname).toBe('/v1/listen');
    expect([...url.searchParams]).toEqual([
      ['model', 'nova-3'],
      ['language', 'en-US'],
      ['smart_format', 'false'],
      ['punctuate', 'false'],
      ['filler_words', 'true'],
      ['interim_results', 'true'],
      ['endpointing', '300'],
      ['utterance_end_ms', '1000'],
      ['vad_events', 'true'],
      ['encoding', 'linear16'],
      ['sample_rate', '16000'],
      ['channels', '1'],
    ]);
    expect(new URL(directSocketUrl('127.0.0.1:47802', ' nova-2 ')).searchParams.get('model')).toBe(
      'nova-2',
    );
    expect(directSocketUrl('127.0.0.1:47802', '')).toMatch(/^ws:\/\/127\.0\.0\.1:47802\//);
  });
});

describe('createLiveTranscribeSocket', () => {
  let client: TranscriptionClient;
  let fetch: Mock<(input: string, init?: RequestInit) => Promise<Response>>;

  beforeEach(() => {
    vi.useFakeTimers();
    FakeSocket.instances = [];
    fetch = vi.fn(
      async () => new Response(JSON.stringify({ key: ' speech-key ' }), { status: 200 }),
    );
    client = createTranscriptionClient({
      WebSocket: FakeSocket as unknown as typeof WebSocket,
      fetch,
      getApiUrl: (path) => `https://api.example.com${path}`,
      getAccessToken: async () => 'user-token',
      pageHref: () => 'quillory://app/desktop',
      speechHost: 'speech.example.com',
      speechModel: '',
      timers: testTimers,
    });
  });
  afterEach(() => vi.useRealTimers());

  /** Lets the client reach its next wait (token lookups and fetches are promises). */
  const settle = () => vi.advanceTimersByTimeAsync(0);

  it('uses the relay with the user token once it says Connected', async () => {
    const opening = client.createLiveTranscribeSocket('interviewer', ['React'], {
      lowLatency: true,
    });
    await settle();
    const relay = FakeSocket.last();
    expect(relay.protocols).toEqual(['bearer', 'user-token']);
    expect(relay.url).toBe(
      'wss://api.example.com/api/deepgram/ws?speaker=interviewer&latency=fast&keyterms=React',
    );
    relay.accept();
    await settle();
    relay.message({ type: 'Results' }); // ignored while waiting
    relay.message('{"type":"Connected"}');
    await expect(opening).resolves.toMatchObject({ ws: relay, transport: 'proxy' });
    expect(relay.binaryType).toBe('arraybuffer');
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each([
    ['refused', (s: FakeSocket) => s.fail()],
    ['not open after 12 s', () => vi.advanceTimersByTime(12_000)],
  ])('goes direct when the relay is %s', async (_name, breakRelay) => {
    const opening = client.createLiveTranscribeSocket('user', [], {});
    await settle();
    breakRelay(FakeSocket.last());
    await settle();
    expect(fetch).toHaveBeenCalledWith(
      'https://api.example.com/api/deepgram/token',
      expect.objectContaining({ method: 'GET', headers: { Authorization: 'Bearer user-token' } }),
    );
    const direct = FakeSocket.last();
    expect(FakeSocket.instances).toHaveLength(2);
    expect(direct.protocols).toEqual(['bearer', 'speech-key']);
    expect(direct.url).toBe(directSocketUrl('speech.example.com', ''));
    direct.accept();
    await expect(opening).resolves.toMatchObject({ ws: direct, transport: 'direct' });
  });

  it.each([
    ['closes 1013', (s: FakeSocket) => s.peerClose(1013, ''), 90_000],
    [
      'closes with a rate-limited reason',
      (s: FakeSocket) => s.peerClose(1011, 'Rate-Limited upstream'),
      90_000,
    ],
    [
      'sends a rate-limit error',
      (s: FakeSocket) =>
        s.message({ type: 'Error', message: 'rate_limited', retryAfterMs: 20_000 }),
      20_000,
    ],
    [
      'sends too many requests',
      (s: FakeSocket) => s.message({ type: 'Error', message: 'Too many requests' }),
      90_000,
    ],
  ])(
    'fails with a rate limit, not direct, when the relay %s before ready',
    async (_name, act, retryAfterMs) => {
      const opening = client.createLiveTranscribeSocket('user', [], {});
      await settle();
      const relay = FakeSocket.last();
      relay.accept();
      await settle();
      act(relay);
      const error = await opening.catch((e: unknown) => e);
      expect(error).toBeInstanceOf(DeepgramRateLimitError);
      expect(error).toMatchObject({ message: 'rate_limited', retryAfterMs });
      expect(relay.readyState).toBe(3);
      expect(FakeSocket.instances).toHaveLength(1);
    },
  );

  it('passes other failures after the relay opened through, without going direct', async () => {
    const closed = client.createLiveTranscribeSocket('user', [], {});
    await settle();
    FakeSocket.last().accept();
    await settle();
    FakeSocket.last().message({ type: 'Error', message: 'speech service unavailable' });
    FakeSocket.last().peerClose(4005, 'maintenance');
    await expect(closed).rejects.toThrow(/^Deepgram proxy closed before ready \(4005\)$/);

    const silent = client.createLiveTranscribeSocket('user', [], {});
    await settle();
    const relay = FakeSocket.last();
    relay.accept();
    await settle();
    const failure = expect(silent).rejects.toThrow(/^Deepgram proxy ready timeout$/);
    await vi.advanceTimersByTimeAsync(15_000);
    await failure;
    expect(relay.closedWith).not.toBeNull();
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each([
    [
      new Response(JSON.stringify({ error: ' busy ' }), { status: 502, statusText: 'Bad Gateway' }),
      '/api/deepgram/token returned 502: busy',
    ],
    [
      new Response('not json', { status: 500, statusText: 'Internal Server Error' }),
      '/api/deepgram/token returned 500: Internal Server Error',
    ],
    [
      new Response(JSON.stringify({ key: '  ' }), { status: 200 }),
      '/api/deepgram/token did not return a temporary token.',
    ],
  ])('words a failed token request exactly (%#)', async (response, reason) => {
    fetch.mockResolvedValueOnce(response);
    const opening = client.createLiveTranscribeSocket('user', [], {});
    await settle();
    FakeSocket.last().fail();
    await expect(opening).rejects.toThrow(
      `Could not open transcription socket. Direct token path failed: Deepgram token request failed: ${reason}`,
    );
  });

  it('words a direct socket that fails to open', async () => {
    const opening = client.createLiveTranscribeSocket('user', [], {});
    await settle();
    FakeSocket.last().fail();
    await settle();
    FakeSocket.last().fail();
    await expect(opening).rejects.toThrow(
      'Could not open transcription socket. Direct token path failed: WebSocket open failed',
    );
  });
});
