/**
 * Streaming transcription client: opens one socket per speaker to the speech service, through
 * the product API's relay when it stands, else directly with a short-lived service token, and
 * classifies what comes back.
 */
import type { Speaker } from '../common/transcript';
import type { LiveRecognitionMessage } from './recognitionIntake';
import type { Timers } from './reconnect';

export type SocketLabel = Speaker | 'settings-test';
export type Transport = 'proxy' | 'direct';

export interface OpenSocket {
  ws: WebSocket;
  transport: Transport;
}

export const SOCKET_OPEN_TIMEOUT_MS = 12_000;
export const PROXY_READY_TIMEOUT_MS = 15_000;
export const DEFAULT_RETRY_AFTER_MS = 90_000;
export const MAX_SOCKET_KEYTERMS = 50;
export const DEFAULT_SPEECH_MODEL = 'nova-3';
export const RELAY_PATH = '/api/deepgram/ws';
export const TOKEN_PATH = '/api/deepgram/token';

/** The speech service or its relay is limiting us; try again after `retryAfterMs`. */
export class DeepgramRateLimitError extends Error {
  readonly retryAfterMs: number;
  constructor(retryAfterMs: number = DEFAULT_RETRY_AFTER_MS) {
    super('rate_limited');
    this.name = 'DeepgramRateLimitError';
    this.retryAfterMs = retryAfterMs;
  }
}

// ---------------------------------------------------------------------------------------------
// Messages

export type ParsedLiveMessage =
  | LiveRecognitionMessage
  | { kind: 'proxy_error'; message: string; retryAfterMs?: number }
  | { kind: 'connected' }
  | { kind: 'ignore' };

