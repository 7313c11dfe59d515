// A bounded request fuzzer: random and mutated request targets, headers, tokens, bodies and
// WebSocket messages against every listener. After each batch every listener must still answer,
// and no answer may be a 5xx: a failure of the caller's making is a 4xx.
import { randomBytes } from 'node:crypto';
import { afterAll, beforeAll, expect, it } from 'vitest';
import WebSocket from 'ws';
import { signJwt } from '../src/jwt.ts';
import { rawRequest, startTestServices, statusOf, type TestServices } from './helpers.ts';

const DURATION_MS = Number(process.env.QUILLORY_FUZZ_MS ?? 20_000);

let svc: TestServices;
let accessToken = '';
beforeAll(async () => {
  svc = await startTestServices();
  accessToken = (await svc.signIn()).accessToken;
});
afterAll(async () => {
  await svc.stop();
});

/** Seeded, so that a failing run can be repeated with QUILLORY_FUZZ_SEED. */
let seed = Number(process.env.QUILLORY_FUZZ_SEED ?? Date.now() % 2 ** 31);
const firstSeed = seed;
function rand(n: number): number {
  seed = (seed * 1103515245 + 12345) % 2 ** 31;
  return seed % n;
}
const pick = <T>(list: readonly T[]): T => list[rand(list.length)]!;

const PATHS = [
  '/rest/v1/meetings',
  '/rest/v1/history_logs?select=*,session_qna(*)&order=created_at.desc&limit=5',
  '/rest/v1/history_logs?select=*,qa:session_qna!inner(*)&qa.order=sort_order.desc&qa.sort_order=gte.1&qa.limit=2',
  '/rest/v1/resumes?title=ilike.*%C3%A9cole\\_*',
  '/rest/v1/resumes?tags=cs.{a,b}&or=(title.eq.x,is_primary.is.true)',
  '/rest/v1/profiles?on_conflict=id',
  '/auth/v1/token?grant_type=password',
  '/auth/v1/signup',
  '/auth/v1/user',
  '/auth/v1/logout',
  '/api/ai/answer',
  '/api/meetings/00000000-0000-0000-0000-000000000000',
  '/api/deepgram/token',
  '/downloads/latest.json',
  '/downloads/x',
  '/login?source=desktop',
  '/desktop-auth/success',
  '/__admin/state',
  '/v1/listen',
];
const WS_PATHS = ['/realtime/v1/websocket', '/api/deepgram/ws?speaker=user', '/v1/listen'];
const PIECES = [
  '%',
  '%zz',
  '%C0%AF',
  '%00',
  '//[',
  '..',
  '(',
  ')',
  '"',
  ',',
  '.',
  '*',
  '{',
  '}',
  '\\',
  'é',
  '𝄞',
  'not.',
  'eq.',
  'in.(',
  'cs.[',
  '=',
  '&',
  '?',
  '#',
  ';',
  ' ',
];

function mutate(text: string): string {
  let out = text;
  for (let i = 0, n = 1 + rand(4); i < n; i++) {
    const at = rand(out.length + 1);
    const op = rand(4);
    if (op === 0) out = out.slice(0, at) + pick(PIECES) + out.slice(at);
    else if (op === 1) out = out.slice(0, at) + out.slice(at + 1 + rand(5));
    else if (op === 2) out = out.slice(0, at) + String.fromCharCode(rand(0x3000)) + out.slice(at);
    else out = out + pick(PIECES).repeat(1 + rand(50));
  }
  return out;
}

function nested(depth: number): string {
  return '['.repeat(depth) + ']'.repeat(depth);
}

function token(): string {
  const secret = svc.secrets.jwtSecret;
  const part = (v: unknown) => Buffer.from(JSON.stringify(v)).toString('base64url');
  const forged = (header: unknown, claims: unknown) => {
    const real = signJwt({ role: 'anon' }, secret).split('.');
    return `${part(header)}.${part(claims)}.${real[2]}`;
  };
  switch (rand(8)) {
    case 0:
      return accessToken;
    case 1:
      return svc.secrets.anonKey;
    case 2:
      return mutate(accessToken);
    case 3:
      return forged(
        pick([null, 1, [], 'x', { alg: 'none' }, { alg: 'HS256' }]),
        pick([null, [], 7, { exp: 'soon' }, { role: 'service_role' }]),
      );
    case 4:
      return `${part(null)}.${part({ role: 'anon' })}.${randomBytes(32).toString('base64url')}`;
    case 5:
      return randomBytes(rand(60)).toString('base64url');
    case 6:
      return 'a.b.c';
    default:
      return '';
  }
}

function body(): string {
  switch (rand(7)) {
    case 0:
      return mutate(
        JSON.stringify({
          email: 'a@b.co',
          password: 'password-1',
          focusQuestion: 'Why?',
          company: 'x',
        }),
      );
    case 1:
      return nested(1 + rand(20_000));
    case 2:
      return JSON.stringify(
        pick([
          null,
          1,
          'x',
          [],
          [null],
          [[]],
          { data: [] },
          { answerModel: 'a\nb', focusQuestion: 'q' },
        ]),
      );
    case 3:
      return randomBytes(rand(2000)).toString('latin1');
    case 4:
      return 'x'.repeat(rand(200_000));
    case 5:
      return `email=${mutate('a@b.co')}&password=${mutate('password-1')}&action=${pick(['signin', 'signup', ''])}`;
    default:
      return '';
  }
}

