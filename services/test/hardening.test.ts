// Hostile and careless callers: each request below once ended the whole process, leaked another
// user's data, or answered 500 for the caller's own mistake. Every listener must answer it with a
// 4xx (or close that one socket) and keep serving everyone else.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { signJwt } from '../src/jwt.ts';
import { rawRequest, startTestServices, statusOf, waitFor, type TestServices } from './helpers.ts';

let svc: TestServices;
beforeAll(async () => {
  svc = await startTestServices(undefined, {
    maxConnections: 20,
    requestTimeoutMs: 1500,
    headersTimeoutMs: 1000,
  });
});
afterAll(async () => {
  await svc.stop();
});
beforeEach(async () => {
  await svc.admin('reset', {});
});

/** A signed token whose header decodes to JSON `null`. */
const nullHeaderToken = () => {
  const [, body, sig] = signJwt({ role: 'anon' }, svc.secrets.jwtSecret).split('.');
  return `${Buffer.from('null').toString('base64url')}.${body}.${sig}`;
};

async function allListenersAnswer(): Promise<void> {
  expect((await fetch(`${svc.origins.web}/login`)).status).toBe(200);
  expect((await fetch(`${svc.origins.backend}/auth/v1/health`)).status).toBe(200);
  expect(
    statusOf(
      await rawRequest(svc.ports.speech, 'GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n'),
    ),
  ).toBe(404);
}

const rest = (path: string, init: RequestInit & { token?: string } = {}) =>
  fetch(`${svc.origins.backend}/rest/v1/${path}`, {
    ...init,
    headers: {
      apikey: svc.secrets.anonKey,
      'content-type': 'application/json',
      ...(init.token ? { authorization: `Bearer ${init.token}` } : {}),
      ...(init.headers as Record<string, string>),
    },
  });

describe('requests that once stopped the process', () => {
  it('answers each with a 4xx on every listener and keeps serving', async () => {
    const ports = [svc.ports.web, svc.ports.backend, svc.ports.speech];
    for (const port of ports) {
      for (const target of ['//[', '/%', '/rest/v1/%E0%A4%A', '/rest/v1/%C0%AF']) {
        const get = await rawRequest(
          port,
          `GET ${target} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`,
        );
        expect([400, 404], `${port} GET ${target}`).toContain(statusOf(get));
        const upgrade = await rawRequest(
          port,
          `GET ${target} HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n` +
            'Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n',
        );
        expect([400, 404], `${port} upgrade ${target}`).toContain(statusOf(upgrade));
      }
    }
    const bad = nullHeaderToken();
    expect((await rest('meetings', { headers: { apikey: bad } })).status).toBe(401);
    expect((await rest('meetings', { token: bad })).status).toBe(401);
    const relay = new WebSocket(
      `${svc.origins.web.replace('http', 'ws')}/api/deepgram/ws?speaker=user`,
      ['bearer', bad],
    );
    const refused = await new Promise<number>((r) =>
      relay.on('unexpected-response', (_q, res) => r(res.statusCode ?? 0)),
    );
    expect(refused).toBe(401);
    await allListenersAnswer();
  });

  it('refuses malformed realtime joins and tokens on that channel alone', async () => {
    const ws = new WebSocket(
      `${svc.origins.backend.replace('http', 'ws')}/realtime/v1/websocket?apikey=${svc.secrets.anonKey}&vsn=1.0.0`,
    );
    const got: { topic: string; event: string; payload: { status?: string } }[] = [];
    ws.on('message', (d) => got.push(JSON.parse(d.toString())));
    await new Promise((r) => ws.on('open', r));
    const joins: unknown[] = [
      { postgres_changes: [1] },
      { postgres_changes: [null] },
      { postgres_changes: 'all' },
      { postgres_changes: [{ table: 5 }] },
    ];
    joins.forEach((config, i) =>
      ws.send(
        JSON.stringify({
          topic: `realtime:t${i}`,
          event: 'phx_join',
          ref: `${i}`,
          payload: { config },
        }),
      ),
    );
    ws.send(
      JSON.stringify({
        topic: 'realtime:tok',
        event: 'phx_join',
        ref: 'tok',
        payload: { access_token: nullHeaderToken() },
      }),
    );
    ws.send('[1, 2, 3, 4, 5]');
    ws.send('null');
    ws.send(JSON.stringify({ topic: 'phoenix', event: 'heartbeat', ref: 'hb', payload: null }));
    const replies = await waitFor('the replies', () => {
      const r = got.filter((m) => m.event === 'phx_reply');
      return r.length >= 6 && r;
    });
    expect(replies.slice(0, 5).map((m) => m.payload.status)).toEqual(Array(5).fill('error'));
    expect(replies[5]!.topic).toBe('phoenix');
    expect(ws.readyState).toBe(WebSocket.OPEN);
    ws.close();
    await allListenersAnswer();
  });
});