/** Decodes a socket message's JSON: text as is, byte buffers and views as UTF-8. Throws. */
export function parseWsJsonData(data: unknown): unknown {
  if (typeof data === 'string') return JSON.parse(data);
  if (data instanceof ArrayBuffer) return JSON.parse(new TextDecoder().decode(data));
  if (ArrayBuffer.isView(data)) return JSON.parse(new TextDecoder().decode(data));
  return JSON.parse(String(data));
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

export function parseDeepgramLiveMessage(value: unknown): ParsedLiveMessage {
  if (!isRecord(value)) return { kind: 'ignore' };
  switch (value.type) {
    case 'Error': {
      if (typeof value.message !== 'string') return { kind: 'ignore' };
      const retry = value.retryAfterMs;
      return typeof retry === 'number' && Number.isFinite(retry)
        ? { kind: 'proxy_error', message: value.message, retryAfterMs: retry }
        : { kind: 'proxy_error', message: value.message };
    }
    case 'Connected':
      return { kind: 'connected' };
    case 'UtteranceEnd':
      return { kind: 'utterance_end' };
    case 'SpeechStarted':
      return { kind: 'speech_started' };
    case 'Results': {
      const channel = value.channel;
      const first =
        isRecord(channel) && Array.isArray(channel.alternatives)
          ? channel.alternatives[0]
          : undefined;
      if (!isRecord(first) || typeof first.transcript !== 'string') return { kind: 'ignore' };
      const text = first.transcript.trim();
      if (!text) return { kind: 'ignore' };
      if (value.is_final !== true) return { kind: 'interim', text };
      const confidence = typeof first.confidence === 'number' ? first.confidence : 0.9;
      return { kind: 'final', text, confidence };
    }
    default:
      return { kind: 'ignore' };
  }
}

/** An error text that means "rate limited": "rate_limited", "too many requests" or 429. */
export function isRateLimitMessage(message: string): boolean {
  return message === 'rate_limited' || /too many requests|\b429\b/i.test(message);
}

// ---------------------------------------------------------------------------------------------
// Addresses

export interface SocketOptions {
  lowLatency?: boolean;
}

/** The relay's address: the product API path as a ws(s) URL with speaker, latency, keyterms. */
export function proxySocketUrl(
  apiUrl: string,
  pageHref: string,
  speaker: SocketLabel,
  keyterms: readonly string[],
  { lowLatency = false }: SocketOptions,
): string {
  const url = new URL(apiUrl, pageHref);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  const params = new URLSearchParams({ speaker });
  if (lowLatency) params.set('latency', 'fast');
  // The list is comma-separated, so a term with a comma would arrive as two.
  const terms = keyterms.filter((term) => !term.includes(',')).slice(0, MAX_SOCKET_KEYTERMS);
  if (terms.length > 0) params.set('keyterms', terms.join(','));
  url.search = params.toString();
  return url.toString();
}

const LOCAL_HOST = /^(?:localhost|127\.0\.0\.1|0\.0\.0\.0|\[::1\])(?::\d+)?$/i;

/** The speech service's own streaming address; plain ws only for a service on this machine. */
export function directSocketUrl(speechHost: string, speechModel: string): string {
  const host = speechHost.trim();
  const scheme = LOCAL_HOST.test(host) ? 'ws' : 'wss';
  const params = new URLSearchParams([
    ['model', speechModel.trim() || DEFAULT_SPEECH_MODEL],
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
  return `${scheme}://${host}/v1/listen?${params}`;
}

// ---------------------------------------------------------------------------------------------
// Opening

export type WebSocketFactory = new (url: string, protocols?: string | string[]) => WebSocket;

export interface TranscriptionClientDeps {
  WebSocket: WebSocketFactory;
  fetch(input: string, init?: RequestInit): Promise<Response>;
  /** The URL of a product-API path. */
  getApiUrl(path: string): string;
  /** The signed-in user's access token, or "" when nobody is signed in. */
  getAccessToken(): Promise<string>;
  /** The page's address, against which relative API URLs resolve. */
  pageHref(): string;
  speechHost: string;
  speechModel: string;
  timers: Timers;
}

export interface TranscriptionClient {
  createLiveTranscribeSocket(
    speaker: SocketLabel,
    keyterms?: readonly string[],
    options?: SocketOptions,
  ): Promise<OpenSocket>;
  /** A short-lived token for the speech service itself. */
  requestServiceToken(): Promise<string>;
}

/** Failures of the socket open itself: the relay could not be reached, so go direct. */
class SocketOpenError extends Error {}

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function createTranscriptionClient(deps: TranscriptionClientDeps): TranscriptionClient {
  const { timers } = deps;

  function openSocket(url: string, protocols?: string[]): Promise<WebSocket> {
    return new Promise((resolve, reject) => {
      let ws: WebSocket;
      try {
        ws = protocols ? new deps.WebSocket(url, protocols) : new deps.WebSocket(url);
      } catch {
        reject(new SocketOpenError('WebSocket open failed'));
        return;
      }
      ws.binaryType = 'arraybuffer';
      const done = () => {
        timers.clearTimeout(timer);
        ws.removeEventListener('open', onOpen);
        ws.removeEventListener('error', onFail);
        ws.removeEventListener('close', onFail);
      };
      const onOpen = () => {
        done();
        resolve(ws);
      };
      const onFail = () => {
        done();
        reject(new SocketOpenError('WebSocket open failed'));
      };
      const timer = timers.setTimeout(() => {
        done();
        ws.close();
        reject(new SocketOpenError('WebSocket open timeout'));
      }, SOCKET_OPEN_TIMEOUT_MS);
      ws.addEventListener('open', onOpen);
      ws.addEventListener('error', onFail);
      ws.addEventListener('close', onFail);
    });
  }

  function awaitProxyReady(ws: WebSocket): Promise<void> {
    if (ws.readyState === WS_CLOSING || ws.readyState === WS_CLOSED) {
      return Promise.reject(closedBeforeReady(ws.readyState === WS_CLOSING ? 1001 : 1006, ''));
    }
    return new Promise((resolve, reject) => {
      const done = () => {
        timers.clearTimeout(timer);
        ws.removeEventListener('message', onMessage);
        ws.removeEventListener('close', onClose);
      };
      const onMessage = (event: MessageEvent) => {
        let parsed: ParsedLiveMessage;
        try {
          parsed = parseDeepgramLiveMessage(parseWsJsonData(event.data));
        } catch {
          return;
        }
        if (parsed.kind === 'connected' && typeof event.data === 'string') {
          done();
          resolve();
        } else if (parsed.kind === 'proxy_error' && isRateLimitMessage(parsed.message)) {
          done();
          ws.close();
          reject(new DeepgramRateLimitError(parsed.retryAfterMs ?? DEFAULT_RETRY_AFTER_MS));
        }
      };
      const onClose = (event: CloseEvent) => {
        done();
        reject(closedBeforeReady(event.code, event.reason ?? ''));
      };
      const timer = timers.setTimeout(() => {
        done();
        ws.close();
        reject(new Error('Deepgram proxy ready timeout'));
      }, PROXY_READY_TIMEOUT_MS);
      ws.addEventListener('message', onMessage);
      ws.addEventListener('close', onClose);
    });
  }

  async function requestServiceToken(): Promise<string> {
    try {
      const token = await deps.getAccessToken();
      const response = await deps.fetch(deps.getApiUrl(TOKEN_PATH), {
        method: 'GET',
        credentials: 'same-origin',
        headers: token ? { Authorization: `Bearer ${token}` } : {},
      });
      let body: unknown = {};
      try {
        body = await response.json();
      } catch {
        // An unreadable body counts as empty.
      }
      const record = isRecord(body) ? body : {};
      if (response.status < 200 || response.status > 299) {
        const reason =
          typeof record.error === 'string' && record.error.trim()
            ? record.error.trim()
            : response.statusText;
        throw new Error(`${TOKEN_PATH} returned ${response.status}: ${reason}`);
      }
      const key = typeof record.key === 'string' ? record.key.trim() : '';
      if (!key) throw new Error(`${TOKEN_PATH} did not return a temporary token.`);
      return key;
    } catch (error) {
      throw new Error(`Deepgram token request failed: ${errorMessage(error)}`);
    }
  }

  async function openDirect(): Promise<OpenSocket> {
    try {
      const token = await requestServiceToken();
      const ws = await openSocket(directSocketUrl(deps.speechHost, deps.speechModel), [
        'bearer',
        token,
      ]);
      return { ws, transport: 'direct' };
    } catch (error) {
      throw new Error(
        `Could not open transcription socket. Direct token path failed: ${errorMessage(error)}`,
      );
    }
  }

  return {
    async createLiveTranscribeSocket(speaker, keyterms = [], options = {}) {
      const url = proxySocketUrl(
        deps.getApiUrl(RELAY_PATH),
        deps.pageHref(),
        speaker,
        keyterms,
        options,
      );
      // Browsers cannot set headers on a WebSocket: the relay takes the token as subprotocols.
      const token = await deps.getAccessToken().catch(() => '');
      let ws: WebSocket;
      try {
        ws = await openSocket(url, token ? ['bearer', token] : undefined);
      } catch (error) {
        if (!(error instanceof SocketOpenError)) throw error;
        return openDirect();
      }
      await awaitProxyReady(ws);
      return { ws, transport: 'proxy' };
    },
    requestServiceToken,
  };
}

const WS_CLOSING = 2;
const WS_CLOSED = 3;

function closedBeforeReady(code: number, reason: string): Error {
  if (code === 1013 || /rate-limited/i.test(reason)) return new DeepgramRateLimitError();
  return new Error(`Deepgram proxy closed before ready (${code})`);
}
