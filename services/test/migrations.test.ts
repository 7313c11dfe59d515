// The SQL migrations on a real PostgreSQL 15: they apply to a fresh database that has what the
// hosted backend provides (the auth schema, auth.uid() and the request roles), their tables match
// the stand-in's, and row-level security keeps two users to their own rows, as the table API
// runs each request: in a transaction with the caller's role and token claims.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type pg from 'pg';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { likeMatch } from '../src/like.ts';
import { DEFAULTS, TABLES, type ColType } from '../src/schema.ts';
import { Store } from '../src/store.ts';
import { startCluster, type Cluster } from './postgres.ts';

// What the hosted backend has before any migration runs, cut down to what the migrations use.
const HOSTED_BACKEND_BASE = `
  create role anon nologin noinherit;
  create role authenticated nologin noinherit;
  create role service_role nologin noinherit bypassrls;
  grant usage on schema public to anon, authenticated, service_role;
  create schema auth;
  grant usage on schema auth to anon, authenticated, service_role;
  create table auth.users (
    id uuid primary key,
    email text,
    raw_user_meta_data jsonb not null default '{}'::jsonb,
    created_at timestamptz not null default now()
  );
  create function auth.uid() returns uuid language sql stable as $$
    select nullif(coalesce(
      current_setting('request.jwt.claim.sub', true),
      current_setting('request.jwt.claims', true)::jsonb ->> 'sub'
    ), '')::uuid
  $$;
`;

const MIGRATIONS = join(import.meta.dirname, '..', 'migrations');

let cluster: Cluster;
let db: pg.Client;
const alice = '00000000-0000-4000-8000-00000000a11c';
const bob = '00000000-0000-4000-8000-000000000b0b';

beforeAll(async () => {
  cluster = await startCluster();
  db = await cluster.connect();
  await db.query(HOSTED_BACKEND_BASE);
  for (const file of readdirSync(MIGRATIONS)
    .filter((f) => f.endsWith('.sql'))
    .sort())
    await db.query(readFileSync(join(MIGRATIONS, file), 'utf8'));
  await db.query(
    `insert into auth.users (id, email, raw_user_meta_data) values
       ($1, 'alice@example.com', '{"full_name": "Alice Liddell"}'), ($2, 'bob@example.com', '{}')`,
    [alice, bob],
  );
}, 60_000);

afterAll(async () => {
  await db?.end();
  await cluster?.stop();
});

/** Runs statements as a caller of the table API: a signed-in user, or anonymous (null). */
async function as<T>(user: string | null, work: () => Promise<T>): Promise<T> {
  await db.query('begin');
  try {
    await db.query(`set local role ${user ? 'authenticated' : 'anon'}`);
    const claims = user ? { sub: user, role: 'authenticated' } : { role: 'anon' };
    await db.query(`select set_config('request.jwt.claims', $1, true)`, [JSON.stringify(claims)]);
    const result = await work();
    await db.query('commit');
    return result;
  } catch (e) {
    await db.query('rollback');
    throw e;
  }
}

const sql = (text: string, values: unknown[] = []) => db.query(text, values);
/** The error code a statement fails with as this caller (null when it succeeds). */
const failure = (user: string | null, text: string, values: unknown[] = []) =>
  as(user, () => sql(text, values)).then(
    () => null,
    (e: { code?: string }) => e.code ?? 'no code',
  );

const PG_TYPES: Record<ColType, string> = {
  uuid: 'uuid',
  text: 'text',
  bool: 'boolean',
  int: 'integer',
  number: 'double precision',
  json: 'jsonb',
  timestamptz: 'timestamp with time zone',
};

