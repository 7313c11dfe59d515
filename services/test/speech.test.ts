// Speech service and relay: real WebSocket clients stream 16 kHz PCM of speech that espeak-ng
// speaks, and get the scripted transcript back as interim and final results.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { startTestServices, waitFor, type TestServices } from './helpers.ts';
import { FRAME_BYTES, spokenPcm } from './spokenPcm.ts';

let svc: TestServices;
let user: Awaited<ReturnType<TestServices['signIn']>>;
let speechPcm: Buffer;

const LISTEN_PARAMS =
  'model=nova-3&language=en-US&smart_format=false&punctuate=false&filler_words=true&interim_results=true' +
  '&endpointing=300&utterance_end_ms=1000&vad_events=true&encoding=linear16&sample_rate=16000&channels=1';

beforeAll(async () => {
  speechPcm = spokenPcm('Tell me about the last project you shipped');
  svc = await startTestServices();
  user = await svc.signIn();
});
afterAll(async () => {
  await svc.stop();
});
beforeEach(async () => {
  await svc.admin('faults', undefined, 'DELETE');
});

interface Session {
  ws: WebSocket;
  messages: any[];
  closed: Promise<{ code: number; reason: string }>;
  opened: Promise<void>;
}

function connect(url: string, protocols?: string[]): Session {
  const ws = new WebSocket(url, protocols);
  const messages: any[] = [];
  ws.on('message', (data) => messages.push(JSON.parse(data.toString())));
  ws.on('error', () => {});
  const closed = new Promise<{ code: number; reason: string }>((r) =>
    ws.on('close', (code, reason) => r({ code, reason: reason.toString() })),
  );
  const opened = new Promise<void>((resolve, reject) => {
    ws.on('open', () => resolve());
    ws.on('unexpected-response', (_req, res) => reject(new Error(`HTTP ${res.statusCode}`)));
  });
  return { ws, messages, closed, opened };
}

/** Sends the spoken question and then `silenceMs` of silence, in 40 ms frames. */
async function speak(ws: WebSocket, silenceMs = 1600): Promise<void> {
  const audio = Buffer.concat([
    Buffer.alloc(FRAME_BYTES * 5),
    speechPcm,
    Buffer.alloc((silenceMs / 40) * FRAME_BYTES),
  ]);
  for (let off = 0; off < audio.length; off += FRAME_BYTES) {
    ws.send(audio.subarray(off, off + FRAME_BYTES));
    if ((off / FRAME_BYTES) % 10 === 0) await new Promise((r) => setTimeout(r, 2));
  }
}

async function speechToken(): Promise<string> {
  const res = await fetch(`${svc.origins.web}/api/deepgram/token`, {
    headers: { authorization: `Bearer ${user.accessToken}` },
  });
  return (await res.json()).key;
}

const SCRIPT = 'tell me about the last project you shipped';

