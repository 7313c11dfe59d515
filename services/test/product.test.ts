// Product API: bearer checks, streamed answers with their headers, fault switches, assistants,
// account deletion and the release list.
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { startTestServices, type TestServices } from './helpers.ts';

let svc: TestServices;
let user: Awaited<ReturnType<TestServices['signIn']>>;

beforeAll(async () => {
  svc = await startTestServices();
  user = await svc.signIn();
});
afterAll(async () => {
  await svc.stop();
});
beforeEach(async () => {
  await svc.admin('faults', undefined, 'DELETE');
  await svc.admin('settings', { answerFirstTokenMs: 20, answerCharsPerSec: 20000 });
});

const api = (path: string, init: RequestInit & { token?: string | null } = {}) => {
  const token = init.token === undefined ? user.accessToken : init.token;
  return fetch(`${svc.origins.web}${path}`, {
    ...init,
    headers: {
      'content-type': 'application/json',
      ...(token ? { authorization: `Bearer ${token}` } : {}),
      ...(init.headers as Record<string, string>),
    },
  });
};

async function readStream(
  res: Response,
): Promise<{ chunks: Uint8Array[]; text: string; error: unknown; firstChunkAt: number }> {
  const chunks: Uint8Array[] = [];
  let error: unknown = null;
  let firstChunkAt = 0;
  const reader = res.body!.getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (!firstChunkAt) firstChunkAt = performance.now();
      chunks.push(value);
    }
  } catch (e) {
    error = e;
  }
  return {
    chunks,
    text: new TextDecoder('utf-8', { fatal: true }).decode(Buffer.concat(chunks)),
    error,
    firstChunkAt,
  };
}

const answerBody = (focusQuestion: string, extra: Record<string, unknown> = {}) =>
  JSON.stringify({
    focusQuestion,
    recentTranscript: `[interviewer]: ${focusQuestion}`,
    answerModel: 'gpt-4',
    company: 'Acme',
    role: 'Engineer',
    resume: 'Jane Doe\nEngineer',
    parsedResume: {
      basics: { name: 'Jane Doe' },
      work: [
        {
          company: 'Globex',
          role: 'Senior Engineer',
          bullets: ['Cut p99 latency by 40%', 'Led a team of four'],
        },
      ],
      skills: ['TypeScript', 'Postgres'],
      projects: [],
    },
    qaHistory: [],
    sessionHistory: [],
    pinnedQuestions: [],
    screenshots: [],
    ...extra,
  });

describe('bearer checks', () => {
  const endpoints: [string, string][] = [
    ['POST', '/api/ai/answer'],
    ['POST', '/api/ai/prefetch'],
    ['POST', '/api/ai/warmup'],
    ['GET', '/api/deepgram/token'],
    ['GET', '/api/meetings'],
    ['POST', '/api/meetings'],
    ['PATCH', '/api/meetings/00000000-0000-4000-8000-000000000000'],
    ['DELETE', '/api/meetings/00000000-0000-4000-8000-000000000000'],
    ['POST', '/api/account/delete'],
    ['GET', '/api/releases/all'],
    ['POST', '/api/feedback'],
  ];
  it.each(endpoints)('%s %s answers 401 without a valid token', async (method, path) => {
    for (const token of [null, 'garbage', svc.secrets.anonKey]) {
      const res = await api(path, { method, token, body: method === 'GET' ? undefined : '{}' });
      expect(res.status).toBe(401);
      expect(await res.json()).toEqual({ error: 'Unauthorized' });
    }
  });

  it('refuses the relay socket without a token', async () => {
    const status = await new Promise<number>((resolve) => {
      const ws = new WebSocket(
        `${svc.origins.web.replace('http', 'ws')}/api/deepgram/ws?speaker=user`,
      );
      ws.on('unexpected-response', (_req, res) => resolve(res.statusCode ?? 0));
      ws.on('open', () => resolve(101));
      ws.on('error', () => {});
    });
    expect(status).toBe(401);
  });

  it('answers preflight requests and exposes the answer headers to pages', async () => {
    const res = await fetch(`${svc.origins.web}/api/ai/answer`, {
      method: 'OPTIONS',
      headers: {
        origin: 'quillory://app',
        'access-control-request-method': 'POST',
        'access-control-request-headers': 'authorization, content-type',
      },
    });
    expect(res.status).toBe(204);
    expect(res.headers.get('access-control-allow-headers')).toContain('authorization');
    const answer = await api('/api/ai/answer', {
      method: 'POST',
      body: answerBody('What is a closure?'),
    });
    expect(answer.headers.get('access-control-expose-headers')).toContain('x-velmo-ai-mode');
    await answer.text();
  });
});