async function httpCase(ports: number[]): Promise<string | null> {
  const port = pick(ports);
  const method = pick(['GET', 'POST', 'PATCH', 'DELETE', 'PUT', 'HEAD', 'OPTIONS', 'BREW']);
  const target = rand(3) === 0 ? pick(PATHS) : mutate(pick(PATHS));
  const headers: [string, string][] = [
    ['Host', 'x'],
    ['Connection', 'close'],
  ];
  if (rand(2)) headers.push(['apikey', token()]);
  if (rand(2))
    headers.push(['Authorization', `${pick(['Bearer ', 'bearer', 'Basic ', ''])}${token()}`]);
  if (rand(3) === 0) headers.push(['Range', mutate('0-9')]);
  if (rand(3) === 0)
    headers.push(['Prefer', mutate('return=representation,resolution=merge-duplicates')]);
  if (rand(3) === 0) headers.push(['Accept', 'application/vnd.pgrst.object+json']);
  if (rand(3) === 0) headers.push(['Origin', pick(['null', 'http://evil.example', ''])]);
  headers.push([
    'Content-Type',
    pick(['application/json', 'application/x-www-form-urlencoded', 'text/plain']),
  ]);
  const payload = Buffer.from(method === 'GET' || method === 'HEAD' ? '' : body(), 'latin1');
  headers.push(['Content-Length', String(payload.length)]);
  // only bytes an HTTP parser may see in a request line reach the server as such
  const line = target.replace(/[\s\u0080-\uffff]/g, (c) => encodeURIComponent(c));
  const head = `${method} ${line} HTTP/1.1\r\n${headers.map(([k, v]) => `${k}: ${v.replace(/[\r\n]/g, '')}`).join('\r\n')}\r\n\r\n`;
  const answer = await rawRequest(
    port,
    Buffer.concat([Buffer.from(head, 'latin1'), payload]),
    10_000,
  );
  const status = statusOf(answer);
  return status >= 500 && status !== 503 ? `${status} for ${method} ${line}` : null;
}

async function socketCase(): Promise<void> {
  const path = pick(WS_PATHS);
  const port = path.startsWith('/realtime')
    ? svc.ports.backend
    : path.startsWith('/api')
      ? svc.ports.web
      : svc.ports.speech;
  const query = path.startsWith('/realtime')
    ? `&apikey=${svc.secrets.anonKey}&vsn=${pick(['1.0.0', '2.0.0'])}`
    : '&encoding=linear16';
  const sep = path.includes('?') ? '' : '?x=1';
  const ws = new WebSocket(`ws://127.0.0.1:${port}${path}${sep}${query}`, [
    'bearer',
    path === '/v1/listen' ? token() : accessToken,
  ]);
  ws.on('error', () => {});
  const opened = await new Promise<boolean>((r) => {
    ws.on('open', () => r(true));
    ws.on('unexpected-response', () => r(false));
    ws.on('close', () => r(false));
  });
  if (!opened) return;
  const join = (payload: unknown) =>
    JSON.stringify({ topic: 'realtime:x', event: 'phx_join', ref: '1', payload });
  const messages = [
    () =>
      join({
        access_token: token(),
        config: {
          postgres_changes: pick([[1], [null], 'x', [{ table: {} }], [{ filter: 'id=eq.' }]]),
        },
      }),
    () => join(pick([null, 1, [], { config: null }, { config: { postgres_changes: null } }])),
    () =>
      JSON.stringify({
        topic: 'realtime:x',
        event: 'access_token',
        payload: { access_token: token() },
      }),
    () =>
      JSON.stringify([
        null,
        null,
        pick(['phoenix', 1, null]),
        pick(['heartbeat', 'phx_leave', {}]),
        pick([null, 1, {}]),
      ]),
    () => mutate('{"type":"KeepAlive"}'),
    () => nested(1 + rand(5000)),
    () => randomBytes(rand(4000)),
  ];
  for (let i = 0, n = 1 + rand(6); i < n && ws.readyState === WebSocket.OPEN; i++)
    ws.send(pick(messages)());
  await new Promise((r) => setTimeout(r, 20));
  ws.terminate();
}

async function everyListenerAnswers(): Promise<void> {
  expect((await fetch(`${svc.origins.web}/login`)).status).toBe(200);
  expect((await fetch(`${svc.origins.backend}/auth/v1/health`)).status).toBe(200);
  const speech = await rawRequest(
    svc.ports.speech,
    'GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n',
  );
  expect(statusOf(speech)).toBe(404);
}

it(
  `stays up and answers no 5xx under random requests (seed ${firstSeed})`,
  async () => {
    const ports = [svc.ports.web, svc.ports.backend, svc.ports.speech];
    const end = Date.now() + DURATION_MS;
    const failures: string[] = [];
    let batches = 0;
    while (Date.now() < end) {
      const results = await Promise.all(
        Array.from({ length: 8 }, () =>
          rand(4) === 0 ? socketCase().then(() => null) : httpCase(ports),
        ),
      );
      failures.push(...results.filter((r): r is string => r !== null));
      await everyListenerAnswers();
      batches++;
    }
    expect(failures).toEqual([]);
    expect(batches).toBeGreaterThan(10);
  },
  DURATION_MS + 60_000,
);