describe('speech service', () => {
  it('answers speech with SpeechStarted, interim then final results, and UtteranceEnd after silence', async () => {
    await svc.admin('speech/script', { utterances: [{ text: SCRIPT, msPerWord: 150 }] });
    const s = connect(`${svc.origins.speech}/v1/listen?${LISTEN_PARAMS}`, [
      'bearer',
      await speechToken(),
    ]);
    await s.opened;
    expect(s.ws.protocol).toBe('bearer');
    s.ws.send(JSON.stringify({ type: 'KeepAlive' }));
    await speak(s.ws);
    await waitFor('UtteranceEnd', () => s.messages.some((m) => m.type === 'UtteranceEnd'), 5000);
    s.ws.close();

    const kinds: string[] = s.messages.map((m) =>
      m.type === 'Results' ? (m.is_final ? 'final' : 'interim') : m.type,
    );
    expect(kinds[0]).toBe('SpeechStarted');
    const firstFinal = kinds.indexOf('final');
    expect(firstFinal).toBeGreaterThan(1);
    expect(kinds.slice(1, firstFinal).every((k) => k === 'interim')).toBe(true);
    expect(kinds[kinds.length - 1]).toBe('UtteranceEnd');

    const interims = s.messages
      .filter((m) => m.type === 'Results' && !m.is_final)
      .map((m) => m.channel.alternatives[0].transcript);
    // words arrive one by one, each interim extending the previous one
    expect(interims.length).toBeGreaterThan(2);
    interims.forEach((t, i) => {
      expect(SCRIPT.startsWith(t)).toBe(true);
      if (i) expect(t.length).toBeGreaterThan(interims[i - 1].length);
    });
    const finals = s.messages.filter((m) => m.type === 'Results' && m.is_final);
    expect(finals.map((m) => m.channel.alternatives[0].transcript).join(' ')).toBe(SCRIPT);
    expect(finals[finals.length - 1]).toMatchObject({ speech_final: true, channel_index: [0, 1] });
    expect(finals[0].channel.alternatives[0].words[0]).toMatchObject({
      word: 'tell',
      punctuated_word: 'tell',
    });
    const end = s.messages[s.messages.length - 1];
    expect(end.last_word_end).toBeLessThan(
      s.messages.find((m) => m.type === 'SpeechStarted').timestamp + 10,
    );

    // the service measured the audio it got
    const streams = (await svc.admin('speech/streams')).body.streams;
    const stats = streams[streams.length - 1];
    expect(stats.frameBytes).toMatchObject({ min: FRAME_BYTES, max: FRAME_BYTES });
    expect(stats.keepAlives).toBe(1);
    expect(stats.speechMs).toBeGreaterThan(1000);
    expect(stats.silenceMs).toBeGreaterThanOrEqual(1600);
    expect(stats.audioSeconds).toBeCloseTo((speechPcm.length + FRAME_BYTES * 45) / 32000, 1);
    expect(stats.meanLevelDb).toBeGreaterThan(-40);
  });

  it('sends no words for silence and closes an idle stream', async () => {
    await svc.admin('settings', { speechIdleTimeoutMs: 300 });
    try {
      const s = connect(`${svc.origins.speech}/v1/listen?${LISTEN_PARAMS}`, [
        'bearer',
        await speechToken(),
      ]);
      await s.opened;
      for (let i = 0; i < 50; i++) s.ws.send(Buffer.alloc(FRAME_BYTES));
      const closed = await s.closed;
      expect(closed.code).toBe(1011);
      expect(closed.reason).toContain('NET-0001');
      expect(s.messages).toEqual([]);
    } finally {
      await svc.admin('settings', { speechIdleTimeoutMs: 10000 });
    }
  });

  it.each([
    ['no token', undefined],
    ['a wrong token', ['bearer', 'abc.def.ghi']],
    ['a backend access token', 'access'],
  ])('refuses a stream with %s at the handshake', async (_name, protocols) => {
    const p =
      protocols === 'access' ? ['bearer', user.accessToken] : (protocols as string[] | undefined);
    const s = connect(`${svc.origins.speech}/v1/listen?${LISTEN_PARAMS}`, p);
    await expect(s.opened).rejects.toThrow('HTTP 401');
  });

  it('refuses audio formats it does not take', async () => {
    const s = connect(
      `${svc.origins.speech}/v1/listen?${LISTEN_PARAMS.replace('sample_rate=16000', 'sample_rate=44100')}`,
      ['bearer', await speechToken()],
    );
    await expect(s.opened).rejects.toThrow('HTTP 400');
  });
});