describe('migrations', () => {
  it('create the stand-in’s tables: the same columns, types, defaults and required columns', async () => {
    const store = new Store(':memory:');
    const { rows } = await sql(
      `select table_name, column_name, data_type, column_default is not null as has_default,
              is_nullable = 'NO' as required
         from information_schema.columns where table_schema = 'public'`,
    );
    const described = (pick: (r: (typeof rows)[number]) => unknown) => {
      const out: Record<string, Record<string, unknown>> = {};
      for (const r of rows) (out[r.table_name] ??= {})[r.column_name] = pick(r);
      return out;
    };
    const standIn = (pick: (table: string, column: string) => unknown) =>
      Object.fromEntries(
        Object.values(TABLES).map((t) => [
          t.name,
          Object.fromEntries(store.visibleColumns(t).map((c) => [c, pick(t.name, c)])),
        ]),
      );
    expect(described((r) => r.data_type)).toEqual(
      standIn((t, c) => PG_TYPES[TABLES[t]!.columns[c]!]),
    );
    // the stand-in fills the id, the creation time, the caller as owner and its own defaults
    expect(described((r) => r.has_default)).toEqual(
      standIn((t, c) => {
        const def = TABLES[t]!;
        if (c === 'id') return def.owner.kind === 'parent' || def.owner.column !== 'id';
        return (
          c === 'created_at' ||
          (def.owner.kind === 'column' && c === def.owner.column) ||
          Object.hasOwn(DEFAULTS[t] ?? {}, c)
        );
      }),
    );
    expect(described((r) => r.required)).toEqual(
      standIn((t, c) => ['id', 'created_at', TABLES[t]!.owner.column].includes(c)),
    );
    store.close();
  });

  it('guard every table with row-level security and publish every table’s changes whole', async () => {
    const { rows } = await sql(
      `select c.relname, c.relrowsecurity, c.relreplident,
              exists (select 1 from pg_publication_tables p
                       where p.pubname = 'supabase_realtime' and p.tablename = c.relname) as published
         from pg_class c join pg_namespace n on n.oid = c.relnamespace
        where n.nspname = 'public' and c.relkind = 'r' order by c.relname`,
    );
    expect(rows).toEqual(
      Object.keys(TABLES)
        .sort()
        .map((relname) => ({ relname, relrowsecurity: true, relreplident: 'f', published: true })),
    );
  });
});

describe('pattern filters', () => {
  it('match in the stand-in as LIKE and ILIKE do in the database', async () => {
    const cases = [
      ['ÉCOLE Normale', '%école%'],
      ['petite école', '%ÉCOLE'],
      ['Straße', 'STRASSE'],
      ['Σίσυφος', 'σίσυφοσ'],
      ['😀x', '_x'],
      ['100_% sure', '100\\_\\%%'],
      ['100x% sure', '100\\_%'],
      ['[draft] CV', '[draft]%'],
      ['abcabd', '%abd'],
      ['line\nbreak', 'line%'],
    ];
    const { rows } = await sql(
      `select c.v like c.p as like, c.v ilike c.p as ilike
         from jsonb_to_recordset($1) as c(v text, p text)`,
      [JSON.stringify(cases.map(([v, p]) => ({ v, p })))],
    );
    const standIn = cases.map(([v, p]) => ({
      like: likeMatch(v, p, 0) === 1,
      ilike: likeMatch(v, p, 1) === 1,
    }));
    expect(standIn).toEqual(rows);
    expect(rows.filter((r) => r.ilike).length).toBeGreaterThan(rows.filter((r) => r.like).length);
  });
});

