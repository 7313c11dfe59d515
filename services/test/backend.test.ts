// Contract tests: the real @supabase/supabase-js against the backend stand-in.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RealtimePostgresChangesPayload } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { startTestServices, sleep, waitFor, type TestServices } from './helpers.ts';

let svc: TestServices;
beforeAll(async () => {
  svc = await startTestServices();
});
afterAll(async () => {
  await svc.stop();
});

describe('authentication', () => {
  it('signs up, signs in, reads and updates the user, and signs out', async () => {
    const anon = svc.client();
    const email = `signup-${Date.now()}@example.com`;
    const up = await anon.auth.signUp({
      email,
      password: 'hunter22',
      options: { data: { full_name: 'Ada Lovelace' } },
    });
    expect(up.error).toBeNull();
    expect(up.data.session?.access_token).toBeTruthy();
    expect(up.data.user?.user_metadata.full_name).toBe('Ada Lovelace');

    const again = await anon.auth.signUp({ email, password: 'hunter22' });
    expect(again.error?.code).toBe('user_already_exists');

    const wrong = await svc.client().auth.signInWithPassword({ email, password: 'not-it' });
    expect(wrong.error?.code).toBe('invalid_credentials');
    expect(wrong.error?.status).toBe(400);

    const { client, userId } = await svc.signIn(email, 'hunter22');
    const got = await client.auth.getUser();
    expect(got.data.user?.id).toBe(userId);
    expect(got.data.user?.email).toBe(email);

    const updated = await client.auth.updateUser({ data: { bio: 'First programmer' } });
    expect(updated.error).toBeNull();
    expect(updated.data.user?.user_metadata).toMatchObject({
      full_name: 'Ada Lovelace',
      bio: 'First programmer',
    });
    // the metadata is the account's, not only in the answer
    const reread = await client.auth.getUser();
    expect(reread.data.user?.user_metadata.bio).toBe('First programmer');

    // the profile row exists for every account
    const profile = await client
      .from('profiles')
      .select('id, full_name, username, account_role')
      .eq('id', userId)
      .single();
    expect(profile.error).toBeNull();
    expect(profile.data).toMatchObject({
      id: userId,
      full_name: 'Ada Lovelace',
      account_role: 'user',
    });

    const { data: s } = await client.auth.getSession();
    const token = s.session!.access_token;
    expect((await client.auth.signOut({ scope: 'local' })).error).toBeNull();
    // the signed-out session's token no longer passes the user check
    const after = await svc.client().auth.getUser(token);
    expect(after.data.user).toBeNull();
    expect(after.error?.name).toBe('AuthSessionMissingError');
  });

  it('rotates refresh tokens and refuses a used one after the reuse window', async () => {
    await svc.admin('settings', { refreshReuseWindowSec: 1 });
    try {
      const { client, refreshToken } = await svc.signIn();
      const first = await client.auth.refreshSession();
      expect(first.error).toBeNull();
      const next = first.data.session!.refresh_token;
      expect(next).not.toBe(refreshToken);

      // within the window the used token yields the same successor (two windows refreshing at once)
      const raced = await svc.client().auth.refreshSession({ refresh_token: refreshToken });
      expect(raced.error).toBeNull();
      expect(raced.data.session?.refresh_token).toBe(next);

      // the successor rotated meanwhile: the used token yields the session's active one
      const rotated = await svc.client().auth.refreshSession({ refresh_token: next });
      const active = rotated.data.session!.refresh_token;
      const racedAgain = await svc.client().auth.refreshSession({ refresh_token: refreshToken });
      expect(racedAgain.error).toBeNull();
      expect(racedAgain.data.session?.refresh_token).toBe(active);

      await sleep(1300);
      const late = await svc.client().auth.refreshSession({ refresh_token: refreshToken });
      expect(late.error?.code).toBe('refresh_token_already_used');
      expect(late.data.session).toBeNull();
      // reuse after the window revokes the whole session, successors included
      const successor = await svc.client().auth.refreshSession({ refresh_token: active });
      expect(successor.error).not.toBeNull();

      const unknown = await svc.client().auth.refreshSession({ refresh_token: 'not-a-token' });
      expect(unknown.error?.code).toBe('refresh_token_not_found');
    } finally {
      await svc.admin('settings', { refreshReuseWindowSec: 10 });
    }
  });

  it('issues access tokens that expire after the configured lifetime', async () => {
    await svc.admin('settings', { accessTokenTtlSec: 1 });
    try {
      const { client, accessToken } = await svc.signIn();
      const { data } = await client.auth.getSession();
      expect(data.session!.expires_in).toBeLessThanOrEqual(1);
      await sleep(1600);
      const res = await fetch(`${svc.origins.backend}/rest/v1/meetings?select=id`, {
        headers: { apikey: svc.secrets.anonKey, authorization: `Bearer ${accessToken}` },
      });
      expect(res.status).toBe(401);
      expect(await res.json()).toMatchObject({ code: 'PGRST303', message: 'JWT expired' });
    } finally {
      await svc.admin('settings', { accessTokenTtlSec: 3600 });
    }
  });

  it('refuses requests without the public key', async () => {
    const res = await fetch(`${svc.origins.backend}/rest/v1/meetings?select=id`);
    expect(res.status).toBe(401);
    const forged = await fetch(`${svc.origins.backend}/rest/v1/meetings?select=id`, {
      headers: { apikey: svc.secrets.anonKey.slice(0, -4) + 'AAAA' },
    });
    expect(forged.status).toBe(401);
  });
});