describe('speech relay', () => {
  const relayUrl = (q = 'speaker=interviewer&latency=fast&keyterms=React,TypeScript') =>
    `${svc.origins.web.replace('http', 'ws')}/api/deepgram/ws?${q}`;

  it('announces itself with Connected and relays results for the speaker', async () => {
    await svc.admin('speech/script', {
      tag: 'interviewer',
      utterances: [{ text: SCRIPT, msPerWord: 150 }],
    });
    await svc.admin('speech/script', { utterances: ['not for the interviewer'] });
    const s = connect(relayUrl(), ['bearer', user.accessToken]);
    await s.opened;
    await waitFor('ready message', () => s.messages.length > 0, 3000);
    expect(s.messages[0]).toEqual({ type: 'Connected' });
    await speak(s.ws);
    await waitFor('UtteranceEnd', () => s.messages.some((m) => m.type === 'UtteranceEnd'), 5000);
    const finals = s.messages
      .filter((m) => m.type === 'Results' && m.is_final)
      .map((m) => m.channel.alternatives[0].transcript);
    expect(finals.join(' ')).toBe(SCRIPT);
    s.ws.close();
    await s.closed;
    const streams = (await svc.admin('speech/streams')).body.streams;
    expect(streams[streams.length - 1].params).toMatchObject({
      tag: 'interviewer',
      model: 'nova-3',
      endpointing: '200',
      encoding: 'linear16',
      keyterm: 'TypeScript',
    });
    await waitFor('upstream closed with the client', () => svc.speech.openCount === 0, 3000);
  });

  it('reports a rate limit with an Error message and close code 1013', async () => {
    await svc.admin('faults', { relayRateLimit: { count: 1, retryAfterMs: 20000 } });
    const s = connect(relayUrl('speaker=user'), ['bearer', user.accessToken]);
    const closed = await s.closed;
    expect(s.messages).toEqual([{ type: 'Error', message: 'rate_limited', retryAfterMs: 20000 }]);
    expect(closed).toEqual({ code: 1013, reason: 'rate-limited' });

    await svc.admin('faults', { relayRateLimit: { count: 1, mode: 'close' } });
    const c = connect(relayUrl('speaker=user'), ['bearer', user.accessToken]);
    expect(await c.closed).toEqual({ code: 1013, reason: 'rate-limited' });
    expect(c.messages).toEqual([]);

    // the switch is spent: the next socket is served
    const ok = connect(relayUrl('speaker=user'), ['bearer', user.accessToken]);
    await waitFor('Connected', () => ok.messages[0]?.type === 'Connected', 3000);
    ok.ws.close();
  });

  it('closes with a chosen code before or after the ready message', async () => {
    await svc.admin('faults', { relayClose: { code: 4005, reason: 'maintenance', afterMs: 0 } });
    const before = connect(relayUrl('speaker=user'), ['bearer', user.accessToken]);
    expect(await before.closed).toEqual({ code: 4005, reason: 'maintenance' });
    expect(before.messages).toEqual([]);

    await svc.admin('faults', {
      relayClose: { code: 1011, reason: 'upstream gone', afterMs: 150 },
    });
    const after = connect(relayUrl('speaker=user'), ['bearer', user.accessToken]);
    expect(await after.closed).toEqual({ code: 1011, reason: 'upstream gone' });
    expect(after.messages).toEqual([{ type: 'Connected' }]);
  });

  it('refuses upgrades while told to, and drops open relays as a lost connection', async () => {
    await svc.admin('faults', { relayRefuse: { count: 1, status: 503 } });
    const refused = connect(relayUrl('speaker=user'), ['bearer', user.accessToken]);
    await expect(refused.opened).rejects.toThrow('HTTP 503');

    const s = connect(relayUrl('speaker=user'), ['bearer', user.accessToken]);
    await waitFor('Connected', () => s.messages[0]?.type === 'Connected', 3000);
    expect((await svc.admin('relays/drop', {})).body).toEqual({ dropped: 1 });
    expect((await s.closed).code).toBe(1006);
    await waitFor('upstream closed with the relay', () => svc.speech.openCount === 0, 3000);
  });

  it('refuses an unknown speaker', async () => {
    const s = connect(relayUrl('speaker=bob'), ['bearer', user.accessToken]);
    await expect(s.opened).rejects.toThrow('HTTP 400');
  });
});