describe('row-level security', () => {
  it('gives each account its profile and lets only the service side change account_role', async () => {
    const profiles = await sql('select id, full_name, username, account_role from profiles');
    expect(profiles.rows.sort((a, b) => a.username.localeCompare(b.username))).toEqual([
      { id: alice, full_name: 'Alice Liddell', username: 'alice', account_role: 'user' },
      { id: bob, full_name: null, username: 'bob', account_role: 'user' },
    ]);
    expect(
      await failure(alice, `update profiles set account_role = 'admin' where id = $1`, [alice]),
    ).toBe('42501');
    expect(
      await failure(alice, `update profiles set account_role = 'user', bio = 'hi' where id = $1`, [
        alice,
      ]),
    ).toBeNull();
    const mine = await as(alice, () => sql('select id, bio from profiles'));
    expect(mine.rows).toEqual([{ id: alice, bio: 'hi' }]);
  });

  it('lets each user see and change only their own rows', async () => {
    // owner columns default to the caller
    const made = await as(alice, async () => ({
      meeting: (
        await sql(`insert into meetings (company, is_assistant) values ('A', true) returning *`)
      ).rows[0],
      log: (await sql(`insert into history_logs (company) values ('A log') returning *`)).rows[0],
      doc: (await sql(`insert into resumes (title) values ('A cv') returning *`)).rows[0],
    }));
    expect([made.meeting.user_id, made.log.user_id, made.doc.user_id]).toEqual([
      alice,
      alice,
      alice,
    ]);
    await as(bob, () => sql(`insert into meetings (company) values ('B')`));

    for (const table of ['meetings', 'history_logs', 'resumes', 'profiles']) {
      const owner = table === 'profiles' ? 'id' : 'user_id';
      const seen = async (user: string) =>
        (await as(user, () => sql(`select ${owner} as owner from ${table}`))).rows.map(
          (r) => r.owner,
        );
      expect(new Set(await seen(alice)), table).toEqual(new Set([alice]));
      expect(await seen(bob), table).not.toContain(alice);
    }

    // another user's rows: updates and deletes touch nothing, writes naming them are refused
    const touched = await as(bob, async () => [
      (await sql(`update meetings set company = 'taken' where id = $1`, [made.meeting.id]))
        .rowCount,
      (await sql(`delete from history_logs where id = $1`, [made.log.id])).rowCount,
      (await sql(`delete from resumes where user_id = $1`, [alice])).rowCount,
    ]);
    expect(touched).toEqual([0, 0, 0]);
    expect(
      await failure(bob, `insert into meetings (user_id, company) values ($1, 'planted')`, [alice]),
    ).toBe('42501');
    expect(
      await failure(alice, `update meetings set user_id = $1 where id = $2`, [
        bob,
        made.meeting.id,
      ]),
    ).toBe('42501');
    expect(await failure(bob, `insert into profiles (id) values ($1)`, [alice])).toBe('42501');
    const still = await sql('select company, user_id from meetings where id = $1', [
      made.meeting.id,
    ]);
    expect(still.rows).toEqual([{ company: 'A', user_id: alice }]);

    // an assistant outlives the document it was linked to, without the link
    await as(alice, async () => {
      await sql('update meetings set resume_id = $1 where id = $2', [made.doc.id, made.meeting.id]);
      await sql('delete from resumes where id = $1', [made.doc.id]);
    });
    const unlinked = await sql('select resume_id from meetings where id = $1', [made.meeting.id]);
    expect(unlinked.rows).toEqual([{ resume_id: null }]);

    // anonymous callers reach no table at all
    for (const table of Object.keys(TABLES))
      expect(await failure(null, `select 1 from ${table}`), table).toBe('42501');
  });

  it('keeps questions and answers with the owner of their session, through embeds and writes', async () => {
    // the parent-child insert the session save makes: the session, then its questions
    const log = await as(alice, async () => {
      const id = (await sql(`insert into history_logs (company) values ('Interview') returning id`))
        .rows[0].id;
      await sql(
        `insert into session_qna (history_log_id, question, answer, sort_order)
         values ($1, 'Q2', 'A2', 2), ($1, 'Q0', 'A0', 0)`,
        [id],
      );
      return id as string;
    });
    const bobLog = (
      await as(bob, () => sql(`insert into history_logs (company) values ('B') returning id`))
    ).rows[0].id;

    // the embed the session list reads: each session with its questions, as the caller sees them
    const embedded = (user: string) =>
      as(user, () =>
        sql(
          `select h.id, (select coalesce(json_agg(q.sort_order order by q.sort_order), '[]')
                           from session_qna q where q.history_log_id = h.id) as questions,
                  (select count(*)::int from session_qna q where q.history_log_id = h.id) as count
             from history_logs h where h.id = any($1)`,
          [[log, bobLog]],
        ),
      ).then((r) => r.rows);
    expect(await embedded(alice)).toEqual([{ id: log, questions: [0, 2], count: 2 }]);
    expect(await embedded(bob)).toEqual([{ id: bobLog, questions: [], count: 0 }]);
    const direct = await as(bob, () =>
      sql('select id from session_qna where history_log_id = $1', [log]),
    );
    expect(direct.rows).toEqual([]);

    // no question can be hung under, or moved to, another user's session
    expect(
      await failure(bob, `insert into session_qna (history_log_id, question) values ($1, 'x')`, [
        log,
      ]),
    ).toBe('42501');
    await as(bob, () =>
      sql(`insert into session_qna (history_log_id, question) values ($1, 'mine')`, [bobLog]),
    );
    expect(await failure(bob, `update session_qna set history_log_id = $1`, [log])).toBe('42501');
    expect(await failure(alice, `update session_qna set history_log_id = $1`, [bobLog])).toBe(
      '42501',
    );

    // deleting a session takes its questions with it
    await as(alice, () => sql('delete from history_logs where id = $1', [log]));
    const left = await sql('select count(*)::int as n from session_qna where history_log_id = $1', [
      log,
    ]);
    expect(left.rows).toEqual([{ n: 0 }]);
  });
});
