// Streaming speech service at /v1/listen: the query parameters, "bearer" subprotocol token,
// KeepAlive/Finalize/CloseStream messages and the "Results", "SpeechStarted", "UtteranceEnd" and
// "Metadata" messages of the speech-to-text service the application streams to. It measures the
// 16 kHz PCM it receives and hands every frame to a recognizer.
import { randomUUID } from 'node:crypto';
import type { IncomingMessage, Server } from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, type WebSocket } from 'ws';
import { signJwt, verifyJwt } from './jwt.ts';
import {
  ScriptedRecognizer,
  type FrameAnalysis,
  type Hypothesis,
  type Recognizer,
  type TranscriptScripts,
} from './recognizer.ts';
import { IdleTimer } from './idle.ts';
import { createGuardedServer, onMessages, refuseUpgrade, type Limits } from './server.ts';
import type { Settings } from './state.ts';

const SAMPLE_RATE = 16000;
/** Frames whose RMS level is above this count as speech. */
export const SPEECH_THRESHOLD_DB = -45;

export function analyseFrame(pcm: Int16Array, startSec: number): FrameAnalysis {
  let sum = 0;
  for (let i = 0; i < pcm.length; i++) sum += pcm[i] * pcm[i];
  const rms = pcm.length ? Math.sqrt(sum / pcm.length) / 32768 : 0;
  const levelDb = rms > 0 ? 20 * Math.log10(rms) : -Infinity;
  const dur = pcm.length / SAMPLE_RATE;
  return {
    samples: pcm.length,
    levelDb,
    speech: levelDb > SPEECH_THRESHOLD_DB,
    start: startSec,
    end: startSec + dur,
  };
}

export interface StreamStats {
  id: string;
  tag: string | null;
  params: Record<string, string>;
  openedAt: string;
  closedAt: string | null;
  closeCode: number | null;
  frames: number;
  bytes: number;
  frameBytes: { min: number; max: number; last: number };
  oddFrames: number;
  keepAlives: number;
  audioSeconds: number;
  speechMs: number;
  silenceMs: number;
  meanLevelDb: number | null;
  peakLevelDb: number | null;
  utterances: number;
  messagesSent: number;
}

export function mintSpeechToken(
  secret: string,
  userId: string,
  ttlSec: number,
): { token: string; exp: number } {
  const iat = Math.floor(Date.now() / 1000);
  const exp = iat + Math.max(1, Math.round(ttlSec));
  return { token: signJwt({ aud: 'speech', sub: userId, iat, exp }, secret), exp };
}

function tokenFrom(req: IncomingMessage): string | null {
  const protocols = String(req.headers['sec-websocket-protocol'] ?? '')
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean);
  const i = protocols.findIndex((p) => p.toLowerCase() === 'bearer' || p.toLowerCase() === 'token');
  if (i >= 0 && protocols[i + 1]) return protocols[i + 1];
  const m = /^(?:Bearer|Token)\s+(\S+)$/i.exec(String(req.headers.authorization ?? ''));
  return m ? m[1] : null;
}

class ListenStream {
  readonly stats: StreamStats;
  private audioSec = 0;
  private inSpeech = false;
  private silenceMs = 0;
  private lastWordEnd: number | null = null;
  private utteranceStart = 0;
  private pendingUtteranceEnd = false;
  private finalsPending = 0;
  private idle: IdleTimer;
  private levelSum = 0;
  private levelFrames = 0;
  private lastHypothesis: Hypothesis | null = null;
  private readonly requestId = randomUUID();
  private readonly endpointingMs: number | null;
  private readonly utteranceEndMs: number | null;
  private readonly interim: boolean;
  private readonly vadEvents: boolean;

  constructor(
    private ws: WebSocket,
    private recognizer: Recognizer,
    private params: URLSearchParams,
    private settings: Settings,
    tag: string | null,
    log: (line: string) => void,
  ) {
    const ep = params.get('endpointing');
    this.endpointingMs = ep === 'false' ? null : Number(ep ?? 10) || 10;
    const ue = params.get('utterance_end_ms');
    this.utteranceEndMs = ue ? Math.max(1000, Number(ue) || 1000) : null;
    this.interim = params.get('interim_results') === 'true';
    this.vadEvents = params.get('vad_events') === 'true';
    this.stats = {
      id: this.requestId,
      tag,
      params: Object.fromEntries(params),
      openedAt: new Date().toISOString(),
      closedAt: null,
      closeCode: null,
      frames: 0,
      bytes: 0,
      frameBytes: { min: 0, max: 0, last: 0 },
      oddFrames: 0,
      keepAlives: 0,
      audioSeconds: 0,
      speechMs: 0,
      silenceMs: 0,
      meanLevelDb: null,
      peakLevelDb: null,
      utterances: 0,
      messagesSent: 0,
    };
    this.idle = new IdleTimer(
      () => this.settings.speechIdleTimeoutMs,
      () =>
        this.ws.close(
          1011,
          'NET-0001: did not receive audio data or a text message within the timeout window',
        ),
    );
    onMessages(ws, log, 'speech', (data, isBinary) => {
      this.idle.touch();
      if (isBinary) this.onAudio(Buffer.isBuffer(data) ? data : Buffer.concat(data as Buffer[]));
      else this.onText(data.toString());
    });
    ws.on('close', (code) => {
      this.recognizer.close?.();
      this.idle.stop();
      this.stats.closedAt = new Date().toISOString();
      this.stats.closeCode = code;
    });
  }

