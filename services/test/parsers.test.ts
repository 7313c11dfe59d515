// The table service's query parsers and the token checks, case by case.
import { describe, expect, it } from 'vitest';
import { signJwt, verifyJwt } from '../src/jwt.ts';
import {
  Params,
  conflictTarget,
  orderClause,
  parseRange,
  parseSelect,
  whereClause,
} from '../src/rest.ts';
import { likeMatch } from '../src/like.ts';
import { TABLES } from '../src/schema.ts';
import { Store } from '../src/store.ts';

const store = new Store(':memory:');
const logs = TABLES.history_logs!;
const resumes = TABLES.resumes!;

describe('select lists', () => {
  it.each([
    ['*', [{ kind: 'star' }]],
    ['', [{ kind: 'star' }]],
    [
      'id, company',
      [
        { kind: 'column', column: 'id', alias: 'id' },
        { kind: 'column', column: 'company', alias: 'company' },
      ],
    ],
    ['name:company', [{ kind: 'column', column: 'company', alias: 'name' }]],
    [
      'id,qa:session_qna(question,answer)',
      [
        { kind: 'column', column: 'id', alias: 'id' },
        {
          kind: 'embed',
          relation: 'session_qna',
          alias: 'qa',
          inner: [
            { kind: 'column', column: 'question', alias: 'question' },
            { kind: 'column', column: 'answer', alias: 'answer' },
          ],
        },
      ],
    ],
    [
      'session_qna(count)',
      [{ kind: 'embed', relation: 'session_qna', alias: 'session_qna', inner: 'count' }],
    ],
  ])('%s', (text, items) => {
    expect(parseSelect(text)).toEqual(items);
  });

  it.each(['id;drop', 'a b(', '"x"', '1abc'])('refuses %s', (text) => {
    expect(() => parseSelect(text)).toThrow(/failed to parse select/);
  });
});

describe('filters', () => {
  const where = (query: string, t = logs) => {
    const params = new Params();
    const sql = whereClause(store, t, new URL(`http://x/?${query}`), params);
    return { sql: sql.join(' AND '), values: Object.values(params.values) };
  };

  it.each([
    ['company=eq.Acme', '"company" = @p0', ['Acme']],
    ['duration=gte.30', '"duration" >= @p0', [30]],
    ['company=not.eq.Acme', 'NOT ("company" = @p0)', ['Acme']],
    ['company=in.(a,"b,c")', '"company" IN (@p0, @p1)', ['a', 'b,c']],
    ['company=in.()', '0', []],
    ['company=is.null', '"company" IS NULL', []],
    ['company=ilike.*ac*', 'pg_like("company", @p0, 1) = 1', ['%ac%']],
    ['or=(company.eq.a,duration.lt.5)', '("company" = @p0 OR "duration" < @p1)', ['a', 5]],
    ['select=id&limit=3&order=id', '', []],
  ])('%s', (query, sql, values) => {
    expect(where(query)).toEqual({ sql, values });
  });

  it('takes scalar containment values and refuses others', () => {
    expect(where('tags=cs.{a,b}', resumes).values).toEqual(['a', 'b']);
    expect(where('tags=cs.["a",1,true]', resumes).values).toEqual(['a', 1, 1]);
    for (const bad of ['cs.[{"a":1}]', 'cs.[[1]]', 'cs.[1'])
      expect(() => where(`tags=${bad}`, resumes), bad).toThrow(/invalid input syntax/);
  });

  it.each([
    ['nope=eq.1', /does not exist/],
    ['duration=eq.abc', /type integer/],
    ['meeting_id=eq.x', /type uuid/],
    ['company=bogus.1', /failed to parse filter/],
    ['company=eq', /failed to parse filter/],
    ['or=company.eq.a', /failed to parse logic tree/],
  ])('refuses %s', (query, message) => {
    expect(() => where(query)).toThrow(message);
  });
});

