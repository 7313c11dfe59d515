// Admin and fault switches at /__admin/..., for tests and local runs. Only loopback callers that
// present the per-start token from <data>/admin-token are answered.
import { timingSafeEqual } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { AuthService } from './auth.ts';
import { HttpError, isLoopback, readJson, sendJson } from './http.ts';
import type { ProductApi } from './product.ts';
import type { RealtimeService } from './realtime.ts';
import type { ScriptedUtterance } from './recognizer.ts';
import type { Route } from './server.ts';
import type { SpeechService } from './speech.ts';
import type { Store } from './store.ts';
import type { UpdateServer } from './updates.ts';
import {
  defaultSettings,
  noFaults,
  type AnswerEndpoint,
  type Faults,
  type Settings,
} from './state.ts';

type Obj = Record<string, unknown>;

function bad(message: string): never {
  throw new HttpError(400, { error: message });
}

const int = (v: unknown, name: string, min = 0, max = Number.MAX_SAFE_INTEGER): number => {
  if (typeof v !== 'number' || !Number.isInteger(v) || v < min || v > max)
    bad(`${name} must be a whole number from ${min} to ${max}`);
  return v;
};

function endpoints(v: unknown): AnswerEndpoint[] {
  if (v === undefined) return ['answer'];
  if (v === 'any') return ['answer', 'prefetch'];
  const list = Array.isArray(v) ? v : [v];
  if (!list.every((e) => e === 'answer' || e === 'prefetch'))
    bad('endpoints must be "answer", "prefetch", "any" or a list of them');
  return list as AnswerEndpoint[];
}

/** Applies a partial fault description; `null` clears one switch. */
export function applyFaults(faults: Faults, input: Obj): void {
  for (const [key, v] of Object.entries(input)) {
    const o = (v ?? {}) as Obj;
    switch (key) {
      case 'failAnswers':
        faults.failAnswers =
          v === null
            ? null
            : {
                count: int(o.count ?? 1, 'count', 1),
                status: int(o.status ?? 500, 'status', 400, 599),
                endpoints: endpoints(o.endpoints),
              };
        break;
      case 'breakStream':
        faults.breakStream =
          v === null
            ? null
            : {
                count: int(o.count ?? 1, 'count', 1),
                afterChars: int(o.afterChars, 'afterChars', 0),
                endpoints: endpoints(o.endpoints),
              };
        break;
      case 'firstTokenDelayMs':
        faults.firstTokenDelayMs = v === null ? 0 : int(v, 'firstTokenDelayMs', 0, 600_000);
        break;
      case 'relayRateLimit':
        faults.relayRateLimit =
          v === null
            ? null
            : {
                count: int(o.count ?? 1, 'count', 1),
                retryAfterMs:
                  o.retryAfterMs === undefined || o.retryAfterMs === null
                    ? null
                    : int(o.retryAfterMs, 'retryAfterMs'),
                mode:
                  o.mode === 'close'
                    ? 'close'
                    : o.mode === undefined || o.mode === 'message'
                      ? 'message'
                      : bad('mode must be "message" or "close"'),
              };
        break;
      case 'relayClose': {
        if (v === null) {
          faults.relayClose = null;
          break;
        }
        const code = int(o.code, 'code', 1000, 4999);
        if ([1004, 1005, 1006, 1015].includes(code)) bad('that close code cannot be sent');
        const reason =
          o.reason === undefined
            ? ''
            : typeof o.reason === 'string' && Buffer.byteLength(o.reason) <= 120
              ? o.reason
              : bad('reason must be short text');
        faults.relayClose = {
          count: int(o.count ?? 1, 'count', 1),
          code,
          reason,
          afterMs: int(o.afterMs ?? 0, 'afterMs', 0),
        };
        break;
      }
      case 'relayRefuse':
        faults.relayRefuse =
          v === null
            ? null
            : {
                count: int(o.count ?? 1, 'count', 1),
                status: int(o.status ?? 503, 'status', 400, 599),
              };
        break;
      case 'failSpeechToken':
        faults.failSpeechToken =
          v === null
            ? null
            : {
                count: int(o.count ?? 1, 'count', 1),
                status: int(o.status ?? 500, 'status', 400, 599),
              };
        break;
      default:
        bad(`unknown fault ${key}`);
    }
  }
}

export function applySettings(settings: Settings, input: Obj): void {
  const defaults = defaultSettings({});
  for (const [key, v] of Object.entries(input)) {
    if (!Object.hasOwn(defaults, key)) bad(`unknown setting ${key}`);
    const k = key as keyof Settings;
    if (typeof defaults[k] === 'number') {
      if (typeof v !== 'number' || !Number.isFinite(v) || v < 0) bad(`${key} must be a number ≥ 0`);
      (settings[k] as number) = v;
    } else {
      if (typeof v !== 'string') bad(`${key} must be text`);
      (settings[k] as string) = v;
    }
  }
}

export function publicSettings(s: Settings): Obj {
  return { ...s, answerModelKey: s.answerModelKey ? '(set)' : '' };
}

/** What the admin switches reach. */
export interface AdminParts {
  adminToken: string;
  settings: Settings;
  faults: Faults;
  store: Store;
  auth: AuthService;
  realtime: RealtimeService;
  speech: SpeechService;
  product: ProductApi;
  updates: UpdateServer;
}

/** Release packages travel in the body. */
const RELEASE_BODY_LIMIT = 64 * 1024 * 1024;

