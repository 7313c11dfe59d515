// Product API under the product's web origin: answers, prefetch, warm-up, the speech token and
// relay socket, assistants, account deletion, the release list and user feedback. Every endpoint
// needs the signed-in user's bearer token.
import { randomUUID } from 'node:crypto';
import { STATUS_CODES, type IncomingMessage, type ServerResponse } from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocket, WebSocketServer } from 'ws';
import { answerMode, streamFromModel, writeLocalAnswer, type AnswerRequest } from './answers.ts';
import type { AuthService, Caller } from './auth.ts';
import { HttpError, bearerToken, readJson, sendJson } from './http.ts';
import { onMessages, refuseUpgrade, type Route, type RouteContext } from './server.ts';
import { mintSpeechToken } from './speech.ts';
import { takeFault, type AnswerEndpoint, type Faults, type Settings } from './state.ts';
import type { Row, Store } from './store.ts';
import type { UpdateServer } from './updates.ts';

export const EXPOSED_HEADERS = [
  'x-velmo-ai-mode',
  'x-velmo-flow-request-id',
  'x-velmo-ai-model',
  'x-velmo-ai-provider',
  'x-velmo-ai-auth-ms',
  'x-velmo-ai-context-ms',
  'x-velmo-ai-prep-ms',
];

const UUID_RE = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const SPEAKERS = new Set(['user', 'interviewer', 'settings-test']);

/** The model name the caller asked for; it is echoed in a header, so only plain short names pass. */
function answerModelName(v: unknown): string {
  if (v === undefined || v === null) return 'gpt-4';
  if (typeof v !== 'string' || !/^[\x21-\x7e]{1,100}$/.test(v))
    throw new HttpError(400, { error: 'answerModel must be a model name' });
  return v;
}

/** Deterministic chunk sizes (1–48 bytes) so streams split text, even characters, arbitrarily. */
function* chunkSizes(seed: number): Generator<number> {
  let x = seed >>> 0 || 1;
  for (;;) {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    yield 1 + (x % 48);
  }
}