describe('like patterns', () => {
  it.each([
    ['ÉCOLE normale', '%école%', 1, 1],
    ['ÉCOLE normale', '%école%', 0, 0],
    ['abc', 'a_c', 0, 1],
    ['ac', 'a_c', 0, 0],
    ['😀x', '_x', 0, 1], // one character, not one UTF-16 unit
    ['a%c', 'a\\%c', 0, 1],
    ['abc', 'a\\%c', 0, 0],
    ['abcabd', '%abd', 0, 1],
    ['aa', '%a%a%a%', 0, 0],
    ['', '%', 0, 1],
    ['x', '', 0, 0],
  ])('%s against %s (ignore case %i)', (value, pattern, ignoreCase, result) => {
    expect(likeMatch(value, pattern, ignoreCase)).toBe(result);
  });

  it('gives null for null and answers a pattern made to backtrack', () => {
    expect(likeMatch(null, '%', 1)).toBeNull();
    expect(likeMatch('a'.repeat(20_000), `${'%a'.repeat(500)}b`, 1)).toBe(0);
  });
});

describe('order and ranges', () => {
  it.each([
    ['created_at.desc', ' ORDER BY ("created_at" IS NULL) DESC, "created_at" DESC'],
    ['company.asc.nullsfirst', ' ORDER BY ("company" IS NULL) DESC, "company" ASC'],
    [null, ''],
  ])('order %s', (text, sql) => {
    expect(orderClause(store, logs, text)).toBe(sql);
  });

  it.each([
    [['5', '10', undefined], { limit: 5, offset: 10 }],
    [[null, null, '20-29'], { limit: 10, offset: 20 }],
    [[null, null, '7-'], { limit: null, offset: 7 }],
  ] as const)('range %j', ([limit, offset, header], range) => {
    expect(parseRange(limit, offset, header)).toEqual(range);
  });

  it.each([
    ['1e21', null, undefined],
    ['-1', null, undefined],
    ['99999999999999999999', null, undefined],
    [null, '1.5', undefined],
    [null, null, '0-99999999999999999999'],
    [null, null, '9-3'],
  ] as const)('refuses limit %s offset %s range %s', (limit, offset, header) => {
    expect(() => parseRange(limit, offset, header)).toThrow(/range not satisfiable/);
  });
});

describe('upsert conflict targets', () => {
  it('takes the declared key and nothing else', () => {
    expect(conflictTarget(logs, null)).toEqual(['id']);
    expect(conflictTarget(logs, 'id')).toEqual(['id']);
    for (const other of ['company', 'id,company', 'user_id'])
      expect(() => conflictTarget(logs, other), other).toThrow(/no unique or exclusion constraint/);
  });
});

describe('token shapes', () => {
  const secret = 'test-secret';
  const part = (v: unknown) => Buffer.from(JSON.stringify(v)).toString('base64url');
  const signed = (header: unknown, claims: unknown) => {
    const h = part(header);
    const b = part(claims);
    const real = signJwt({}, secret); // only for the signature's length; it will not match
    return `${h}.${b}.${real.split('.')[2]}`;
  };

  it('accepts a well-formed token and names why others fail', () => {
    expect(verifyJwt(signJwt({ role: 'anon' }, secret), secret)).toMatchObject({ ok: true });
    expect(verifyJwt(signJwt({ exp: 1 }, secret), secret)).toEqual({
      ok: false,
      reason: 'expired',
    });
    expect(verifyJwt(signJwt({}, secret), 'other')).toEqual({ ok: false, reason: 'bad signature' });
  });

  it.each([
    ['a header of null', signed(null, {})],
    ['an array header', signed([], {})],
    ['a text header', signed('HS256', {})],
    ['claims of null', signed({ alg: 'HS256' }, null)],
    ['array claims', signed({ alg: 'HS256' }, [1])],
    ['a text expiry', signed({ alg: 'HS256' }, { exp: 'later' })],
    ['two parts', 'a.b'],
    ['no JSON', 'x.y.z'],
    ['not text', 42],
  ])('refuses %s as malformed', (_name, token) => {
    expect(verifyJwt(token, secret)).toEqual({ ok: false, reason: 'malformed' });
  });

  it('refuses other algorithms', () => {
    expect(verifyJwt(signed({ alg: 'none' }, {}), secret)).toEqual({
      ok: false,
      reason: 'unsupported algorithm',
    });
  });
});
