/**
 * The workspace layer against the local backend stand-in through the real backend client:
 * loads, the change feed, session saving with its column-set fallbacks, and documents.
 */
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { saveFinishedSession, type FinishedSessionInput } from './sessionSave';
import {
  failure,
  signedInClient,
  startStandIn,
  workspaceFor,
  type SignedIn,
  type TestServices,
} from './testing/standIn';
import type { Row } from './workspaceRecords';

let svc: TestServices;
let me: SignedIn;
let other: SignedIn;

beforeAll(async () => {
  svc = await startStandIn();
}, 30_000);
afterAll(async () => {
  await svc?.stop();
});
beforeEach(async () => {
  await svc.admin('reset', {});
  me = await signedInClient(svc, 'me@example.com');
  other = await signedInClient(svc, 'other@example.com');
});

const input = (records: FinishedSessionInput['records'] = []): FinishedSessionInput => ({
  config: {
    company: 'Acme',
    jobRole: 'Engineer',
    customInstructions: 'Be brief',
    resume: 'CV text',
  },
  durationSeconds: 95,
  transcript: [{ id: 't1', speaker: 'interviewer', text: 'Why us?' }],
  records,
});

async function rows(who: SignedIn, table: string, query = '*'): Promise<Row[]> {
  const { data, error } = await who.client.from(table).select(query);
  if (error) throw error;
  return data as unknown as Row[];
}

const posts = (who: SignedIn, table: string) =>
  who.requests.filter((r) => r.startsWith('POST') && r.includes(`/rest/v1/${table}`)).length;

describe('saving a finished session', () => {
  it.each(['newer', 'older', 'oldest'])('saves into the %s table layout', async (layout) => {
    await svc.admin('schema', { table: 'history_logs', layout });
    const saved = await saveFinishedSession(me.client, input([{ question: 'Q', answer: 'A' }]));
    expect(saved.ok).toBe(true);
    const [row] = await rows(me, 'history_logs');
    expect(row).toMatchObject({ company: 'Acme', role: 'Engineer', duration: 95 });
    if (layout !== 'oldest')
      expect(row!.transcript).toEqual([{ id: 't1', role: 'interviewer', text: 'Why us?' }]);
    expect(await rows(me, 'session_qna')).toHaveLength(1);
  });

  it('writes the empty-transcript row and skips empty answers, numbering by position', async () => {
    const saved = await saveFinishedSession(me.client, {
      ...input([
        { question: ' First ', answer: ' one ' },
        { question: 'Second', answer: '   ' },
        { question: 'Third', answer: 'three' },
      ]),
      transcript: [],
    });
    expect(saved.ok && saved.session.qaRecords?.map((q) => [q.question, q.sortOrder])).toEqual([
      ['First', 0],
      ['Third', 2],
    ]);
    const [row] = await rows(me, 'history_logs');
    expect(row!.transcript).toEqual([
      { id: 'empty', role: 'system', text: 'No transcript captured.' },
    ]);
    expect(row!.ai_responses_count).toBe(3);
  });

  it.each([
    ['a server error', () => failure(500)],
    ['a timeout', () => new DOMException('The operation timed out.', 'TimeoutError')],
    ['an oversized request', () => failure(413, 'PGRST413', 'Payload Too Large')],
  ])('fails on %s without trying a poorer form, and a retry saves once', async (_case, fault) => {
    me.faults.push((url, init) =>
      init?.method === 'POST' && url.includes('/history_logs') ? fault() : null,
    );
    const failed = await saveFinishedSession(me.client, input([{ question: 'Q', answer: 'A' }]));
    expect(failed.ok).toBe(false);
    expect(posts(me, 'history_logs')).toBe(1);
    expect(await rows(me, 'history_logs')).toEqual([]);

    me.faults.length = 0;
    const retried = await saveFinishedSession(
      me.client,
      input([{ question: 'Q', answer: 'A' }]),
      failed.ok ? undefined : failed.progress,
    );
    expect(retried.ok).toBe(true);
    expect(await rows(me, 'history_logs')).toHaveLength(1);
    expect((await rows(me, 'history_logs'))[0]!.custom_instructions).toBe('Be brief');
  });

  it('reports failed answers as a failed save; the retry writes only the missing rows', async () => {
    me.faults.push((url, init) =>
      init?.method === 'POST' && url.includes('/session_qna') ? failure(503) : null,
    );
    const records = [
      { question: 'Q1', answer: 'A1' },
      { question: 'Q2', answer: 'A2' },
    ];
    const failed = await saveFinishedSession(me.client, input(records));
    expect(failed.ok).toBe(false);
    if (failed.ok) return;
    expect(failed.progress.historyRow?.id).toBeTruthy();

    // One answer reached the table meanwhile (an earlier attempt whose reply was lost).
    await me.client.from('session_qna').insert({
      history_log_id: failed.progress.historyRow!.id,
      question: 'Q1',
      answer: 'A1',
      sort_order: 0,
    });
    me.faults.length = 0;
    const retried = await saveFinishedSession(me.client, input(records), failed.progress);
    expect(retried.ok).toBe(true);
    expect(await rows(me, 'history_logs')).toHaveLength(1);
    const qna = await rows(me, 'session_qna', 'question, sort_order');
    expect(qna.map((r) => r.sort_order).sort()).toEqual([0, 1]);
  });
});

