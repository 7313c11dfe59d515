/**
 * The product API's answer streams: POSTing an answer or prefetch body, and reading the streamed
 * Markdown body as UTF-8 text piece by piece. A stream that sends nothing for too long is ended
 * with a `StreamStalledError`, so a hung connection never leaves an answer waiting forever.
 */
import type { ApiClient } from './apiClient';
import type { LiveRuntime } from '../common/liveRuntime';

/** A stream that sends no bytes for this long is ended as stalled. */
export const ANSWER_STREAM_STALL_MS = 20_000;

export type AnswerApi = Pick<ApiClient, 'apiFetch' | 'getCachedAccessToken'>;
export type StreamTimers = Pick<LiveRuntime, 'setTimeout' | 'clearTimeout'>;

export class StreamStalledError extends Error {
  constructor(ms: number) {
    super(`Answer stream stalled: no data for ${Math.round(ms / 1000)} s.`);
    this.name = 'StreamStalledError';
  }
}

/** POSTs a JSON body to a product-API path (the bearer token is added by the API client). */
export function postAnswerRequest(
  api: AnswerApi,
  path: string,
  body: unknown,
  signal: AbortSignal,
): Promise<Response> {
  return api.apiFetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    signal,
  });
}

/** An abort as the platform reports it, or as a stream library rewords it. */
export function isAbortError(error: unknown): boolean {
  if (error instanceof Error && error.name === 'AbortError') return true;
  if (error instanceof DOMException && error.name === 'AbortError') return true;
  const text = String(error instanceof Error ? error.message : error);
  return text.includes('AbortError') || text.includes('Lock broken');
}

export interface ReadStreamOptions {
  timers: StreamTimers;
  /** Ends the stream when no bytes arrive for this long; 0 turns the limit off. */
  stallMs?: number;
  /** When this aborts, reading stops with the abort's error. */
  signal?: AbortSignal;
}

/**
 * Reads a body as UTF-8 text, handing each decoded piece (never a split character) to `onText`.
 * Resolves at the end of the body; rejects when reading fails, the signal aborts or the stream
 * stalls (the reader is cancelled then).
 */
export async function readTextStream(
  body: ReadableStream<Uint8Array>,
  onText: (piece: string) => void,
  { timers, stallMs = ANSWER_STREAM_STALL_MS, signal }: ReadStreamOptions,
): Promise<void> {
  const reader = body.getReader();
  const decoder = new TextDecoder('utf-8');
  let stallTimer: unknown = null;
  let rejectRead: ((error: unknown) => void) | null = null;
  const fail = (error: unknown) => {
    rejectRead?.(error);
    reader.cancel(error).catch(() => {});
  };
  const onAbort = () => fail(signal?.reason ?? new DOMException('Aborted', 'AbortError'));
  signal?.addEventListener('abort', onAbort, { once: true });
  try {
    if (signal?.aborted) throw signal.reason ?? new DOMException('Aborted', 'AbortError');
    for (;;) {
      const chunk = await new Promise<ReadableStreamReadResult<Uint8Array>>((resolve, reject) => {
        rejectRead = reject;
        if (stallMs > 0) {
          stallTimer = timers.setTimeout(() => fail(new StreamStalledError(stallMs)), stallMs);
        }
        reader.read().then(resolve, reject);
      });
      if (stallTimer !== null) timers.clearTimeout(stallTimer);
      stallTimer = null;
      if (chunk.done) break;
      const piece = decoder.decode(chunk.value, { stream: true });
      if (piece) onText(piece);
    }
    const rest = decoder.decode();
    if (rest) onText(rest);
  } finally {
    if (stallTimer !== null) timers.clearTimeout(stallTimer);
    rejectRead = null;
    signal?.removeEventListener('abort', onAbort);
  }
}