describe('answers', () => {
  it('streams Markdown in several chunks with the answer headers', async () => {
    const res = await api('/api/ai/answer', {
      method: 'POST',
      body: answerBody('Write a function that reverses a string'),
    });
    expect(res.status).toBe(200);
    expect(res.headers.get('content-type')).toBe('text/markdown; charset=utf-8');
    expect(res.headers.get('x-velmo-ai-mode')).toBe('coding');
    expect(res.headers.get('x-velmo-flow-request-id')).toMatch(/^[0-9a-f-]{36}$/);
    expect(res.headers.get('x-velmo-ai-provider')).toBe('local');
    for (const h of [
      'x-velmo-ai-model',
      'x-velmo-ai-auth-ms',
      'x-velmo-ai-context-ms',
      'x-velmo-ai-prep-ms',
    ])
      expect(res.headers.get(h)).not.toBeNull();
    const { chunks, text, error } = await readStream(res);
    expect(error).toBeNull();
    expect(chunks.length).toBeGreaterThan(5);
    expect(text).toContain('```typescript');
    expect(text).toContain('function reverse');
    expect(text).toContain('é'); // multi-byte text survives arbitrary chunk boundaries (fatal decoder)
  });

  it.each([
    [
      'Tell me about a time you disagreed with your manager',
      undefined,
      'behavioral',
      '**Situation:** At Globex',
    ],
    ['How would you scale this service?', 'system-design', 'system-design', '**Trade-offs:**'],
    ['Walk me through this', 'behavioral', 'behavioral', 'Cut p99 latency by 40%'],
    ['What do you know about our product?', undefined, 'standard', 'Senior Engineer at Globex'],
  ])(
    'answers %j (category %s) in mode %s, grounded on the résumé',
    async (q, category, mode, expected) => {
      const res = await api('/api/ai/answer', {
        method: 'POST',
        body: answerBody(q, category ? { category } : {}),
      });
      expect(res.headers.get('x-velmo-ai-mode')).toBe(mode);
      expect(await res.text()).toContain(expected);
    },
  );

  it('streams prefetch answers the same way, and answers warm-up with its figures', async () => {
    const res = await api('/api/ai/prefetch', {
      method: 'POST',
      body: answerBody('Tell me about a time you failed'),
    });
    expect(res.status).toBe(200);
    expect((await readStream(res)).text).toContain('**Result:**');
    const warm = await api('/api/ai/warmup', {
      method: 'POST',
      body: JSON.stringify({ company: 'Acme', role: 'Eng', resume: 'cv' }),
    });
    const body = await warm.json();
    expect(body).toMatchObject({
      ok: true,
      prefixLen: expect.any(Number),
      warmMs: expect.any(Number),
      totalMs: expect.any(Number),
    });
    expect(body.prefixLen).toBeGreaterThan(0);
  });

  it('refuses an answer request without a question', async () => {
    const res = await api('/api/ai/answer', {
      method: 'POST',
      body: JSON.stringify({ focusQuestion: '  ' }),
    });
    expect(res.status).toBe(400);
  });
});