describe('input faults answer 4xx, not 500', () => {
  it('refuses odd ranges, containment values, model names, bodies and duplicate sign-ups', async () => {
    const { accessToken } = await svc.signIn();
    const cases: [string, RequestInit & { token?: string }][] = [
      ['meetings?limit=1e21', { token: accessToken }],
      ['meetings?offset=99999999999999999999', { token: accessToken }],
      ['meetings', { token: accessToken, headers: { range: '0-99999999999999999999' } }],
      ['resumes?tags=cs.[{"a":1}]', { token: accessToken }],
      ['resumes?tags=cs.[[1]]', { token: accessToken }],
    ];
    for (const [path, init] of cases) expect((await rest(path, init)).status, path).toBe(400);

    const answer = await fetch(`${svc.origins.web}/api/ai/answer`, {
      method: 'POST',
      headers: { authorization: `Bearer ${accessToken}` },
      body: JSON.stringify({ focusQuestion: 'Why?', answerModel: 'gpt\r\nx-evil: 1' }),
    });
    expect(answer.status).toBe(400);

    const login = await fetch(`${svc.origins.web}/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded', origin: svc.origins.web },
      body: `email=a%40b.co&password=${'x'.repeat(70 * 1024)}`,
    });
    expect(login.status).toBe(413);
    const bigSignUp = await fetch(`${svc.origins.backend}/auth/v1/signup`, {
      method: 'POST',
      headers: { apikey: svc.secrets.anonKey, 'content-type': 'application/json' },
      body: JSON.stringify({ email: 'big@example.com', password: 'x'.repeat(2 * 1024 * 1024) }),
    });
    expect(bigSignUp.status).toBe(413);

    const email = `same-${Date.now()}@example.com`;
    const signUps = await Promise.all(
      Array.from({ length: 4 }, () => svc.client().auth.signUp({ email, password: 'password-1' })),
    );
    expect(signUps.filter((r) => !r.error)).toHaveLength(1);
    expect(signUps.filter((r) => r.error).map((r) => r.error!.status)).toEqual([422, 422, 422]);
  });
});

describe('rows of other users', () => {
  it('accepts only declared conflict keys and never shows another user’s row', async () => {
    const a = await svc.signIn();
    const b = await svc.signIn();
    const mine = await a.client.from('meetings').insert({ company: 'Secret Co' }).select().single();
    expect(mine.error).toBeNull();
    for (const company of ['Secret Co', 'Nothing Inc']) {
      const probe = await b.client.from('meetings').upsert({ company }, { onConflict: 'company' });
      expect(probe.error?.code).toBe('42P10');
    }
    const taken = await b.client.from('meetings').insert({ id: mine.data!.id, company: 'x' });
    expect(taken.error?.code).toBe('23505');
    expect(JSON.stringify(taken.error)).not.toContain('Secret Co');
    expect(JSON.stringify(taken.error)).not.toContain(mine.data!.id);
  });

  it('lets only the service role change account_role', async () => {
    const { client, userId } = await svc.signIn();
    const promote = await client
      .from('profiles')
      .update({ account_role: 'admin' })
      .eq('id', userId);
    expect(promote.error?.code).toBe('42501');
    const upsert = await client.from('profiles').upsert({ id: userId, account_role: 'admin' });
    expect(upsert.error?.code).toBe('42501');
    const same = await client
      .from('profiles')
      .update({ account_role: 'user', bio: 'still me' })
      .eq('id', userId);
    expect(same.error).toBeNull();
    const row = await client.from('profiles').select('account_role, bio').eq('id', userId).single();
    expect(row.data).toEqual({ account_role: 'user', bio: 'still me' });
  });
});

describe('realtime after sign-out', () => {
  it('closes the channel with a system error and delivers nothing more', async () => {
    const { client, accessToken } = await svc.signIn();
    const ws = new WebSocket(
      `${svc.origins.backend.replace('http', 'ws')}/realtime/v1/websocket?apikey=${svc.secrets.anonKey}&vsn=1.0.0`,
    );
    const got: { event: string; payload: { status?: string; message?: string } }[] = [];
    ws.on('message', (d) => got.push(JSON.parse(d.toString())));
    await new Promise((r) => ws.on('open', r));
    ws.send(
      JSON.stringify({
        topic: 'realtime:mine',
        event: 'phx_join',
        ref: '1',
        payload: {
          access_token: accessToken,
          config: { postgres_changes: [{ event: '*', table: 'meetings' }] },
        },
      }),
    );
    await waitFor('subscribed', () => got.some((m) => m.event === 'system'));
    await client.from('meetings').insert({ company: 'before' });
    await waitFor('the first change', () => got.some((m) => m.event === 'postgres_changes'));

    await fetch(`${svc.origins.backend}/auth/v1/logout?scope=global`, {
      method: 'POST',
      headers: { apikey: svc.secrets.anonKey, authorization: `Bearer ${accessToken}` },
    });
    await waitFor('the channel to close', () => got.some((m) => m.event === 'phx_close'));
    const ended = got.filter((m) => m.event === 'system').at(-1)!;
    expect(ended.payload).toMatchObject({ status: 'error', message: 'Session has ended' });
    ws.close();
  });
});

describe('password guessing', () => {
  const signIn = (email: string, password: string) =>
    fetch(`${svc.origins.backend}/auth/v1/token?grant_type=password`, {
      method: 'POST',
      headers: { apikey: svc.secrets.anonKey, 'content-type': 'application/json' },
      body: JSON.stringify({ email, password }),
    });

  it('holds off an account after a few wrong passwords, even with the right one', async () => {
    const email = `guess-${Date.now()}@example.com`;
    await svc.admin('users', { email, password: 'right-password' });
    const statuses: number[] = [];
    for (let i = 0; i < 6; i++) statuses.push((await signIn(email, `wrong-${i}`)).status);
    expect(statuses).toEqual([400, 400, 400, 400, 400, 429]);
    expect((await signIn(email, 'right-password')).status).toBe(429);
    expect((await signIn(`other-${email}`, 'x')).status).toBe(400);
  });

  it('holds off an address that tries many accounts', async () => {
    const statuses: number[] = [];
    for (let i = 0; i < 31; i++)
      statuses.push((await signIn(`nobody${i}@example.com`, 'x')).status);
    expect(statuses.slice(0, 30).every((s) => s === 400)).toBe(true);
    expect(statuses[30]).toBe(429);
  });

  it('takes as long for an unknown e-mail as for a known one', async () => {
    const email = `timing-${Date.now()}@example.com`;
    await svc.admin('users', { email, password: 'right-password' });
    const time = async (address: string) => {
      const t0 = performance.now();
      await signIn(address, 'wrong-password');
      return performance.now() - t0;
    };
    let known = 0;
    let unknown = 0;
    for (let i = 0; i < 3; i++) {
      known += await time(email);
      unknown += await time(`unknown-${i}-${email}`);
    }
    // without the decoy check an unknown address answered in a small fraction of the time
    expect(unknown / known).toBeGreaterThan(0.5);
  });
});

describe('bounded resources', () => {
  it('refuses connections beyond the cap and serves again once they close', async () => {
    const { connect } = await import('node:net');
    const held = await Promise.all(
      Array.from({ length: 25 }, () => {
        const s = connect(svc.ports.backend, '127.0.0.1');
        s.on('error', () => {});
        return new Promise<typeof s>((r) => s.on('connect', () => r(s)));
      }),
    );
    const closed = await waitFor('the extra connections to be closed', () => {
      const n = held.filter((s) => s.destroyed || s.readableEnded).length;
      return n >= 5 && n;
    });
    expect(closed).toBeGreaterThanOrEqual(5);
    held.forEach((s) => s.destroy());
    await waitFor(
      'the listener to answer again',
      async () => (await fetch(`${svc.origins.backend}/auth/v1/health`)).ok,
    );
  });

  it('ends a request whose body never finishes', async () => {
    const t0 = Date.now();
    const answer = await rawRequest(
      svc.ports.backend,
      'POST /auth/v1/signup HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{"email":',
      10_000,
    );
    expect(statusOf(answer)).toBe(408);
    expect(Date.now() - t0).toBeLessThan(5000);
  });
});
