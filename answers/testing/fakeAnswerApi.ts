/**
 * A product API in memory for answer tests and benchmarks: every request is recorded with its
 * parsed body and answered by a response whose streamed body the test writes piece by piece
 * (`send`, `end`, `fail`), or by a status. Aborting a request errors its body as fetch does.
 */
import type { AnswerApi } from '../answerStream';

export interface FakeRequest {
  path: string;
  body: Record<string, unknown>;
  headers: Headers;
  signal: AbortSignal | null;
  aborted(): boolean;
  /** The request was aborted or its body cancelled by the reader. */
  cancelled(): boolean;
  /** Answers with a streamed body (status 200 unless given). */
  open(options?: { status?: number; headers?: Record<string, string> }): FakeStream;
  /** Answers with a status and a small body that must not be read. */
  refuse(status: number): void;
  /** The request fails as a network failure does. */
  fail(error?: unknown): void;
  /** Answers at once with a whole text. */
  reply(text: string, headers?: Record<string, string>): void;
}

export interface FakeStream {
  send(text: string | Uint8Array): void;
  end(): void;
  fail(error?: unknown): void;
}

const encoder = new TextEncoder();

function abortError(): DOMException {
  return new DOMException('The operation was aborted.', 'AbortError');
}

export function createFakeAnswerApi(token = 'token-1') {
  const requests: FakeRequest[] = [];
  let currentToken = token;
  const waiters: (() => void)[] = [];

  const api: AnswerApi = {
    getCachedAccessToken: async () => currentToken,
    apiFetch: (target, init = {}) =>
      new Promise<Response>((resolve, reject) => {
        const path = typeof target === 'string' ? target : target.url;
        const signal = init.signal ?? null;
        let streamController: ReadableStreamDefaultController<Uint8Array> | null = null;
        let settled = false;
        let bodyCancelled = false;
        const onAbort = () => {
          if (!settled) reject(abortError());
          settled = true;
          try {
            streamController?.error(abortError());
          } catch {
            // already closed
          }
        };
        if (signal?.aborted) {
          reject(abortError());
          return;
        }
        signal?.addEventListener('abort', onAbort, { once: true });
        const settle = (response: Response) => {
          if (settled) return;
          settled = true;
          resolve(response);
        };
        const request: FakeRequest = {
          path,
          body: JSON.parse(String(init.body ?? '{}')) as Record<string, unknown>,
          headers: new Headers(init.headers),
          signal,
          aborted: () => signal?.aborted ?? false,
          cancelled: () => bodyCancelled || (signal?.aborted ?? false),
          open(options = {}) {
            const body = new ReadableStream<Uint8Array>({
              start(controller) {
                streamController = controller;
              },
              cancel() {
                bodyCancelled = true;
              },
            });
            settle(new Response(body, { status: options.status ?? 200, headers: options.headers }));
            return {
              send(text) {
                streamController?.enqueue(typeof text === 'string' ? encoder.encode(text) : text);
              },
              end() {
                try {
                  streamController?.close();
                } catch {
                  // aborted meanwhile
                }
              },
              fail(error = new TypeError('network error')) {
                try {
                  streamController?.error(error);
                } catch {
                  // aborted meanwhile
                }
              },
            };
          },
          refuse(status) {
            settle(new Response(JSON.stringify({ error: 'refused' }), { status }));
          },
          fail(error = new TypeError('Failed to fetch')) {
            if (settled) return;
            settled = true;
            reject(error);
          },
          reply(text, headers) {
            const stream = request.open({ headers });
            stream.send(text);
            stream.end();
          },
        };
        requests.push(request);
        waiters.splice(0).forEach((wake) => wake());
      }),
  };

  return {
    api,
    requests,
    setToken(value: string) {
      currentToken = value;
    },
    /** Requests to one path, oldest first. */
    to(path: string): FakeRequest[] {
      return requests.filter((request) => request.path === path);
    },
    /** Resolves when a request arrives (at once when there are already `count`). */
    async waitForRequests(count: number): Promise<void> {
      while (requests.length < count) await new Promise<void>((wake) => waiters.push(wake));
    },
  };
}

export type FakeAnswerApi = ReturnType<typeof createFakeAnswerApi>;