describe('fault switches', () => {
  it('fails the next N answers of the chosen endpoint with the chosen status', async () => {
    expect((await svc.admin('faults', { failAnswers: { count: 2, status: 503 } })).status).toBe(
      200,
    );
    const statuses: number[] = [];
    const pre = await api('/api/ai/prefetch', {
      method: 'POST',
      body: answerBody('Explain closures please'),
    });
    statuses.push(pre.status);
    await pre.text();
    for (let i = 0; i < 3; i++) {
      const r = await api('/api/ai/answer', {
        method: 'POST',
        body: answerBody('Explain closures please'),
      });
      statuses.push(r.status);
      await r.text();
    }
    expect(statuses).toEqual([200, 503, 503, 200]);
  });

  it('breaks a stream after N characters', async () => {
    await svc.admin('faults', { breakStream: { count: 1, afterChars: 30 } });
    const broken = await readStream(
      await api('/api/ai/answer', {
        method: 'POST',
        body: answerBody('Write a function that reverses a string'),
      }),
    );
    expect(broken.error).not.toBeNull();
    expect(Array.from(broken.text)).toHaveLength(30);
    const whole = await readStream(
      await api('/api/ai/answer', {
        method: 'POST',
        body: answerBody('Write a function that reverses a string'),
      }),
    );
    expect(whole.error).toBeNull();
    expect(whole.text.startsWith(broken.text)).toBe(true);
    expect(whole.text.length).toBeGreaterThan(100);
  });

  it('delays the first token', async () => {
    await svc.admin('faults', { firstTokenDelayMs: 600 });
    const t0 = performance.now();
    const { firstChunkAt } = await readStream(
      await api('/api/ai/answer', { method: 'POST', body: answerBody('What is a closure?') }),
    );
    expect(firstChunkAt - t0).toBeGreaterThanOrEqual(600);
  });

  it('fails speech token requests', async () => {
    await svc.admin('faults', { failSpeechToken: { count: 1, status: 502 } });
    const first = await api('/api/deepgram/token');
    expect(first.status).toBe(502);
    expect(await first.json()).toHaveProperty('error');
    const second = await api('/api/deepgram/token');
    expect(second.status).toBe(200);
    expect((await second.json()).key).toMatch(/\./);
  });

  it('rejects malformed switches and callers without the admin token', async () => {
    expect((await svc.admin('faults', { failAnswers: { count: 1, status: 200 } })).status).toBe(
      400,
    );
    expect((await svc.admin('faults', { meltdown: true })).status).toBe(400);
    const res = await fetch(`${svc.origins.web}/__admin/faults`, {
      method: 'POST',
      headers: { 'x-admin-token': 'wrong' },
      body: '{}',
    });
    expect(res.status).toBe(403);
    const none = await fetch(`${svc.origins.web}/__admin/state`);
    expect(none.status).toBe(403);
  });
});

describe('answers from an OpenAI-compatible model', () => {
  it('streams the model’s text when the settings name an endpoint and key, without revealing the key', async () => {
    const seen: { auth?: string; body?: any } = {};
    const model = createServer(async (req, res) => {
      let raw = '';
      for await (const c of req) raw += c;
      seen.auth = req.headers.authorization;
      seen.body = JSON.parse(raw);
      res.writeHead(200, { 'content-type': 'text/event-stream' });
      for (const piece of ['Model ', 'says ', 'héllo'])
        res.write(`data: ${JSON.stringify({ choices: [{ delta: { content: piece } }] })}\n\n`);
      res.end('data: [DONE]\n\n');
    });
    await new Promise<void>((r) => model.listen(0, '127.0.0.1', r));
    const url = `http://127.0.0.1:${(model.address() as AddressInfo).port}/v1`;
    try {
      await svc.admin('settings', {
        answerModelBaseUrl: url,
        answerModelKey: 'sk-test-123',
        answerModelName: 'tiny',
      });
      const res = await api('/api/ai/answer', {
        method: 'POST',
        body: answerBody('What is a closure?'),
      });
      expect(res.headers.get('x-velmo-ai-provider')).toBe('openai-compatible');
      expect(res.headers.get('x-velmo-ai-model')).toBe('tiny');
      expect(await res.text()).toBe('Model says héllo');
      expect(seen.auth).toBe('Bearer sk-test-123');
      expect(seen.body).toMatchObject({ model: 'tiny', stream: true });
      expect(JSON.stringify(seen.body.messages)).toContain('What is a closure?');
      const state = await svc.admin('state');
      expect(JSON.stringify(state.body)).not.toContain('sk-test-123');
    } finally {
      await svc.admin('settings', {
        answerModelBaseUrl: '',
        answerModelKey: '',
        answerModelName: '',
      });
      model.close();
    }
  });
});