describe('the workspace store', () => {
  it('shares one load between concurrent callers and reads question counts', async () => {
    const saved = await saveFinishedSession(
      me.client,
      input([
        { question: 'Q1', answer: 'A1' },
        { question: 'Q2', answer: 'A2' },
      ]),
    );
    expect(saved.ok).toBe(true);
    await me.client.from('history_logs').update({ ai_responses_count: 0 }).neq('id', '');
    const store = workspaceFor(me);
    const before = me.requests.length;
    await Promise.all([store.getState().ensureHistory(), store.getState().ensureHistory()]);
    const reads = me.requests.slice(before).filter((r) => r.includes('/rest/v1/history_logs'));
    expect(reads).toHaveLength(1);
    expect(store.getState().history.map((h) => h.aiResponsesCount)).toEqual([2]);
    expect(store.getState().historyLoaded).toBe(true);
  });

  it('shows placeholders only until a list is first loaded; a refresh keeps an empty list shown', async () => {
    const store = workspaceFor(me);
    const loading: boolean[] = [];
    store.subscribe((s) => loading.push(s.documentsLoading));
    await store.getState().ensureDocuments();
    expect(loading).toContain(true);
    expect(store.getState().documentsLoading).toBe(false);
    loading.length = 0;
    await store.getState().ensureDocuments(true);
    expect(store.getState().documentsLoaded).toBe(true);
    expect(loading).not.toContain(true);
  });

  it('confirms the user once for the loads a window starts together, and again later', async () => {
    const userReads = () => me.requests.filter((r) => r.includes('/auth/v1/user')).length;
    const store = workspaceFor(me);
    const before = userReads();
    const { ensureHistory, ensureMeetings, ensureCurrentUser } = store.getState();
    await Promise.all([ensureHistory(), ensureMeetings(), ensureCurrentUser()]);
    expect(userReads() - before).toBe(1);
    expect(store.getState().currentUser).not.toBeNull();

    // Nothing is kept: a later read asks the backend and sees a change made on another device.
    const elsewhere = await signedInClient(svc, 'me@example.com');
    await elsewhere.client.auth.updateUser({ data: { full_name: 'Renamed Elsewhere' } });
    const { data } = await me.client.auth.getUser();
    expect(userReads() - before).toBe(2);
    expect(data.user?.user_metadata.full_name).toBe('Renamed Elsewhere');
  });

  it('keeps a session saved while a reload was running, with its answers', async () => {
    const store = workspaceFor(me);
    const saved = await saveFinishedSession(me.client, input([{ question: 'Q', answer: 'A' }]));
    if (!saved.ok) throw new Error(saved.error);
    // The reload read the table before the save was visible to it.
    me.faults.push((url) =>
      url.includes('/history_logs?')
        ? new Response('[]', { status: 200, headers: { 'content-type': 'application/json' } })
        : null,
    );
    store.getState().upsertHistory(saved.session);
    await store.getState().ensureHistory(true);
    expect(store.getState().history.map((h) => h.id)).toEqual([saved.session.id]);
    expect(store.getState().history[0]!.qaRecords).toHaveLength(1);
  });

  it('reads a session detail once, questions in order', async () => {
    const saved = await saveFinishedSession(
      me.client,
      input([
        { question: 'Q0', answer: 'A0' },
        { question: 'Q1', answer: 'A1' },
      ]),
    );
    if (!saved.ok) throw new Error(saved.error);
    const store = workspaceFor(me);
    await store.getState().ensureHistoryEntry(saved.session.id);
    const before = me.requests.length;
    await store.getState().ensureHistoryEntry(saved.session.id);
    expect(me.requests.length).toBe(before);
    expect(
      store.getState().historyById[saved.session.id]!.qaRecords!.map((q) => q.question),
    ).toEqual(['Q0', 'Q1']);
    await store.getState().ensureHistory(true);
    expect(store.getState().historyById[saved.session.id]!.qaRecords).toHaveLength(2);
  });

  it('keeps a change the feed brought while a reload of the list was on its way', async () => {
    const store = workspaceFor(me);
    await store.getState().ensureCurrentUser();
    await store.getState().ensureDocuments();
    const stop = store.getState().startWorkspaceSync(me.userId);
    const titles = () => store.getState().documents.map((d) => d.title);
    try {
      // the channel joins asynchronously: write until the first change arrives
      await expect
        .poll(
          async () => {
            await me.client
              .from('resumes')
              .upsert({ id: '00000000-0000-4000-8000-000000000003', title: 'First' });
            return titles();
          },
          { timeout: 10_000 },
        )
        .toEqual(['First']);

      // A reload read before the next write, whose answer comes only after that write was pushed.
      let answered: Promise<Response> | null = null;
      let release = () => {};
      const held = new Promise<void>((resolve) => (release = resolve));
      me.faults.push((url, init) => {
        if (answered || !url.includes('/rest/v1/resumes') || (init?.method ?? 'GET') !== 'GET')
          return null;
        answered = fetch(url, init);
        return answered.then(async (response) => {
          await held;
          return response;
        });
      });
      const reload = store.getState().ensureDocuments(true);
      await expect.poll(() => answered !== null).toBe(true);
      await answered;
      await me.client.from('resumes').insert({ title: 'Pushed meanwhile' });
      await expect.poll(titles).toContain('Pushed meanwhile');
      release();
      await reload;
      expect(titles()).toContain('Pushed meanwhile');
    } finally {
      stop();
    }
  });

  it('follows the change feed: rows of this user arrive, archived ones leave, others never come', async () => {
    const store = workspaceFor(me);
    await store.getState().ensureCurrentUser();
    await store.getState().ensureDocuments();
    const stop = store.getState().startWorkspaceSync(me.userId);
    try {
      await expect.poll(() => me.requests.length).toBeGreaterThan(0);
      const docs = () => store.getState().documents.map((d) => `${d.title}:${d.docType}`);
      // the channel joins asynchronously: write until the first change arrives
      await expect
        .poll(
          async () => {
            await me.client.from('resumes').upsert({
              id: '00000000-0000-4000-8000-000000000001',
              title: 'Notes',
              tags: ['meeting_notes'],
            });
            return docs();
          },
          { timeout: 10_000 },
        )
        .toEqual(['Notes:meeting_notes']);
      await other.client.from('resumes').insert({ title: 'Not mine' });
      await other.client.from('history_logs').insert({ company: 'Not mine' });
      await me.client
        .from('resumes')
        .update({ is_archived: true })
        .eq('id', '00000000-0000-4000-8000-000000000001');
      await expect.poll(docs).toEqual([]);
      expect(store.getState().history).toEqual([]);

      const dropped = await svc.admin('realtime/drop', {});
      expect(dropped.status).toBe(200);
      await expect
        .poll(
          async () => {
            await me.client
              .from('history_logs')
              .upsert({ id: '00000000-0000-4000-8000-000000000002', company: 'After drop' });
            return store.getState().history.map((h) => h.company);
          },
          { timeout: 20_000, interval: 500 },
        )
        .toEqual(['After drop']);
    } finally {
      stop();
    }
  }, 40_000);
});