function scriptFrom(list: unknown): ScriptedUtterance[] {
  if (!Array.isArray(list)) bad('utterances must be a list');
  return list.map((u) => {
    if (typeof u === 'string') return { text: u };
    const o = u as Obj;
    if (!o || typeof o.text !== 'string')
      bad('each utterance is text or { text, msPerWord, confidence }');
    return {
      text: o.text,
      ...(o.msPerWord !== undefined ? { msPerWord: int(o.msPerWord, 'msPerWord', 1, 10_000) } : {}),
      ...(typeof o.confidence === 'number' ? { confidence: o.confidence } : {}),
    };
  });
}

export class Admin {
  constructor(private svc: AdminParts) {}

  private authorised(req: IncomingMessage): boolean {
    if (!isLoopback(req)) return false;
    const given = String(
      req.headers['x-admin-token'] ??
        /^Bearer\s+(\S+)$/i.exec(String(req.headers.authorization ?? ''))?.[1] ??
        '',
    );
    const a = Buffer.from(given);
    const b = Buffer.from(this.svc.adminToken);
    return a.length === b.length && timingSafeEqual(a, b);
  }

  /** Every admin route; each answers only callers with the token, before reading a body. */
  routes(): Route[] {
    const svc = this.svc;
    const route = (
      method: string,
      path: string,
      handle: (body: Obj) => unknown,
      status = 200,
      bodyLimit?: number,
    ): Route => ({
      method,
      path: `/__admin/${path}`,
      ...(bodyLimit ? { bodyLimit } : {}),
      handle: async ({ req, res }) => {
        if (!this.authorised(req)) return sendJson(res, 403, { error: 'forbidden' });
        const body = (await readJson(req, (m) => ({ error: m }))) ?? {};
        if (typeof body !== 'object' || Array.isArray(body)) bad('the body must be a JSON object');
        sendJson(res, status, await handle(body as Obj));
      },
    });
    return [
      route('GET', 'state', () => ({
        settings: publicSettings(svc.settings),
        faults: svc.faults,
        schema: svc.store.schemaState(),
        scripts: svc.speech.scripts.pending(),
        realtimeSockets: svc.realtime.socketCount,
        speechStreams: svc.speech.openCount,
        relays: svc.product.relayCount,
      })),
      route(
        'POST',
        'users',
        async (body) => {
          const meta =
            body.metadata && typeof body.metadata === 'object' ? (body.metadata as Obj) : {};
          const user = await svc.auth.createUser(body.email, body.password, meta);
          return { id: user.id, email: user.email };
        },
        201,
      ),
      route('POST', 'reset', () => {
        svc.store.reset();
        svc.auth.clearThrottles();
        Object.assign(svc.faults, noFaults());
        Object.assign(svc.settings, defaultSettings());
        svc.speech.scripts.clear();
        svc.updates.reset();
        svc.product.feedback.length = 0;
        return { ok: true };
      }),
      route('POST', 'settings', (body) => {
        applySettings(svc.settings, body);
        return publicSettings(svc.settings);
      }),
      route('POST', 'faults', (body) => {
        applyFaults(svc.faults, body);
        return svc.faults;
      }),
      route('DELETE', 'faults', () => Object.assign(svc.faults, noFaults())),
      route('POST', 'realtime/drop', () => ({ dropped: svc.realtime.dropAll() })),
      route('POST', 'relays/drop', () => ({ dropped: svc.product.dropRelays() })),
      route('POST', 'schema', (body) => {
        if (typeof body.table !== 'string') bad('table is required');
        try {
          if (body.layout !== undefined) svc.store.setLayout(body.table, String(body.layout));
          if (body.refuse !== undefined) {
            if (!Array.isArray(body.refuse) || !body.refuse.every((c) => typeof c === 'string'))
              bad('refuse must be a list of column names');
            svc.store.setRefused(body.table, body.refuse as string[]);
          }
        } catch (e) {
          if (e instanceof HttpError) throw e;
          bad((e as Error).message);
        }
        return svc.store.schemaState()[body.table];
      }),
      route('POST', 'speech/script', (body) => {
        svc.speech.scripts.set(
          typeof body.tag === 'string' && body.tag ? body.tag : 'default',
          scriptFrom(body.utterances),
          body.loop === true,
        );
        return { pending: svc.speech.scripts.pending() };
      }),
      route('GET', 'speech/streams', () => ({ streams: svc.speech.streams })),
      route('GET', 'feedback', () => ({ feedback: svc.product.feedback })),
      route(
        'POST',
        'releases',
        (body) => {
          if (typeof body.version !== 'string') bad('version is required');
          let packageBytes: Buffer | undefined;
          if (body.packageBase64 !== undefined) {
            if (typeof body.packageBase64 !== 'string') bad('packageBase64 must be text');
            packageBytes = Buffer.from(body.packageBase64, 'base64');
          }
          try {
            const r = svc.updates.publish({
              version: body.version,
              ...(typeof body.notes === 'string' ? { notes: body.notes } : {}),
              ...(Array.isArray(body.platforms) ? { platforms: body.platforms.map(String) } : {}),
              ...(packageBytes ? { packageBytes } : {}),
            });
            svc.updates.noUpdate = false;
            return r;
          } catch (e) {
            bad((e as Error).message);
          }
        },
        201,
        RELEASE_BODY_LIMIT,
      ),
      route('POST', 'releases/no-update', (body) => {
        svc.updates.noUpdate = body.enabled !== false;
        return { noUpdate: svc.updates.noUpdate };
      }),
      {
        path: /^\/__admin\//,
        handle: ({ req, res }) => {
          if (!this.authorised(req)) return sendJson(res, 403, { error: 'forbidden' });
          throw new HttpError(404, { error: 'unknown admin endpoint' });
        },
      },
    ];
  }
}