describe('assistants, account and releases', () => {
  it('creates, changes and deletes assistants for their owner only', async () => {
    const created = await api('/api/meetings', {
      method: 'POST',
      body: JSON.stringify({
        company: 'Stripe — staff',
        customInstructions: 'Be brief',
        resumeId: null,
        resumeText: 'cv',
        projectContext: null,
        isAssistant: true,
      }),
    });
    expect(created.status).toBe(201);
    const a = await created.json();
    expect(a).toMatchObject({
      _id: a.id,
      company: 'Stripe — staff',
      customInstructions: 'Be brief',
      resumeText: 'cv',
      isAssistant: true,
    });
    expect(Date.parse(a.createdAt)).not.toBeNaN();
    // the row is in the backend table, readable through the backend client
    const row = await user.client
      .from('meetings')
      .select('company, is_assistant, custom_instructions')
      .eq('id', a.id)
      .single();
    expect(row.data).toEqual({
      company: 'Stripe — staff',
      is_assistant: true,
      custom_instructions: 'Be brief',
    });

    const patched = await api(`/api/meetings/${a.id}`, {
      method: 'PATCH',
      body: JSON.stringify({ company: 'Stripe — final', projectContext: '## P' }),
    });
    expect(await patched.json()).toMatchObject({
      id: a.id,
      company: 'Stripe — final',
      projectContext: '## P',
      customInstructions: 'Be brief',
    });

    const other = await svc.signIn();
    const foreign = await api(`/api/meetings/${a.id}`, {
      method: 'PATCH',
      token: other.accessToken,
      body: JSON.stringify({ company: 'x' }),
    });
    expect(foreign.status).toBe(404);
    expect(
      (await api(`/api/meetings/${a.id}`, { method: 'DELETE', token: other.accessToken })).status,
    ).toBe(404);
    const badDoc = await api('/api/meetings', {
      method: 'POST',
      body: JSON.stringify({ company: 'X', resumeId: '00000000-0000-4000-8000-000000000000' }),
    });
    expect(badDoc.status).toBe(400);
    const noName = await api('/api/meetings', {
      method: 'POST',
      body: JSON.stringify({ company: ' ' }),
    });
    expect(noName.status).toBe(400);
    expect((await noName.json()).error).toBe('Assistant name is required.');

    const del = await api(`/api/meetings/${a.id}`, { method: 'DELETE' });
    expect(del.status).toBe(200);
    expect((await user.client.from('meetings').select('id').eq('id', a.id)).data).toEqual([]);
  });

  it('deletes the account with all its rows and sessions', async () => {
    const doomed = await svc.signIn();
    await doomed.client.from('resumes').insert({ title: 'CV', content: 'x' });
    const log = await doomed.client.from('history_logs').insert({ company: 'S' }).select().single();
    await doomed.client
      .from('session_qna')
      .insert({ history_log_id: log.data.id, question: 'q', answer: 'a' });
    const res = await api('/api/account/delete', { method: 'POST', token: doomed.accessToken });
    expect(res.status).toBe(200);
    expect((await api('/api/meetings', { token: doomed.accessToken })).status).toBe(401);
    const counts = ['resumes', 'history_logs', 'session_qna', 'profiles'].map(
      (t) =>
        (
          svc.store.db
            .prepare(
              `SELECT COUNT(*) AS n FROM ${t} WHERE ${t === 'session_qna' ? 'history_log_id' : t === 'profiles' ? 'id' : 'user_id'} = ?`,
            )
            .get(t === 'session_qna' ? log.data.id : doomed.userId) as { n: number }
        ).n,
    );
    expect(counts).toEqual([0, 0, 0, 0]);
    // the user's rows of other accounts are untouched
    expect((await user.client.auth.getUser()).data.user?.id).toBe(user.userId);
  });

  it('lists releases with their builds', async () => {
    await svc.admin('releases', { version: '1.0.1', notes: 'Fixes' });
    const res = await api('/api/releases/all');
    const body = await res.json();
    expect(
      body.versions.map((v: { version: string; isLatest: boolean }) => [v.version, v.isLatest]),
    ).toEqual([
      ['1.0.1', true],
      ['1.0.0', false],
    ]);
    expect(body.versions[0].builds[0]).toMatchObject({
      platform: 'linux-x86_64',
      label: 'Linux — x86_64',
      sizeBytes: expect.any(Number),
    });
    expect(body.versions[0].builds[0].url).toBe(
      `${svc.origins.web}/downloads/Quillory_1.0.1_linux-x86_64.tar.gz`,
    );
  });

  it('names the latest release without a sign-in, with the download addresses of the website', async () => {
    await svc.admin('releases', {
      version: '1.0.2',
      platforms: ['linux-x86_64', 'darwin-aarch64'],
    });
    const res = await fetch(`${svc.origins.web}/api/releases/version`);
    expect(res.status).toBe(200);
    expect(res.headers.get('access-control-allow-origin')).toBe('*');
    expect(await res.json()).toEqual({
      version: '1.0.2',
      tag: 'v1.0.2',
      macDownloadUrl: `${svc.origins.web}/downloads/Quillory_1.0.2_darwin-aarch64.tar.gz`,
      macIntelDownloadUrl: `${svc.origins.web}/downloads/Quillory_1.0.2_x64.dmg`,
      winDownloadUrl: `${svc.origins.web}/downloads/Quillory_1.0.2_x64-setup.exe`,
      source: 'releases',
    });
  });
});