describe('the change feed as tokens expire', () => {
  it.each([
    ['short tokens', 2],
    ['hour-long tokens after a lapse', 3600],
  ])(
    'joins again after the server closes the channel for an expired token (%s)',
    async (_name, laterTokenSeconds) => {
      await svc.admin('settings', { accessTokenTtlSec: 2 });
      const window = await signedInClient(svc, 'lapse@example.com');
      await svc.admin('settings', { accessTokenTtlSec: laterTokenSeconds });
      // Nothing else is read meanwhile (a read would refresh the token): the window lapses.
      const store = workspaceFor(window);
      const stop = store.getState().startWorkspaceSync(window.userId);
      const channel = () => window.client.getChannels()[0];
      try {
        await expect.poll(() => channel()?.state).toBe('joined');
        const first = channel();
        // closed by the server when its 2-second token expires, then joined anew
        await expect.poll(channel, { timeout: 8000 }).not.toBe(first);
        await expect.poll(() => channel()?.state, { timeout: 8000 }).toBe('joined');

        const elsewhere = await signedInClient(svc, 'lapse@example.com');
        await elsewhere.client.from('resumes').insert({ title: 'From the laptop', tags: [] });
        await expect
          .poll(() => store.getState().documents.map((d) => d.title), { timeout: 8000 })
          .toEqual(['From the laptop']);
      } finally {
        stop();
      }
    },
    30_000,
  );
});

