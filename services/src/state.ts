// Runtime settings and fault switches, changed through the admin endpoints.
export interface Settings {
  /** Access-token lifetime in seconds. */
  accessTokenTtlSec: number;
  /** How long a used refresh token may still be presented (concurrent refreshes), seconds. */
  refreshReuseWindowSec: number;
  /** Local answer writer: time to first token and pace. */
  answerFirstTokenMs: number;
  answerCharsPerSec: number;
  /** Speech token lifetime (seconds) and idle timeout of the speech socket (ms). */
  speechTokenTtlSec: number;
  speechIdleTimeoutMs: number;
  /** Optional OpenAI-compatible model for answers. The key is never logged or returned. */
  answerModelBaseUrl: string;
  answerModelKey: string;
  answerModelName: string;
}

export function defaultSettings(env: NodeJS.ProcessEnv = process.env): Settings {
  const num = (v: string | undefined, d: number) =>
    v !== undefined && v !== '' && Number.isFinite(Number(v)) ? Number(v) : d;
  return {
    accessTokenTtlSec: num(env.QUILLORY_ACCESS_TOKEN_TTL_SEC, 3600),
    refreshReuseWindowSec: num(env.QUILLORY_REFRESH_REUSE_WINDOW_SEC, 10),
    answerFirstTokenMs: num(env.QUILLORY_ANSWER_FIRST_TOKEN_MS, 350),
    answerCharsPerSec: num(env.QUILLORY_ANSWER_CHARS_PER_SEC, 600),
    speechTokenTtlSec: num(env.QUILLORY_SPEECH_TOKEN_TTL_SEC, 60),
    speechIdleTimeoutMs: num(env.QUILLORY_SPEECH_IDLE_TIMEOUT_MS, 10000),
    answerModelBaseUrl: env.QUILLORY_ANSWER_MODEL_URL ?? '',
    answerModelKey: env.QUILLORY_ANSWER_MODEL_KEY ?? '',
    answerModelName: env.QUILLORY_ANSWER_MODEL_NAME ?? '',
  };
}

export type AnswerEndpoint = 'answer' | 'prefetch';

export interface Faults {
  /** Fail the next `count` answer requests (of the named endpoints) with `status`. */
  failAnswers: { count: number; status: number; endpoints: AnswerEndpoint[] } | null;
  /** Break the next `count` answer streams after `afterChars` characters. */
  breakStream: { count: number; afterChars: number; endpoints: AnswerEndpoint[] } | null;
  /** Extra delay before the first token of every answer, ms. */
  firstTokenDelayMs: number;
  /** Relay: refuse the next `count` sockets as rate-limited. */
  relayRateLimit: { count: number; retryAfterMs: number | null; mode: 'message' | 'close' } | null;
  /** Relay: close the next `count` sockets with this code after `afterMs` (0: before ready). */
  relayClose: { count: number; code: number; reason: string; afterMs: number } | null;
  /** Relay: refuse the next `count` socket upgrades with this HTTP status. */
  relayRefuse: { count: number; status: number } | null;
  /** Token endpoint: fail the next `count` requests with `status`. */
  failSpeechToken: { count: number; status: number } | null;
}

export function noFaults(): Faults {
  return {
    failAnswers: null,
    breakStream: null,
    firstTokenDelayMs: 0,
    relayRateLimit: null,
    relayClose: null,
    relayRefuse: null,
    failSpeechToken: null,
  };
}

/** Takes one use of a counted fault; returns it when it applies, clearing it when spent. */
export function takeFault<K extends keyof Faults>(
  faults: Faults,
  key: K,
  applies: (f: NonNullable<Faults[K]>) => boolean = () => true,
): NonNullable<Faults[K]> | null {
  const f = faults[key] as (NonNullable<Faults[K]> & { count: number }) | null;
  if (!f || f.count <= 0 || !applies(f)) return null;
  f.count -= 1;
  const copy = Object.assign({}, f) as NonNullable<Faults[K]>;
  if (f.count <= 0) (faults[key] as unknown) = null;
  return copy;
}