describe('feedback', () => {
  const send = (body: unknown, token?: string) =>
    api('/api/feedback', {
      method: 'POST',
      body: typeof body === 'string' ? body : JSON.stringify(body),
      ...(token ? { token } : {}),
    });

  it('keeps what a signed-in user sends, with its sender', async () => {
    const res = await send({
      kind: 'bug',
      message: '  The overlay flickers  ',
      appVersion: '1.0.0',
    });
    expect(res.status).toBe(201);
    const { id } = (await res.json()) as { id: string };
    const { feedback } = (await svc.admin('feedback')).body as {
      feedback: Record<string, unknown>[];
    };
    expect(feedback.find((f) => f.id === id)).toMatchObject({
      userId: user.userId,
      kind: 'bug',
      message: 'The overlay flickers',
      appVersion: '1.0.0',
    });
  });

  it.each([
    ['no message', { kind: 'idea' }, 'message must be text'],
    ['a blank message', { message: '   ' }, 'Feedback message is required.'],
    [
      'a message too long',
      { message: 'é'.repeat(5001) },
      'Feedback is limited to 5000 characters.',
    ],
    ['an unknown kind', { message: 'x', kind: 'praise' }, 'kind must be one of bug, idea, other'],
    [
      'a made-up version',
      { message: 'x', appVersion: '1.0; DROP' },
      'appVersion must look like 1.2.3',
    ],
    ['a list', [1, 2], 'A JSON object is required.'],
    ['broken JSON', '{"message":', 'request body is not valid JSON'],
  ])('refuses %s', async (_name, body, error) => {
    const kept = async () => ((await svc.admin('feedback')).body.feedback as unknown[]).length;
    const before = await kept();
    const res = await send(body);
    expect(res.status).toBe(400);
    expect(await res.json()).toEqual({ error });
    expect(await kept()).toBe(before);
  });

  it('takes exactly 5000 characters', async () => {
    expect((await send({ message: 'é'.repeat(5000) })).status).toBe(201);
  });
});