describe('documents', () => {
  it('makes the first résumé primary, never a note, and lists no archived rows', async () => {
    const { documents } = workspaceFor(me);
    const doc = (title: string, docType: 'resume' | 'meeting_notes' = 'resume') =>
      documents.createDocument({
        title,
        content: 'x',
        fileType: 'text/plain',
        fileSize: 1,
        docType,
      });
    const note = await doc('Note', 'meeting_notes');
    const first = await doc('First');
    const second = await doc('Second');
    expect([note.isPrimary, first.isPrimary, second.isPrimary]).toEqual([false, true, false]);
    await me.client.from('resumes').update({ is_archived: true }).eq('id', second.id);
    expect((await documents.listDocuments()).map((d) => d.title).sort()).toEqual(['First', 'Note']);
  });

  it('uploads into the older table layout and reads it back as a résumé', async () => {
    await svc.admin('schema', { table: 'resumes', layout: 'older' });
    const { documents } = workspaceFor(me);
    const created = await documents.createDocument({
      title: 'Old table',
      content: 'body',
      fileType: 'application/pdf',
      fileSize: 9,
      docType: 'resume',
      projectContext: 'dossier',
    });
    expect(created).toMatchObject({
      title: 'Old table',
      content: 'body',
      docType: 'resume',
      isPrimary: true,
    });
  });

  it('sets the new primary before clearing the others, so a failure leaves one', async () => {
    const { documents } = workspaceFor(me);
    const make = (title: string) =>
      documents.createDocument({
        title,
        content: 'x',
        fileType: 'text/plain',
        fileSize: 1,
        docType: 'resume',
      });
    const first = await make('First');
    const second = await make('Second');
    me.faults.push((url, init) =>
      init?.method === 'PATCH' && url.includes('id=neq.') ? failure(500) : null,
    );
    await expect(documents.setPrimaryDocument(second.id)).rejects.toThrow('server error');
    expect(
      (await rows(me, 'resumes', 'title, is_primary')).filter((r) => r.is_primary).length,
    ).toBeGreaterThan(0);
    me.faults.length = 0;
    expect(await documents.setPrimaryDocument(first.id)).toMatchObject({
      id: first.id,
      isPrimary: true,
    });
    const primaries = (await rows(me, 'resumes', 'id, is_primary')).filter((r) => r.is_primary);
    expect(primaries.map((r) => r.id)).toEqual([first.id]);
  });
});