describe('tables', () => {
  it('reads and writes each table with filters, ordering and ranges', async () => {
    const { client, userId } = await svc.signIn();

    const meetings = await client
      .from('meetings')
      .insert([
        {
          user_id: userId,
          company: 'Beta',
          is_assistant: true,
          created_at: '2025-01-02T00:00:00Z',
        },
        {
          user_id: userId,
          company: 'Alpha',
          is_assistant: true,
          created_at: '2025-01-03T00:00:00Z',
        },
        { user_id: userId, company: 'Stub', is_assistant: false },
      ])
      .select();
    expect(meetings.error).toBeNull();
    expect(meetings.status).toBe(201);
    const assistants = await client
      .from('meetings')
      .select('id, company, created_at')
      .eq('user_id', userId)
      .eq('is_assistant', true)
      .order('created_at', { ascending: false });
    expect(assistants.data?.map((m) => m.company)).toEqual(['Alpha', 'Beta']);
    const ranged = await client
      .from('meetings')
      .select('company', { count: 'exact' })
      .order('company')
      .range(1, 2);
    expect(ranged.data?.map((m) => m.company)).toEqual(['Beta', 'Stub']);
    expect(ranged.count).toBe(3);
    const filtered = await client
      .from('meetings')
      .select('company')
      .in('company', ['Alpha', 'Stub'])
      .neq('company', 'Stub');
    expect(filtered.data).toEqual([{ company: 'Alpha' }]);
    const liked = await client.from('meetings').select('company').ilike('company', 'al%');
    expect(liked.data).toEqual([{ company: 'Alpha' }]);
    const either = await client
      .from('meetings')
      .select('company')
      .or('company.eq.Beta,is_assistant.is.false')
      .order('company');
    expect(either.data).toEqual([{ company: 'Beta' }, { company: 'Stub' }]);
    const head = await client
      .from('meetings')
      .select('*', { count: 'exact', head: true })
      .eq('is_assistant', true);
    expect(head).toMatchObject({ count: 2, data: null, error: null });
    const dup = await client
      .from('meetings')
      .insert({ id: meetings.data![0].id, company: 'again' });
    expect(dup.error?.code).toBe('23505');
    const ignored = await client
      .from('meetings')
      .upsert({ id: meetings.data![0].id, company: 'again' }, { ignoreDuplicates: true });
    expect(ignored.error).toBeNull();
    expect(
      (await client.from('meetings').select('company').eq('id', meetings.data![0].id).single())
        .data,
    ).toEqual({ company: 'Beta' });

    const history = await client
      .from('history_logs')
      .insert({
        user_id: userId,
        company: 'Acme',
        role: 'Engineer',
        duration: 90,
        ai_responses_count: 2,
        transcript: [{ id: 'a', role: 'interviewer', text: 'Hi' }],
        type: 'Technical',
      })
      .select()
      .single();
    expect(history.error).toBeNull();
    expect(history.data).toMatchObject({
      company: 'Acme',
      duration: 90,
      transcript: [{ id: 'a', role: 'interviewer', text: 'Hi' }],
    });
    expect(history.data.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(Date.parse(history.data.created_at)).not.toBeNaN();

    const qna = await client
      .from('session_qna')
      .insert([
        {
          history_log_id: history.data.id,
          question: 'Q2',
          answer: 'A2',
          screenshots: [],
          sort_order: 2,
        },
        {
          history_log_id: history.data.id,
          question: 'Q0',
          answer: 'A0',
          screenshots: ['data:image/jpeg;base64,AA'],
          sort_order: 0,
        },
      ])
      .select('id');
    expect(qna.error).toBeNull();
    const ordered = await client
      .from('session_qna')
      .select('question, screenshots, sort_order')
      .eq('history_log_id', history.data.id)
      .order('sort_order', { ascending: true });
    expect(ordered.data).toEqual([
      { question: 'Q0', screenshots: ['data:image/jpeg;base64,AA'], sort_order: 0 },
      { question: 'Q2', screenshots: [], sort_order: 2 },
    ]);
    const withCount = await client
      .from('history_logs')
      .select('id, company, questions:session_qna(count)')
      .eq('user_id', userId);
    expect(withCount.data).toEqual([
      { id: history.data.id, company: 'Acme', questions: [{ count: 2 }] },
    ]);

    const doc = await client
      .from('resumes')
      .insert({
        user_id: userId,
        title: 'CV',
        content: 'Text',
        file_type: 'text/plain',
        file_size: 4,
        is_primary: true,
        doc_type: 'resume',
        tags: ['meeting_notes'],
      })
      .select()
      .single();
    expect(doc.error).toBeNull();
    const tagged = await client.from('resumes').select('id').contains('tags', ['meeting_notes']);
    expect(tagged.data).toEqual([{ id: doc.data.id }]);
    const none = await client
      .from('resumes')
      .select('id')
      .eq('id', '00000000-0000-4000-8000-000000000000')
      .maybeSingle();
    expect(none.error).toBeNull();
    expect(none.data).toBeNull();
    const changed = await client
      .from('resumes')
      .update({ is_primary: false, title: 'CV 2' })
      .eq('id', doc.data.id)
      .eq('user_id', userId)
      .select()
      .single();
    expect(changed.data).toMatchObject({ title: 'CV 2', is_primary: false });
    const upserted = await client
      .from('profiles')
      .upsert({ id: userId, bio: 'Hello' })
      .select('bio')
      .single();
    expect(upserted.data).toEqual({ bio: 'Hello' });
    const deleted = await client
      .from('resumes')
      .delete()
      .eq('id', doc.data.id)
      .eq('user_id', userId)
      .select('id');
    expect(deleted.data).toEqual([{ id: doc.data.id }]);
    const single = await client.from('resumes').select('id').eq('id', doc.data.id).single();
    expect(single.error?.code).toBe('PGRST116');
    expect(single.status).toBe(406);

    // deleting a session takes its questions with it
    await client.from('history_logs').delete().eq('id', history.data.id);
    const orphans = await client
      .from('session_qna')
      .select('id')
      .eq('history_log_id', history.data.id);
    expect(orphans.data).toEqual([]);
  });

  it('keeps every user to their own rows', async () => {
    const a = await svc.signIn();
    const b = await svc.signIn();
    const mine = await a.client
      .from('meetings')
      .insert({ company: 'A only', is_assistant: true })
      .select()
      .single();
    expect(mine.data.user_id).toBe(a.userId); // the owner defaults to the caller
    const log = await a.client.from('history_logs').insert({ company: 'A log' }).select().single();

    // invisible: with and without an explicit filter on the other user's id
    expect((await b.client.from('meetings').select('*')).data).toEqual([]);
    expect((await b.client.from('meetings').select('*').eq('user_id', a.userId)).data).toEqual([]);
    expect((await b.client.from('profiles').select('id').eq('id', a.userId)).data).toEqual([]);

    // unwritable: updates and deletes touch nothing, inserts for the other user are refused
    const upd = await b.client
      .from('meetings')
      .update({ company: 'hijacked' })
      .eq('id', mine.data.id)
      .select();
    expect(upd.data).toEqual([]);
    const del = await b.client.from('meetings').delete().eq('id', mine.data.id).select();
    expect(del.data).toEqual([]);
    const forged = await b.client
      .from('meetings')
      .insert({ user_id: a.userId, company: 'planted' });
    expect(forged.error?.code).toBe('42501');
    expect(forged.status).toBe(403);
    const child = await b.client
      .from('session_qna')
      .insert({ history_log_id: log.data.id, question: 'q', answer: 'a' });
    expect(child.error?.code).toBe('42501');
    const upsert = await b.client
      .from('meetings')
      .upsert({ id: mine.data.id, user_id: b.userId, company: 'stolen' });
    expect(upsert.error?.code).toBe('42501');
    const moved = await a.client
      .from('meetings')
      .update({ user_id: b.userId })
      .eq('id', mine.data.id);
    expect(moved.error?.code).toBe('42501');

    const still = await a.client
      .from('meetings')
      .select('company, user_id')
      .eq('id', mine.data.id)
      .single();
    expect(still.data).toEqual({ company: 'A only', user_id: a.userId });

    // without a user token: nothing visible, nothing writable
    const anon = svc.client();
    expect((await anon.from('meetings').select('*')).data).toEqual([]);
    expect((await anon.from('meetings').insert({ company: 'x' })).error?.code).toBe('42501');
  });

  it('refuses unknown columns in the backend error form and switches column layouts', async () => {
    const { client, userId } = await svc.signIn();
    const unknown = await client
      .from('history_logs')
      .insert({ user_id: userId, company: 'X', colour: 'red' });
    expect(unknown.status).toBe(400);
    expect(unknown.error).toEqual({
      code: 'PGRST204',
      details: null,
      hint: null,
      message: "Could not find the 'colour' column of 'history_logs' in the schema cache",
    });
    const badSelect = await client.from('meetings').select('id, colour');
    expect(badSelect.error?.code).toBe('42703');
    const badFilter = await client
      .from('meetings')
      .select('id')
      .eq('colour; DROP TABLE meetings', 'x');
    expect(badFilter.error?.code).toBe('42703');
    const badTable = await client.from('meetings_old').select('*');
    expect(badTable.error?.code).toBe('PGRST205');

    // the write fallbacks of the interface: first accepted form wins
    const forms: Record<string, string>[] = [
      { user_id: userId, company: 'C', resume_text: 'cv', custom_instructions: 'be brief' },
      { user_id: userId, company: 'C', custom_instructions: 'be brief' },
      { user_id: userId, company: 'C' },
    ];
    const firstAccepted = async () => {
      for (let i = 0; i < forms.length; i++) {
        const r = await client.from('history_logs').insert(forms[i]).select('id').single();
        if (!r.error) return i;
        expect(r.error.code).toBe('PGRST204');
      }
      return -1;
    };
    try {
      expect(await firstAccepted()).toBe(0);
      expect((await svc.admin('schema', { table: 'history_logs', layout: 'older' })).status).toBe(
        200,
      );
      expect(await firstAccepted()).toBe(1);
      await svc.admin('schema', { table: 'history_logs', layout: 'oldest' });
      expect(await firstAccepted()).toBe(2);
      // hidden columns are gone from reads too
      const row = await client.from('history_logs').select('*').limit(1).single();
      expect(Object.keys(row.data)).not.toContain('transcript');
      await svc.admin('schema', {
        table: 'history_logs',
        layout: 'newer',
        refuse: ['custom_instructions'],
      });
      expect(await firstAccepted()).toBe(2);

      await svc.admin('schema', { table: 'resumes', layout: 'older' });
      const newForm = await client
        .from('resumes')
        .insert({ user_id: userId, title: 'T', content: 'c', doc_type: 'resume' });
      expect(newForm.error?.code).toBe('PGRST204');
      const oldForm = await client
        .from('resumes')
        .insert({ user_id: userId, title: 'T', content: 'c', is_primary: true })
        .select()
        .single();
      expect(oldForm.error).toBeNull();
      expect(Object.keys(oldForm.data).sort()).toEqual([
        'content',
        'created_at',
        'id',
        'is_archived',
        'is_primary',
        'title',
        'user_id',
      ]);
    } finally {
      await svc.admin('schema', { table: 'history_logs', layout: 'newer', refuse: [] });
      await svc.admin('schema', { table: 'resumes', layout: 'newer' });
    }
  });

  it('answers malformed values in the database error form', async () => {
    const { client } = await svc.signIn();
    const badId = await client.from('meetings').select('id').eq('id', 'not-a-uuid');
    expect(badId.error?.code).toBe('22P02');
    const badInt = await client.from('history_logs').insert({ company: 'x', duration: 'long' });
    expect(badInt.error?.code).toBe('22P02');
  });

  it('orders, filters and pages embedded rows per parent, or refuses the query', async () => {
    const { client } = await svc.signIn();
    const log = async (company: string, orders: number[]) => {
      const made = await client.from('history_logs').insert({ company }).select('id').single();
      // written out of order, one at a time, so write order differs from sort order
      for (const sort_order of orders) {
        const qna = { history_log_id: made.data!.id, question: `Q${sort_order}`, sort_order };
        expect((await client.from('session_qna').insert(qna)).error).toBeNull();
      }
      return made.data!.id as string;
    };
    const first = await log('First', [2, 0, 1]);
    const second = await log('Second', [0]);
    const sortOrders = (rows: any[] | null, embed = 'session_qna') =>
      Object.fromEntries(
        (rows ?? []).map((r) => [r.company, r[embed].map((q: any) => q.sort_order)]),
      );
    const embedded = () =>
      client.from('history_logs').select('company, session_qna(sort_order)').order('company');

    expect(
      sortOrders((await embedded().order('sort_order', { referencedTable: 'session_qna' })).data),
    ).toEqual({ First: [0, 1, 2], Second: [0] });
    expect(
      sortOrders(
        (await embedded().order('sort_order', { referencedTable: 'session_qna', ascending: false }))
          .data,
      ),
    ).toEqual({ First: [2, 1, 0], Second: [0] });
    // a filter on embedded rows keeps every parent, with only the matching rows under it
    expect(sortOrders((await embedded().eq('session_qna.sort_order', 1)).data)).toEqual({
      First: [1],
      Second: [],
    });
    expect(
      sortOrders(
        (await embedded().or('sort_order.eq.0,sort_order.eq.2', { referencedTable: 'session_qna' }))
          .data,
      ).First?.sort(),
    ).toEqual([0, 2]);
    // limit and range count per parent, after the embedded order
    const paged = await embedded()
      .order('sort_order', { referencedTable: 'session_qna' })
      .range(1, 2, { referencedTable: 'session_qna' });
    expect(sortOrders(paged.data)).toEqual({ First: [1, 2], Second: [] });
    const limited = await embedded()
      .order('sort_order', { referencedTable: 'session_qna', ascending: false })
      .limit(1, { referencedTable: 'session_qna' });
    expect(sortOrders(limited.data)).toEqual({ First: [2], Second: [0] });

    // !inner leaves out parents without a matching embedded row; aliases name the embed
    const inner = await client
      .from('history_logs')
      .select('company, qa:session_qna!inner(sort_order)')
      .eq('qa.sort_order', 2);
    expect(sortOrders(inner.data, 'qa')).toEqual({ First: [2] });
    const counted = await client
      .from('history_logs')
      .select('id, questions:session_qna(count)')
      .gte('questions.sort_order', 1)
      .order('company');
    expect(counted.data).toEqual([
      { id: first, questions: [{ count: 2 }] },
      { id: second, questions: [{ count: 0 }] },
    ]);

    // anything it cannot honour is an error, never unfiltered or misordered rows
    const refused: [string, PromiseLike<{ error: any }>][] = [
      ['PGRST108', embedded().eq('nope.sort_order', 1)],
      ['PGRST108', client.from('history_logs').select('company').eq('session_qna.sort_order', 1)],
      ['PGRST108', embedded().order('sort_order', { referencedTable: 'qa' })],
      ['42703', embedded().eq('session_qna.colour', 'red')],
      ['42703', embedded().order('colour', { referencedTable: 'session_qna' })],
      ['PGRST103', embedded().limit(-1, { referencedTable: 'session_qna' })],
      ['PGRST200', client.from('history_logs').select('session_qna!sideways(*)')],
      [
        'PGRST100',
        client
          .from('history_logs')
          .select('id')
          .order('company.sideways' as never),
      ],
    ];
    for (const [code, query] of refused) expect((await query).error?.code).toBe(code);
    // an embed filter on a write without that embed is refused before anything changes
    const del = await client
      .from('history_logs')
      .delete()
      .eq('id', first)
      .eq('session_qna.sort_order', 1);
    expect(del.error?.code).toBe('PGRST108');
    expect((await client.from('history_logs').select('id').eq('id', first)).data).toHaveLength(1);
  });

  it('matches like and ilike patterns as the database does, case folded beyond ASCII', async () => {
    const { client } = await svc.signIn();
    const titles = [
      'ÉCOLE Normale',
      'petite école',
      'Ecole sans accent',
      '100_% sure',
      '[draft] CV',
    ];
    expect(
      (await client.from('resumes').insert(titles.map((title) => ({ title })))).error,
    ).toBeNull();
    const match = async (op: 'like' | 'ilike', pattern: string) =>
      (
        (await client.from('resumes').select('title')[op]('title', pattern).order('title')).data ??
        []
      )
        .map((r) => r.title)
        .sort();
    expect(await match('ilike', '%école%')).toEqual(['petite école', 'ÉCOLE Normale'].sort());
    expect(await match('like', '%école%')).toEqual(['petite école']);
    expect(await match('ilike', 'é_ole%')).toEqual(['ÉCOLE Normale']);
    expect(await match('ilike', '*SANS*')).toEqual(['Ecole sans accent']);
    expect(await match('like', '100\\_\\%%')).toEqual(['100_% sure']);
    expect(await match('like', '100\\_x%')).toEqual([]);
    expect(await match('like', '[draft]%')).toEqual(['[draft] CV']);
    const dangling = await client.from('resumes').select('title').like('title', 'abc\\');
    expect(dangling.error?.code).toBe('22025');
  });
});

describe('realtime change feed', () => {
  type Payload = RealtimePostgresChangesPayload<Record<string, any>>;

  async function subscribe(
    client: TestServices['client'] extends () => infer C ? C : never,
    name: string,
    userId: string,
    events: Payload[],
  ) {
    const channel = client
      .channel(name)
      .on(
        'postgres_changes',
        { event: '*', schema: 'public', table: 'meetings', filter: `user_id=eq.${userId}` },
        (p) => events.push(p as Payload),
      )
      .on(
        'postgres_changes',
        {
          event: 'INSERT',
          schema: 'public',
          table: 'history_logs',
          filter: `user_id=eq.${userId}`,
        },
        (p) => events.push(p as Payload),
      );
    await new Promise<void>((resolve, reject) =>
      channel.subscribe((status, err) => {
        if (status === 'SUBSCRIBED') resolve();
        else if (status !== 'CLOSED') reject(err ?? new Error(status));
      }),
    );
    return channel;
  }

  it('pushes exactly the user’s own inserts, updates and deletes', async () => {
    const a = await svc.signIn();
    const b = await svc.signIn();
    a.client.realtime.setAuth(a.accessToken);
    b.client.realtime.setAuth(b.accessToken);
    const aEvents: Payload[] = [];
    const bEvents: Payload[] = [];
    const spyEvents: Payload[] = [];
    await subscribe(a.client, `meetings_user_${a.userId}`, a.userId, aEvents);
    await subscribe(b.client, `meetings_user_${b.userId}`, b.userId, bEvents);
    // b asking for a's rows by filter gets nothing: rows are checked against the token's user
    await subscribe(b.client, 'spy', a.userId, spyEvents);

    const row = await a.client
      .from('meetings')
      .insert({ company: 'Live', is_assistant: true })
      .select()
      .single();
    await a.client.from('meetings').update({ company: 'Live 2' }).eq('id', row.data.id);
    await a.client.from('history_logs').insert({ company: 'Session' });
    await a.client.from('history_logs').update({ company: 'Session 2' }).eq('company', 'Session'); // no UPDATE binding
    await a.client.from('meetings').delete().eq('id', row.data.id);
    await b.client.from('meetings').insert({ company: 'B row' });

    await waitFor('change events', () => aEvents.length >= 4 && bEvents.length >= 1, 5000);
    await sleep(200);
    expect(aEvents.map((e) => [e.table, e.eventType])).toEqual([
      ['meetings', 'INSERT'],
      ['meetings', 'UPDATE'],
      ['history_logs', 'INSERT'],
      ['meetings', 'DELETE'],
    ]);
    expect(aEvents[0].new).toMatchObject({
      id: row.data.id,
      company: 'Live',
      is_assistant: true,
      user_id: a.userId,
    });
    expect(aEvents[1].new).toMatchObject({ company: 'Live 2' });
    expect(aEvents[1].old).toMatchObject({ company: 'Live' });
    // deletions carry the whole old row, user id included
    expect(aEvents[3].old).toMatchObject({ id: row.data.id, user_id: a.userId });
    expect(
      bEvents.map((e) => [e.table, e.eventType, (e.new as Record<string, unknown>).company]),
    ).toEqual([['meetings', 'INSERT', 'B row']]);
    expect(spyEvents).toEqual([]);
    await a.client.removeAllChannels();
    await b.client.removeAllChannels();
  });

  it('refuses a join with an invalid token and honours token updates', async () => {
    const a = await svc.signIn();
    a.client.realtime.setAuth('not.a.token');
    const status = await new Promise<string>((resolve) =>
      a.client
        .channel('bad')
        .on('postgres_changes', { event: '*', schema: 'public', table: 'meetings' }, () => {})
        .subscribe((s) => {
          if (s !== 'CLOSED') resolve(s);
        }),
    );
    expect(status).toBe('CHANNEL_ERROR');
    await a.client.removeAllChannels();

    // a channel joined with a token keeps working after the token is replaced by a fresh one
    const c = await svc.signIn();
    c.client.realtime.setAuth(c.accessToken);
    const events: Payload[] = [];
    await subscribe(c.client, 'rotating', c.userId, events);
    const refreshed = await c.client.auth.refreshSession();
    await c.client.realtime.setAuth(refreshed.data.session!.access_token);
    await c.client.from('meetings').insert({ company: 'after refresh' });
    await waitFor('event after token update', () => events.length === 1, 5000);
    await c.client.removeAllChannels();
  });

  it('closes a channel when its token expires, with no change needed, unless a newer token came', async () => {
    await svc.admin('settings', { accessTokenTtlSec: 2 });
    const a = await svc.signIn();
    await svc.admin('settings', { accessTokenTtlSec: 60 });
    const longer = (await a.client.auth.refreshSession()).data.session!.access_token;
    const ws = new WebSocket(
      `${svc.origins.backend.replace('http', 'ws')}/realtime/v1/websocket?apikey=${svc.secrets.anonKey}&vsn=1.0.0`,
    );
    const got: any[] = [];
    ws.on('message', (d) => got.push(JSON.parse(d.toString())));
    await new Promise((r) => ws.on('open', r));
    const send = (topic: string, event: string, ref: string, payload: unknown) =>
      ws.send(JSON.stringify({ topic, event, ref, join_ref: ref, payload }));
    const binding = { event: '*', schema: 'public', table: 'resumes' };
    for (const [topic, ref] of [
      ['realtime:lapses', '1'],
      ['realtime:renewed', '2'],
    ]) {
      send(topic!, 'phx_join', ref!, {
        config: { postgres_changes: [binding] },
        access_token: a.accessToken,
      });
    }
    send('realtime:renewed', 'access_token', '3', { access_token: longer });
    const of = (topic: string, event: string) =>
      got.filter((m) => m.topic === topic && m.event === event);

    await waitFor(
      'the lapsed channel to close',
      () => of('realtime:lapses', 'phx_close').length,
      5000,
    );
    expect(of('realtime:lapses', 'system').at(-1).payload).toMatchObject({
      status: 'error',
      message: 'Token has expired',
    });
    await sleep(300);
    expect(of('realtime:renewed', 'phx_close')).toEqual([]);
    await a.client.from('resumes').insert({ title: 'Still heard' });
    await waitFor('the change', () => of('realtime:renewed', 'postgres_changes').length, 3000);
    expect(of('realtime:lapses', 'postgres_changes')).toEqual([]);
    ws.close();
    await svc.admin('settings', { accessTokenTtlSec: 3600 });
  });

  it('drops sockets on the fault switch, and the client reconnects and resubscribes', async () => {
    const a = await svc.signIn();
    a.client.realtime.setAuth(a.accessToken);
    const events: Payload[] = [];
    await subscribe(a.client, 'dropme', a.userId, events);
    const channel = a.client.getChannels()[0];
    const dropped = await svc.admin('realtime/drop', {});
    expect(dropped.body.dropped).toBeGreaterThanOrEqual(1);
    await waitFor('the drop to be noticed', () => channel.state !== 'joined', 5000);
    await waitFor('rejoin', () => channel.state === 'joined', 15000);
    expect(events).toEqual([]);
    await a.client.from('meetings').insert({ company: 'after drop' });
    await waitFor('event after reconnect', () => events.length === 1, 5000);
    expect((events[0].new as Record<string, unknown>).company).toBe('after drop');
    await a.client.removeAllChannels();
  });

  it('speaks the older object message form as well, with heartbeats', async () => {
    const a = await svc.signIn();
    const ws = new WebSocket(
      `${svc.origins.backend.replace('http', 'ws')}/realtime/v1/websocket?apikey=${svc.secrets.anonKey}&vsn=1.0.0`,
    );
    const got: any[] = [];
    ws.on('message', (d) => got.push(JSON.parse(d.toString())));
    await new Promise((r) => ws.on('open', r));
    ws.send(JSON.stringify({ topic: 'phoenix', event: 'heartbeat', payload: {}, ref: '1' }));
    ws.send(
      JSON.stringify({
        topic: 'realtime:raw',
        event: 'phx_join',
        ref: '2',
        join_ref: '2',
        payload: {
          config: {
            postgres_changes: [
              {
                event: 'INSERT',
                schema: 'public',
                table: 'resumes',
                filter: `user_id=eq.${a.userId}`,
              },
            ],
          },
          access_token: a.accessToken,
        },
      }),
    );
    await waitFor('subscribed', () => got.some((m) => m.event === 'system'), 3000);
    expect(got[0]).toEqual({
      topic: 'phoenix',
      event: 'phx_reply',
      payload: { status: 'ok', response: {} },
      ref: '1',
    });
    const joined = got.find((m) => m.ref === '2');
    expect(joined.payload.status).toBe('ok');
    const [binding] = joined.payload.response.postgres_changes;
    expect(binding).toMatchObject({
      event: 'INSERT',
      schema: 'public',
      table: 'resumes',
      filter: `user_id=eq.${a.userId}`,
      id: expect.any(Number),
    });
    await a.client.from('resumes').insert({ title: 'Raw', content: 'x' });
    const change = await waitFor(
      'change',
      () => got.find((m) => m.event === 'postgres_changes'),
      3000,
    );
    expect(change.payload.ids).toEqual([binding.id]);
    expect(change.payload.data).toMatchObject({
      schema: 'public',
      table: 'resumes',
      type: 'INSERT',
      record: { title: 'Raw', user_id: a.userId },
      errors: null,
    });
    expect(change.payload.data.columns).toContainEqual({ name: 'tags', type: 'jsonb' });
    ws.close();
  });
});