const sleep = (ms: number, signal: AbortSignal) =>
  new Promise<void>((resolve) => {
    if (ms <= 0 || signal.aborted) return resolve();
    const onAbort = () => {
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(() => {
      signal.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    signal.addEventListener('abort', onAbort, { once: true });
  });

function assistantJson(r: Row) {
  return {
    _id: r.id,
    id: r.id,
    company: r.company ?? '',
    createdAt: r.created_at,
    customInstructions: r.custom_instructions ?? null,
    notes: r.notes ?? null,
    resumeId: r.resume_id ?? null,
    resumeText: r.resume_text ?? null,
    projectContext: r.project_context ?? null,
    isAssistant: !!r.is_assistant,
  };
}

/** Answer requests carry the résumé, job description and screenshots. */
const ANSWER_BODY_LIMIT = 16 * 1024 * 1024;
const MEETING_BODY_LIMIT = 256 * 1024;

export const FEEDBACK_KINDS = ['bug', 'idea', 'other'] as const;
export const FEEDBACK_MAX_CHARS = 5000;
/** The newest entries kept; older ones are dropped. */
const FEEDBACK_KEPT = 500;

export interface FeedbackEntry {
  id: string;
  userId: string;
  kind: (typeof FEEDBACK_KINDS)[number];
  message: string;
  appVersion: string | null;
  receivedAt: string;
}

/** A feedback body: a message of 1 to 5000 characters, a kind, optionally the app's version. */
export function readFeedback(body: unknown): Omit<FeedbackEntry, 'id' | 'userId' | 'receivedAt'> {
  const bad = (error: string): never => {
    throw new HttpError(400, { error });
  };
  if (!body || typeof body !== 'object' || Array.isArray(body)) bad('A JSON object is required.');
  const b = body as Record<string, unknown>;
  const message = typeof b.message === 'string' ? b.message.trim() : bad('message must be text');
  if (!message) bad('Feedback message is required.');
  if ([...message].length > FEEDBACK_MAX_CHARS)
    bad(`Feedback is limited to ${FEEDBACK_MAX_CHARS} characters.`);
  const kind = b.kind ?? 'other';
  if (!FEEDBACK_KINDS.includes(kind as FeedbackEntry['kind']))
    bad(`kind must be one of ${FEEDBACK_KINDS.join(', ')}`);
  const version = b.appVersion ?? null;
  if (version !== null && (typeof version !== 'string' || !/^v?\d+(\.\d+){0,3}$/.test(version)))
    bad('appVersion must look like 1.2.3');
  return { kind: kind as FeedbackEntry['kind'], message, appVersion: version as string | null };
}

export interface ProductApiOptions {
  store: Store;
  auth: AuthService;
  secret: string;
  settings: Settings;
  faults: Faults;
  updates: UpdateServer;
  speechUrl: () => string;
  log: (line: string) => void;
}

export class ProductApi {
  private relayWss = new WebSocketServer({
    noServer: true,
    maxPayload: 1024 * 1024,
    handleProtocols: (p) => (p.has('bearer') ? 'bearer' : false),
  });
  private relays = new Set<WebSocket>();
  /** Feedback received, oldest first. */
  readonly feedback: FeedbackEntry[] = [];

  private readonly store: Store;
  private readonly auth: AuthService;
  private readonly secret: string;
  private readonly settings: Settings;
  private readonly faults: Faults;
  private readonly updates: UpdateServer;
  private readonly speechUrl: () => string;
  private readonly log: (line: string) => void;

  constructor(opts: ProductApiOptions) {
    ({
      store: this.store,
      auth: this.auth,
      secret: this.secret,
      settings: this.settings,
      faults: this.faults,
      updates: this.updates,
      speechUrl: this.speechUrl,
      log: this.log,
    } = opts);
  }

  private caller(req: IncomingMessage): Caller {
    const v = this.auth.verifyAccessToken(bearerToken(req));
    if (!v.ok) throw new HttpError(401, { error: 'Unauthorized' });
    return v.caller;
  }

  /** Every endpoint needs the signed-in user; bodies are read only after that check. */
  routes(origin: () => string): Route[] {
    const signedIn =
      (handle: (c: RouteContext, caller: Caller) => Promise<void> | void) => (c: RouteContext) =>
        handle(c, this.caller(c.req));
    const route = (
      method: string,
      path: string | RegExp,
      handle: (c: RouteContext, caller: Caller) => Promise<void> | void,
      bodyLimit?: number,
    ): Route => ({ method, path, handle: signedIn(handle), ...(bodyLimit ? { bodyLimit } : {}) });
    const meeting = /^\/api\/meetings\/([^/]+)$/;
    return [
      route(
        'POST',
        '/api/ai/answer',
        ({ req, res }) => this.answer(req, res, 'answer'),
        ANSWER_BODY_LIMIT,
      ),
      route(
        'POST',
        '/api/ai/prefetch',
        ({ req, res }) => this.answer(req, res, 'prefetch'),
        ANSWER_BODY_LIMIT,
      ),
      route('POST', '/api/ai/warmup', ({ req, res }) => this.warmup(req, res), ANSWER_BODY_LIMIT),
      route('GET', '/api/deepgram/token', ({ res }, caller) => this.speechToken(res, caller)),
      route('GET', '/api/meetings', ({ res }, caller) => this.listMeetings(res, caller)),
      route(
        'POST',
        '/api/meetings',
        ({ req, res }, caller) => this.saveMeeting(req, res, caller, null),
        MEETING_BODY_LIMIT,
      ),
      route(
        'PATCH',
        meeting,
        ({ req, res, params }, caller) => this.saveMeeting(req, res, caller, params[0]!),
        MEETING_BODY_LIMIT,
      ),
      route('DELETE', meeting, ({ res, params }, caller) =>
        this.deleteMeeting(res, caller, params[0]!),
      ),
      route('POST', '/api/account/delete', ({ res }, caller) => {
        this.auth.deleteUser(caller.userId);
        sendJson(res, 200, { ok: true });
      }),
      route('GET', '/api/releases/all', ({ res }) =>
        sendJson(res, 200, this.updates.list(origin()), { 'cache-control': 'no-store' }),
      ),
      route('POST', '/api/feedback', async ({ req, res }, caller) => {
        const entry: FeedbackEntry = {
          id: randomUUID(),
          userId: caller.userId,
          ...readFeedback(await readJson(req, (m) => ({ error: m }))),
          receivedAt: new Date().toISOString(),
        };
        this.feedback.push(entry);
        if (this.feedback.length > FEEDBACK_KEPT) this.feedback.shift();
        sendJson(res, 201, { id: entry.id, receivedAt: entry.receivedAt });
      }),
    ];
  }

  // ---- answers --------------------------------------------------------------------------------

  private async answer(
    req: IncomingMessage,
    res: ServerResponse,
    endpoint: AnswerEndpoint,
  ): Promise<void> {
    const t0 = performance.now();
    const body = (await readJson(req, (m) => ({ error: m }))) as AnswerRequest | undefined;
    if (
      !body ||
      typeof body !== 'object' ||
      typeof body.focusQuestion !== 'string' ||
      body.focusQuestion.trim() === ''
    ) {
      throw new HttpError(400, { error: 'focusQuestion is required' });
    }
    const fail = takeFault(this.faults, 'failAnswers', (f) => f.endpoints.includes(endpoint));
    if (fail) throw new HttpError(fail.status, { error: `Injected failure (${fail.status})` });
    const brk = takeFault(this.faults, 'breakStream', (f) => f.endpoints.includes(endpoint));
    const mode = answerMode(body);
    const useModel = !!(this.settings.answerModelBaseUrl && this.settings.answerModelKey);
    const model = useModel
      ? this.settings.answerModelName || 'gpt-4o-mini'
      : answerModelName(body.answerModel);
    const prepMs = Math.round(performance.now() - t0);
    res.writeHead(200, {
      'content-type': 'text/markdown; charset=utf-8',
      'cache-control': 'no-store',
      'x-velmo-ai-mode': mode,
      'x-velmo-flow-request-id': randomUUID(),
      'x-velmo-ai-model': model,
      'x-velmo-ai-provider': useModel ? 'openai-compatible' : 'local',
      'x-velmo-ai-auth-ms': '0',
      'x-velmo-ai-context-ms': '0',
      'x-velmo-ai-prep-ms': String(prepMs),
    });
    res.flushHeaders();
    const ac = new AbortController();
    res.on('close', () => ac.abort());
    await sleep(this.settings.answerFirstTokenMs + this.faults.firstTokenDelayMs, ac.signal);
    let sentChars = 0;
    const limit = brk ? brk.afterChars : Infinity;
    /** Writes text, honouring the break switch; false once the stream is over. */
    const write = async (text: string): Promise<boolean> => {
      if (ac.signal.aborted) return false;
      const chars = Array.from(text);
      const room = limit - sentChars;
      const part = chars.length > room ? chars.slice(0, Math.max(0, room)).join('') : text;
      sentChars += Math.min(chars.length, Math.max(0, room));
      if (part) await new Promise<void>((r) => res.write(part, () => r()));
      if (sentChars >= limit) {
        res.destroy(); // the connection breaks mid-body, as a failing upstream would
        return false;
      }
      return true;
    };
    try {
      if (useModel) {
        for await (const piece of streamFromModel(
          this.settings.answerModelBaseUrl,
          this.settings.answerModelKey,
          model,
          body,
          mode,
          ac.signal,
        )) {
          if (!(await write(piece))) return;
        }
      } else {
        const bytes = Buffer.from(writeLocalAnswer(body, mode));
        const sizes = chunkSizes(bytes.length * 31 + String(body.focusQuestion).length);
        let off = 0;
        const decoder = new TextDecoder();
        while (off < bytes.length) {
          const n = Math.min(sizes.next().value as number, bytes.length - off);
          const chunk = bytes.subarray(off, off + n);
          off += n;
          // the break switch counts characters; pacing counts bytes
          if (brk) {
            if (!(await write(decoder.decode(chunk, { stream: true })))) return;
          } else {
            if (ac.signal.aborted) return;
            await new Promise<void>((r) => res.write(chunk, () => r()));
          }
          if (this.settings.answerCharsPerSec > 0)
            await sleep((n / this.settings.answerCharsPerSec) * 1000, ac.signal);
        }
        if (brk) await write(decoder.decode());
      }
      res.end();
    } catch (e) {
      this.log(`answer stream failed: ${e instanceof Error ? e.message : String(e)}`);
      res.destroy();
    }
  }

  private async warmup(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const t0 = performance.now();
    const body = (await readJson(req, (m) => ({ error: m }))) as
      Record<string, unknown> | undefined;
    const prefix = [
      'company',
      'role',
      'jd',
      'resume',
      'customPrompt',
      'projectContext',
      'interviewType',
    ]
      .map((k) => (typeof body?.[k] === 'string' ? (body[k] as string) : ''))
      .join('\n');
    const total = Math.round(performance.now() - t0);
    sendJson(res, 200, {
      ok: true,
      warmMs: total,
      totalMs: total,
      prefixLen: prefix.trim().length,
    });
  }

  private speechToken(res: ServerResponse, caller: Caller): void {
    const fail = takeFault(this.faults, 'failSpeechToken');
    if (fail) throw new HttpError(fail.status, { error: `Injected failure (${fail.status})` });
    const { token } = mintSpeechToken(this.secret, caller.userId, this.settings.speechTokenTtlSec);
    sendJson(
      res,
      200,
      { key: token, expires_in: this.settings.speechTokenTtlSec },
      { 'cache-control': 'no-store' },
    );
  }

  // ---- assistants -----------------------------------------------------------------------------

  private listMeetings(res: ServerResponse, caller: Caller): void {
    const rows = this.store.db
      .prepare(
        'SELECT * FROM meetings WHERE user_id = ? AND is_assistant = 1 ORDER BY created_at DESC',
      )
      .all(caller.userId) as Row[];
    const t = this.store.table('meetings')!;
    sendJson(res, 200, { meetings: rows.map((r) => assistantJson(this.store.decodeRow(t, r))) });
  }

  private async saveMeeting(
    req: IncomingMessage,
    res: ServerResponse,
    caller: Caller,
    id: string | null,
  ): Promise<void> {
    const body = (await readJson(req, (m) => ({ error: m }))) as
      Record<string, unknown> | undefined;
    if (!body || typeof body !== 'object' || Array.isArray(body))
      throw new HttpError(400, { error: 'A JSON body is required' });
    const t = this.store.table('meetings')!;
    const text = (key: string, max: number): string | null | undefined => {
      const v = body[key];
      if (v === undefined) return undefined;
      if (v === null) return null;
      if (typeof v !== 'string') throw new HttpError(400, { error: `${key} must be text` });
      if (v.length > max) throw new HttpError(400, { error: `${key} is too long` });
      return v;
    };
    const company = text('company', 200);
    const fields: Record<string, unknown> = {};
    if (company !== undefined) {
      if (!company || !company.trim())
        throw new HttpError(400, { error: 'Assistant name is required.' });
      fields.company = company.trim();
    } else if (id === null) throw new HttpError(400, { error: 'Assistant name is required.' });
    const map: [string, string, number][] = [
      ['customInstructions', 'custom_instructions', 20000],
      ['resumeText', 'resume_text', 60000],
      ['projectContext', 'project_context', 20000],
    ];
    for (const [k, col, max] of map) {
      const v = text(k, max);
      if (v !== undefined) fields[col] = v;
    }
    const resumeId = text('resumeId', 64);
    if (resumeId !== undefined) {
      if (resumeId !== null && resumeId !== '') {
        const owned =
          UUID_RE.test(resumeId) &&
          this.store.db
            .prepare('SELECT 1 FROM resumes WHERE id = ? AND user_id = ?')
            .get(resumeId, caller.userId);
        if (!owned) throw new HttpError(400, { error: 'Linked document not found' });
        fields.resume_id = resumeId;
      } else fields.resume_id = null;
    }
    if (body.isAssistant !== undefined) fields.is_assistant = body.isAssistant === false ? 0 : 1;
    const db = this.store.db;
    if (id === null) {
      const row = {
        id: randomUUID(),
        user_id: caller.userId,
        created_at: new Date().toISOString(),
        is_assistant: 1,
        ...fields,
      };
      const cols = Object.keys(row);
      db.prepare(
        `INSERT INTO meetings (${cols.map((c) => `"${c}"`).join(', ')}) VALUES (${cols.map(() => '?').join(', ')})`,
      ).run(...cols.map((c) => (row as Record<string, unknown>)[c] ?? null));
      const saved = this.store.rowsByIds(t, [row.id])[0];
      this.store.emit(t, 'INSERT', saved, null);
      return sendJson(res, 201, assistantJson(saved));
    }
    const old = UUID_RE.test(id)
      ? (db
          .prepare('SELECT * FROM meetings WHERE id = ? AND user_id = ?')
          .get(id, caller.userId) as Row | undefined)
      : undefined;
    if (!old) throw new HttpError(404, { error: 'Assistant not found' });
    const cols = Object.keys(fields);
    if (cols.length) {
      db.prepare(
        `UPDATE meetings SET ${cols.map((c) => `"${c}" = ?`).join(', ')} WHERE id = ? AND user_id = ?`,
      ).run(...cols.map((c) => fields[c] ?? null), id, caller.userId);
    }
    const saved = this.store.rowsByIds(t, [id])[0];
    this.store.emit(t, 'UPDATE', saved, this.store.decodeRow(t, old));
    sendJson(res, 200, assistantJson(saved));
  }

  private deleteMeeting(res: ServerResponse, caller: Caller, id: string): void {
    const t = this.store.table('meetings')!;
    const old = UUID_RE.test(id)
      ? (this.store.db
          .prepare('SELECT * FROM meetings WHERE id = ? AND user_id = ?')
          .get(id, caller.userId) as Row | undefined)
      : undefined;
    if (!old) throw new HttpError(404, { error: 'Assistant not found' });
    this.store.db
      .prepare('DELETE FROM meetings WHERE id = ? AND user_id = ?')
      .run(id, caller.userId);
    this.store.emit(t, 'DELETE', null, this.store.decodeRow(t, old));
    sendJson(res, 200, { ok: true, id });
  }

  // ---- speech relay ---------------------------------------------------------------------------

  handleRelayUpgrade(req: IncomingMessage, socket: Duplex, head: Buffer, url: URL): void {
    const protocols = String(req.headers['sec-websocket-protocol'] ?? '')
      .split(',')
      .map((s) => s.trim());
    const i = protocols.findIndex((p) => p.toLowerCase() === 'bearer');
    const token = i >= 0 ? (protocols[i + 1] ?? null) : bearerToken(req);
    const v = this.auth.verifyAccessToken(token);
    if (!v.ok) {
      return refuseUpgrade(socket, 401, 'Unauthorized', { error: 'Unauthorized' });
    }
    const speaker = url.searchParams.get('speaker') ?? '';
    if (!SPEAKERS.has(speaker)) {
      return refuseUpgrade(socket, 400, 'Bad Request');
    }
    const refused = takeFault(this.faults, 'relayRefuse');
    if (refused) {
      return refuseUpgrade(socket, refused.status, STATUS_CODES[refused.status] ?? 'Refused', {
        error: 'relay unavailable',
      });
    }
    const caller = v.caller;
    this.relayWss.handleUpgrade(req, socket, head, (ws) => this.relay(ws, caller, url));
  }

  private relay(ws: WebSocket, caller: Caller, url: URL): void {
    this.relays.add(ws);
    ws.on('close', () => this.relays.delete(ws));
    ws.on('error', () => ws.terminate());
    const limited = takeFault(this.faults, 'relayRateLimit');
    if (limited) {
      if (limited.mode === 'message') {
        ws.send(
          JSON.stringify({
            type: 'Error',
            message: 'rate_limited',
            ...(limited.retryAfterMs !== null ? { retryAfterMs: limited.retryAfterMs } : {}),
          }),
        );
      }
      ws.close(1013, 'rate-limited');
      return;
    }
    const closing = takeFault(this.faults, 'relayClose');
    if (closing && closing.afterMs <= 0) {
      ws.close(closing.code, closing.reason);
      return;
    }
    const p = new URLSearchParams({
      model: 'nova-3',
      language: 'en-US',
      smart_format: 'false',
      punctuate: 'false',
      filler_words: 'true',
      interim_results: 'true',
      endpointing: url.searchParams.get('latency') === 'fast' ? '200' : '300',
      utterance_end_ms: '1000',
      vad_events: 'true',
      encoding: 'linear16',
      sample_rate: '16000',
      channels: '1',
      tag: url.searchParams.get('speaker') ?? '',
    });
    for (const term of (url.searchParams.get('keyterms') ?? '')
      .split(',')
      .map((s) => s.trim())
      .filter(Boolean)
      .slice(0, 50)) {
      p.append('keyterm', term.slice(0, 100));
    }
    const { token } = mintSpeechToken(this.secret, caller.userId, this.settings.speechTokenTtlSec);
    const upstream = new WebSocket(`${this.speechUrl()}/v1/listen?${p}`, ['bearer', token]);
    const pending: { data: Buffer | string; binary: boolean }[] = [];
    let ready = false;
    upstream.on('open', () => {
      ready = true;
      ws.send(JSON.stringify({ type: 'Connected' }));
      for (const m of pending.splice(0)) upstream.send(m.data, { binary: m.binary });
      if (closing)
        setTimeout(() => ws.close(closing.code, closing.reason), closing.afterMs).unref();
    });
    upstream.on('message', (data, binary) => {
      if (ws.readyState === ws.OPEN) ws.send(data as Buffer, { binary }); // text stays text, without a decode and re-encode;
    });
    const failUpstream = (message: string) => {
      if (ws.readyState === ws.OPEN) {
        ws.send(JSON.stringify({ type: 'Error', message }));
        ws.close(1011, 'upstream unavailable');
      }
    };
    upstream.on('unexpected-response', (_req, r) => {
      failUpstream(`speech service refused the stream (${r.statusCode})`);
      upstream.terminate();
    });
    upstream.on('error', () => failUpstream('speech service unavailable'));
    upstream.on('close', (code, reason) => {
      if (ws.readyState !== ws.OPEN) return;
      const sendable = code >= 1000 && code < 5000 && ![1004, 1005, 1006, 1015].includes(code);
      ws.close(sendable ? code : 1011, reason.toString().slice(0, 120));
    });
    onMessages(ws, this.log, 'relay', (data, binary) => {
      const d = binary ? (data as Buffer) : data.toString();
      if (ready && upstream.readyState === upstream.OPEN) upstream.send(d, { binary });
      else if (!ready && pending.length < 500) pending.push({ data: d, binary });
    });
    ws.on('close', () => {
      if (upstream.readyState === upstream.OPEN) upstream.close(1000);
      else upstream.terminate();
    });
  }

  get relayCount(): number {
    return this.relays.size;
  }

  /** Drops every relay socket as a lost connection would; answers how many. */
  dropRelays(): number {
    const count = this.relays.size;
    for (const ws of this.relays) ws.terminate();
    return count;
  }

  close(): void {
    for (const ws of this.relays) ws.terminate();
    this.relayWss.close();
  }
}