  private send(msg: unknown): void {
    if (this.ws.readyState !== this.ws.OPEN) return;
    this.stats.messagesSent++;
    this.ws.send(JSON.stringify(msg));
  }

  /** `span`: the utterance's audio times, given when the result arrives after they moved on. */
  private results(
    h: Hypothesis,
    isFinal: boolean,
    speechFinal: boolean,
    fromFinalize = false,
    span = { start: this.utteranceStart, end: this.audioSec, silenceMs: this.silenceMs },
  ): void {
    const start = span.start;
    const duration = Math.max(0, span.end - start);
    const per = h.words.length ? duration / h.words.length : 0;
    this.send({
      type: 'Results',
      channel_index: [0, 1],
      duration: round(duration),
      start: round(start),
      is_final: isFinal,
      speech_final: speechFinal,
      channel: {
        alternatives: [
          {
            transcript: h.words.join(' '),
            confidence: h.confidence,
            words: h.words.map((w, i) => ({
              word: w.toLowerCase().replace(/[^\p{L}\p{N}']/gu, ''),
              start: round(start + i * per),
              end: round(start + (i + 1) * per),
              confidence: h.confidence,
              punctuated_word: w,
            })),
          },
        ],
      },
      metadata: {
        request_id: this.requestId,
        model_info: { name: 'scripted', version: 'local', arch: 'script' },
        model_uuid: this.requestId,
      },
      from_finalize: fromFinalize,
    });
    // the last word ends where the speech did, before the silence that ended the utterance
    if (h.words.length) this.lastWordEnd = isFinal ? span.end - span.silenceMs / 1000 : span.end;
  }

  private onAudio(buf: Buffer): void {
    const s = this.stats;
    s.frames++;
    s.bytes += buf.length;
    s.frameBytes = {
      min: s.frames === 1 ? buf.length : Math.min(s.frameBytes.min, buf.length),
      max: Math.max(s.frameBytes.max, buf.length),
      last: buf.length,
    };
    if (buf.length % 2 !== 0) s.oddFrames++;
    const pcm = new Int16Array(Math.floor(buf.length / 2));
    for (let i = 0; i < pcm.length; i++) pcm[i] = buf.readInt16LE(i * 2);
    const frame = analyseFrame(pcm, this.audioSec);
    this.audioSec = frame.end;
    s.audioSeconds = round(this.audioSec);
    const ms = (frame.end - frame.start) * 1000;
    if (Number.isFinite(frame.levelDb)) {
      this.levelSum += frame.levelDb;
      this.levelFrames++;
      s.meanLevelDb = round(this.levelSum / this.levelFrames);
      s.peakLevelDb = round(Math.max(s.peakLevelDb ?? -Infinity, frame.levelDb));
    }
    if (frame.speech) {
      s.speechMs += ms;
      this.silenceMs = 0;
      if (!this.inSpeech) {
        this.inSpeech = true;
        this.utteranceStart = frame.start;
        this.lastHypothesis = null;
        if (this.vadEvents)
          this.send({ type: 'SpeechStarted', channel: [0, 1], timestamp: round(frame.start) });
      }
    } else {
      s.silenceMs += ms;
      this.silenceMs += ms;
    }
    const h = this.recognizer.accept(pcm, frame, this.inSpeech);
    if (h) {
      this.lastHypothesis = h;
      this.pendingUtteranceEnd = true;
      if (this.interim) this.results(h, false, false);
    }
    if (this.inSpeech && this.endpointingMs !== null && this.silenceMs >= this.endpointingMs)
      this.endUtterance(true);
    const longest = this.recognizer.maxUtteranceSec;
    if (this.inSpeech && longest && this.audioSec - this.utteranceStart >= longest) {
      // A long monologue: a final now, and the speech goes on as a new utterance.
      this.endUtterance(false);
      this.inSpeech = true;
      this.utteranceStart = this.audioSec;
    }
    if (
      !this.inSpeech &&
      this.pendingUtteranceEnd &&
      this.finalsPending === 0 &&
      this.utteranceEndMs !== null &&
      this.lastWordEnd !== null &&
      (this.audioSec - this.lastWordEnd) * 1000 >= this.utteranceEndMs
    ) {
      this.pendingUtteranceEnd = false;
      this.send({ type: 'UtteranceEnd', channel: [0, 1], last_word_end: round(this.lastWordEnd) });
    }
  }

  private endUtterance(speechFinal: boolean, fromFinalize = false): void {
    this.inSpeech = false;
    const span = { start: this.utteranceStart, end: this.audioSec, silenceMs: this.silenceMs };
    const deliver = (h: Hypothesis | null) => {
      if (!h) return;
      this.stats.utterances++;
      this.pendingUtteranceEnd = true;
      this.results(h, true, speechFinal, fromFinalize, span);
    };
    const result = this.recognizer.finish();
    if (result instanceof Promise) {
      // UtteranceEnd waits for this final: it must never overtake it.
      this.finalsPending++;
      result.then(deliver, () => {}).finally(() => this.finalsPending--);
    } else deliver(result);
    this.lastHypothesis = null;
  }

  private onText(text: string): void {
    let msg: { type?: unknown };
    try {
      msg = JSON.parse(text);
    } catch {
      return;
    }
    if (msg.type === 'KeepAlive') this.stats.keepAlives++;
    else if (msg.type === 'Finalize') {
      if (this.inSpeech || this.lastHypothesis) this.endUtterance(false, true);
    } else if (msg.type === 'CloseStream') {
      if (this.inSpeech) this.endUtterance(true);
      this.send({
        type: 'Metadata',
        transaction_key: 'deprecated',
        request_id: this.requestId,
        created: this.stats.openedAt,
        duration: round(this.audioSec),
        channels: 1,
        models: [this.requestId],
        model_info: { [this.requestId]: { name: 'scripted', version: 'local', arch: 'script' } },
      });
      this.ws.close(1000);
    }
  }
}

function round(x: number): number {
  return Math.round(x * 1000) / 1000;
}

export interface SpeechServiceOptions {
  secret: string;
  settings: Settings;
  scripts: TranscriptScripts;
  log: (line: string) => void;
  limits?: Partial<Limits>;
  makeRecognizer?: (tag: string | null) => Recognizer;
}

export class SpeechService {
  private wss = new WebSocketServer({
    noServer: true,
    maxPayload: 1024 * 1024,
    handleProtocols: (protocols) =>
      protocols.has('bearer') ? 'bearer' : protocols.has('token') ? 'token' : false,
  });
  readonly streams: StreamStats[] = [];
  private open = new Set<WebSocket>();
  readonly server: Server;
  readonly scripts: TranscriptScripts;
  private readonly secret: string;
  private readonly settings: Settings;
  private readonly log: (line: string) => void;
  private readonly makeRecognizer: (tag: string | null) => Recognizer;

  constructor(opts: SpeechServiceOptions) {
    ({ secret: this.secret, settings: this.settings, scripts: this.scripts, log: this.log } = opts);
    this.makeRecognizer =
      opts.makeRecognizer ?? ((tag) => new ScriptedRecognizer(this.scripts, tag));
    this.server = createGuardedServer({
      name: 'speech',
      routes: [],
      upgrades: [{ path: '/v1/listen', handle: (...a) => this.upgrade(...a) }],
      errorBody: (status) =>
        status === 404
          ? { err_code: 'NOT_FOUND', err_msg: 'Use a WebSocket to /v1/listen' }
          : { err_code: 'Bad Request', err_msg: 'Bad request' },
      log: this.log,
      ...(opts.limits ? { limits: opts.limits } : {}),
    });
  }

  private upgrade(req: IncomingMessage, socket: Duplex, head: Buffer, url: URL): void {
    const token = tokenFrom(req);
    const v = token ? verifyJwt(token, this.secret) : null;
    if (!v?.ok || v.claims.aud !== 'speech') {
      return refuseUpgrade(socket, 401, 'Unauthorized', {
        err_code: 'INVALID_AUTH',
        err_msg: 'Invalid credentials.',
      });
    }
    const p = url.searchParams;
    const bad =
      (p.has('encoding') && p.get('encoding') !== 'linear16') ||
      (p.has('sample_rate') && p.get('sample_rate') !== '16000') ||
      (p.has('channels') && p.get('channels') !== '1');
    if (bad || !p.has('encoding')) {
      return refuseUpgrade(socket, 400, 'Bad Request', {
        err_code: 'Bad Request',
        err_msg:
          'This service takes raw audio as encoding=linear16, sample_rate=16000, channels=1.',
      });
    }
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      const tag = p.get('tag');
      const stream = new ListenStream(
        ws,
        this.makeRecognizer(tag),
        p,
        this.settings,
        tag,
        this.log,
      );
      this.open.add(ws);
      this.streams.push(stream.stats);
      if (this.streams.length > 200) this.streams.splice(0, this.streams.length - 200);
      ws.on('close', () => this.open.delete(ws));
      ws.on('error', () => ws.terminate());
    });
  }

  get openCount(): number {
    return this.open.size;
  }

  close(): void {
    for (const ws of this.open) ws.terminate();
    this.wss.close();
  }
}
