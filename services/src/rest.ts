// Table service of the backend, at /rest/v1/<table>, in the query syntax, headers and error
// bodies of the backend's JavaScript query builder. Every statement is limited to the caller's
// own rows on the server; column names are checked against the table's known columns and all
// values travel as bound parameters.
import { randomUUID } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { HttpError, bearerToken, readJson, sendJson } from './http.ts';
import type { Route } from './server.ts';
import { verifyJwt } from './jwt.ts';
import type { AuthService } from './auth.ts';
import { LikePatternError, compileLike } from './like.ts';
import { DEFAULTS, TABLES, type ColType, type TableDef } from './schema.ts';
import { encodeValue, q, type Change, type Row, type Store } from './store.ts';

interface PgError {
  code: string;
  details: string | null;
  hint: string | null;
  message: string;
}

function pgError(
  status: number,
  code: string,
  message: string,
  details: string | null = null,
  hint: string | null = null,
): HttpError {
  return new HttpError(status, { code, details, hint, message } satisfies PgError);
}

const unknownColumn = (t: TableDef, c: string) =>
  pgError(400, '42703', `column ${t.name}.${c} does not exist`);
const unknownWriteColumn = (t: TableDef, c: string) =>
  pgError(400, 'PGRST204', `Could not find the '${c}' column of '${t.name}' in the schema cache`);
const rlsViolation = (t: TableDef) =>
  pgError(403, '42501', `new row violates row-level security policy for table "${t.name}"`);

/** A single-object request (`Accept: application/vnd.pgrst.object+json`) must touch one row. */
function requireSingleRow(single: boolean, count: number): void {
  if (single && count !== 1) {
    throw pgError(
      406,
      'PGRST116',
      'Cannot coerce the result to a single JSON object',
      `The result contains ${count} rows`,
    );
  }
}

const UUID_RE = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

// ---- select lists --------------------------------------------------------------------------------

export type SelectItem =
  | { kind: 'star' }
  | { kind: 'column'; column: string; alias: string }
  | {
      kind: 'embed';
      relation: string;
      alias: string;
      inner: SelectItem[] | 'count';
      /** The name after `!`: `inner` or `left` (the join kind), or the foreign key to follow. */
      hint?: string;
    };

export function splitTop(text: string, sep = ','): string[] {
  const out: string[] = [];
  let depth = 0;
  let quoted = false;
  let cur = '';
  for (const ch of text) {
    if (ch === '"') quoted = !quoted;
    if (!quoted && ch === '(') depth++;
    if (!quoted && ch === ')') depth--;
    if (!quoted && depth === 0 && ch === sep) {
      out.push(cur);
      cur = '';
    } else cur += ch;
  }
  if (cur !== '' || out.length) out.push(cur);
  return out;
}

export function parseSelect(text: string): SelectItem[] {
  const items: SelectItem[] = [];
  for (const raw of splitTop(text.replace(/\s+/g, ''))) {
    if (raw === '') continue;
    if (raw === '*') {
      items.push({ kind: 'star' });
      continue;
    }
    const m =
      /^(?:([A-Za-z_][A-Za-z0-9_]*):)?([A-Za-z_][A-Za-z0-9_]*)(?:!([A-Za-z_][A-Za-z0-9_]*))?(?:\((.*)\))?$/.exec(
        raw,
      );
    if (!m)
      throw pgError(
        400,
        'PGRST100',
        `"failed to parse select parameter (${raw})"`,
        'unexpected select item',
      );
    const [, alias, name, hint, inner] = m;
    if (inner !== undefined) {
      items.push({
        kind: 'embed',
        relation: name,
        alias: alias ?? name,
        inner: inner === 'count' ? 'count' : parseSelect(inner || '*'),
        ...(hint ? { hint } : {}),
      });
    } else items.push({ kind: 'column', column: name, alias: alias ?? name });
  }
  return items.length ? items : [{ kind: 'star' }];
}

// ---- filters -------------------------------------------------------------------------------------

const OPS: Record<string, string> = { eq: '=', neq: '!=', gt: '>', gte: '>=', lt: '<', lte: '<=' };

export class Params {
  private n = 0;
  values: Record<string, unknown> = {};
  add(v: unknown): string {
    const name = `p${this.n++}`;
    this.values[name] = v;
    return `@${name}`;
  }
}

/** Sets `columns` of the row with `id` from `values`; names were checked against the table. */
function updateRow(
  db: Store['db'],
  t: TableDef,
  id: unknown,
  columns: string[],
  values: Row,
): void {
  const p = new Params();
  const sets = columns.map((c) => `${q(c)} = ${p.add(encodeValue(t.columns[c], values[c]))}`);
  db.prepare(`UPDATE ${q(t.name)} SET ${sets.join(', ')} WHERE "id" = ${p.add(id)}`).run(p.values);
}

function coerce(t: TableDef, column: string, type: ColType, raw: string): unknown {
  switch (type) {
    case 'bool':
      if (raw === 'true') return 1;
      if (raw === 'false') return 0;
      throw pgError(400, '22P02', `invalid input syntax for type boolean: "${raw}"`);
    case 'int':
    case 'number': {
      const n = Number(raw);
      if (raw.trim() === '' || !Number.isFinite(n) || (type === 'int' && !Number.isInteger(n))) {
        throw pgError(
          400,
          '22P02',
          `invalid input syntax for type ${type === 'int' ? 'integer' : 'numeric'}: "${raw}"`,
        );
      }
      return n;
    }
    case 'uuid':
      if (!UUID_RE.test(raw))
        throw pgError(400, '22P02', `invalid input syntax for type uuid: "${raw}"`);
      return raw;
    default:
      void t;
      void column;
      return raw;
  }
}

export function parseList(text: string): string[] {
  // (a,b,"c,d")
  const inner = text.replace(/^\(/, '').replace(/\)$/, '');
  return splitTop(inner).map((v) =>
    v.startsWith('"') && v.endsWith('"') ? v.slice(1, -1).replace(/\\"/g, '"') : v,
  );
}

export function condition(
  store: Store,
  t: TableDef,
  column: string,
  expr: string,
  params: Params,
): string {
  if (!store.isVisible(t, column)) throw unknownColumn(t, column);
  const type = t.columns[column];
  let negate = false;
  let rest = expr;
  if (rest.startsWith('not.')) {
    negate = true;
    rest = rest.slice(4);
  }
  const dot = rest.indexOf('.');
  if (dot < 0)
    throw pgError(400, 'PGRST100', `"failed to parse filter (${expr})"`, 'unexpected end of input');
  const op = rest.slice(0, dot);
  const value = rest.slice(dot + 1);
  const col = q(column);
  let sql: string;
  if (op in OPS) {
    sql = `${col} ${OPS[op]} ${params.add(coerce(t, column, type, value))}`;
  } else if (op === 'like' || op === 'ilike') {
    const pattern = value.replace(/\*/g, '%');
    try {
      compileLike(pattern, op === 'ilike');
    } catch (e) {
      if (e instanceof LikePatternError) throw pgError(400, '22025', e.message);
      throw e;
    }
    sql = `pg_like(${col}, ${params.add(pattern)}, ${op === 'ilike' ? 1 : 0}) = 1`;
  } else if (op === 'is') {
    const v = value.toLowerCase();
    if (v === 'null') sql = `${col} IS NULL`;
    else if (v === 'true' || v === 'false') sql = `${col} IS ${v === 'true' ? 1 : 0}`;
    else
      throw pgError(
        400,
        'PGRST100',
        `"failed to parse filter (${expr})"`,
        'expected null, true or false',
      );
  } else if (op === 'in') {
    const list = parseList(value).map((v) => params.add(coerce(t, column, type, v)));
    sql = list.length ? `${col} IN (${list.join(', ')})` : '0';
  } else if (op === 'cs' && type === 'json') {
    // array containment: cs.{a,b} or cs.["a","b"]
    let wanted: unknown[];
    if (value.startsWith('{')) wanted = parseList(value.replace(/^\{/, '(').replace(/\}$/, ')'));
    else {
      try {
        wanted = JSON.parse(value);
      } catch {
        throw pgError(400, '22P02', `invalid input syntax for type json`);
      }
    }
    if (!Array.isArray(wanted)) wanted = [wanted];
    // only scalars compare with an array's elements
    wanted = wanted.map((w) => {
      if (typeof w === 'boolean') return w ? 1 : 0;
      if (w === null || typeof w === 'string' || typeof w === 'number') return w;
      throw pgError(400, '22P02', 'invalid input syntax for type json');
    });
    sql = wanted.length
      ? wanted
          .map(
            (w) =>
              `EXISTS (SELECT 1 FROM json_each(${col}) WHERE json_each.value = ${params.add(w)})`,
          )
          .join(' AND ')
      : '1';
  } else {
    throw pgError(400, 'PGRST100', `"failed to parse filter (${expr})"`, `unknown operator ${op}`);
  }
  return negate ? `NOT (${sql})` : sql;
}

function logicTree(
  store: Store,
  t: TableDef,
  op: 'or' | 'and',
  text: string,
  params: Params,
): string {
  const parts = parseLogicItems(text).map((item) => {
    const m = /^(not\.)?(or|and)(\(.*\))$/.exec(item);
    if (m) {
      const sub = logicTree(store, t, m[2] as 'or' | 'and', m[3], params);
      return m[1] ? `NOT ${sub}` : sub;
    }
    const dot = item.indexOf('.');
    if (dot < 0) throw pgError(400, 'PGRST100', `"failed to parse logic tree (${text})"`);
    return condition(store, t, item.slice(0, dot), item.slice(dot + 1), params);
  });
  return `(${parts.join(op === 'or' ? ' OR ' : ' AND ')})`;
}

function parseLogicItems(text: string): string[] {
  if (!text.startsWith('(') || !text.endsWith(')'))
    throw pgError(400, 'PGRST100', `"failed to parse logic tree (${text})"`);
  return splitTop(text.slice(1, -1));
}

const RESERVED = new Set([
  'select',
  'order',
  'limit',
  'offset',
  'on_conflict',
  'columns',
  'apikey',
  'or',
  'and',
  'not.or',
  'not.and',
]);

export function whereClause(store: Store, t: TableDef, url: URL, params: Params): string[] {
  const conds: string[] = [];
  for (const [key, value] of url.searchParams) {
    if (key === 'or' || key === 'and') conds.push(logicTree(store, t, key, value, params));
    else if (key === 'not.or' || key === 'not.and')
      conds.push(`NOT ${logicTree(store, t, key.slice(4) as 'or' | 'and', value, params)}`);
    else if (!RESERVED.has(key) && !key.includes('.'))
      conds.push(condition(store, t, key, value, params));
  }
  return conds;
}

// ---- embedded resources ----------------------------------------------------------------------------

/** What a query asks of one embedded relation; applied to the rows under each parent row. */
export interface EmbedQuery {
  table: TableDef;
  /** The embedded table's column that names its parent row. */
  column: string;
  conds: string[];
  /** ORDER BY terms; creation order when empty. */
  order: string;
  limit: number | null;
  offset: number;
  /** `!inner`: a parent row without a matching embedded row is left out. */
  inner: boolean;
}

export type Embeds = Map<SelectItem, EmbedQuery>;

/**
 * A query key addressed to an embedded relation: `<path>.<column>` filters, and `<path>.order`,
 * `.limit`, `.offset`, `.or`, `.and`, `.not.or`, `.not.and`, where the path names embeds of the
 * select list by alias (the relation's own name when it has none).
 */
function embedKey(key: string): { path: string[]; op: string } | null {
  if (RESERVED.has(key) || !key.includes('.')) return null;
  const parts = key.split('.');
  const last = parts[parts.length - 1];
  const cut =
    parts.length > 2 && parts[parts.length - 2] === 'not' && (last === 'or' || last === 'and')
      ? 2
      : 1;
  return { path: parts.slice(0, -cut), op: parts.slice(-cut).join('.') };
}

const notEmbedded = (name: string) =>
  pgError(
    400,
    'PGRST108',
    `'${name}' is not an embedded resource in this request`,
    null,
    `Verify that '${name}' is included in the 'select' query parameter.`,
  );

/** The embedded relations of a checked select list, with what the query keys ask of each. */
export function embedPlan(
  store: Store,
  t: TableDef,
  items: SelectItem[],
  url: URL,
  params: Params,
): Embeds {
  const embeds: Embeds = new Map();
  const visit = (table: TableDef, list: SelectItem[]) => {
    for (const item of list) {
      if (item.kind !== 'embed') continue;
      const rel = table.children![item.relation]!;
      const child = TABLES[rel.table];
      embeds.set(item, {
        table: child,
        column: rel.column,
        conds: [],
        order: '',
        limit: null,
        offset: 0,
        inner: item.hint === 'inner',
      });
      if (item.inner !== 'count') visit(child, item.inner);
    }
  };
  visit(t, items);
  for (const [key, value] of url.searchParams) {
    const target = embedKey(key);
    if (!target) continue;
    let list: SelectItem[] | 'count' = items;
    let found: SelectItem | undefined;
    for (const name of target.path) {
      found =
        list === 'count' ? undefined : list.find((i) => i.kind === 'embed' && i.alias === name);
      if (!found || found.kind !== 'embed') throw notEmbedded(name);
      list = found.inner;
    }
    const e = embeds.get(found!)!;
    const { op } = target;
    if (op === 'order') e.order = orderTerms(store, e.table, value);
    else if (op === 'limit') e.limit = pageNumber(value);
    else if (op === 'offset') e.offset = pageNumber(value);
    else if (op === 'or' || op === 'and')
      e.conds.push(logicTree(store, e.table, op, value, params));
    else if (op === 'not.or' || op === 'not.and')
      e.conds.push(
        `NOT ${logicTree(store, e.table, op === 'not.or' ? 'or' : 'and', value, params)}`,
      );
    else e.conds.push(condition(store, e.table, op, value, params));
  }
  return embeds;
}

/** The condition on an embedded relation's rows: the caller's own, filtered, nested `!inner` met. */
export function embedWhere(store: Store, item: SelectItem, embeds: Embeds): string {
  const e = embeds.get(item)!;
  const nested =
    item.kind === 'embed' && item.inner !== 'count'
      ? innerJoins(store, e.table, item.inner, embeds)
      : [];
  return [store.ownerCondition(e.table), ...e.conds, ...nested].join(' AND ');
}

/** One condition per `!inner` embed of a list: the parent row has at least one matching row. */
export function innerJoins(
  store: Store,
  parent: TableDef,
  list: SelectItem[],
  embeds: Embeds,
): string[] {
  return list
    .filter((item) => embeds.get(item)?.inner)
    .map((item) => {
      const e = embeds.get(item)!;
      const child = q(e.table.name);
      return `EXISTS (SELECT 1 FROM ${child} WHERE ${child}.${q(e.column)} = ${q(parent.name)}."id" AND ${embedWhere(store, item, embeds)})`;
    });
}

const ORDER_MODIFIERS = new Set(['asc', 'desc', 'nullsfirst', 'nullslast']);

export function orderClause(store: Store, t: TableDef, text: string | null): string {
  return text ? ` ORDER BY ${orderTerms(store, t, text)}` : '';
}

/** The terms of an ORDER BY for `column.asc|desc.nullsfirst|nullslast,…`. */
function orderTerms(store: Store, t: TableDef, text: string): string {
  const parts = text.split(',').map((p) => {
    const [column, ...mods] = p.split('.');
    if (!store.isVisible(t, column)) throw unknownColumn(t, column);
    if (mods.length > 2 || mods.some((m) => !ORDER_MODIFIERS.has(m)))
      throw pgError(400, 'PGRST100', `"failed to parse order (${text})"`, 'unexpected order item');
    const desc = mods.includes('desc');
    const nullsFirst = mods.includes('nullsfirst')
      ? true
      : mods.includes('nullslast')
        ? false
        : desc;
    return `(${q(column)} IS NULL) ${nullsFirst ? 'DESC' : 'ASC'}, ${q(column)} ${desc ? 'DESC' : 'ASC'}`;
  });
  return parts.join(', ');
}

/** Whole numbers a query may page by; anything larger or odd is refused, not passed to SQL. */
const PAGE_NUMBER = /^\d{1,15}$/;

const badRange = () => pgError(400, 'PGRST103', 'Requested range not satisfiable');

function pageNumber(v: string): number {
  if (!PAGE_NUMBER.test(v)) throw badRange();
  return Number(v);
}

export function parseRange(
  limitParam: string | null,
  offsetParam: string | null,
  rangeHeader: string | string[] | undefined,
): { limit: number | null; offset: number } {
  let limit = limitParam === null ? null : pageNumber(limitParam);
  let offset = offsetParam === null ? 0 : pageNumber(offsetParam);
  const range = /^(\d+)-(\d*)$/.exec(String(rangeHeader ?? ''));
  if (range) {
    offset = pageNumber(range[1]!);
    if (range[2] !== '') limit = pageNumber(range[2]!) - offset + 1;
    if (limit !== null && limit < 0) throw badRange();
  }
  return { limit, offset };
}

// ---- request ---------------------------------------------------------------------------------------

interface Prefer {
  return: 'representation' | 'minimal' | 'headers-only';
  count: boolean;
  resolution: 'merge' | 'ignore' | null;
  missingDefault: boolean;
}

function parsePrefer(req: IncomingMessage): Prefer {
  const raw = ([] as string[]).concat(req.headers.prefer ?? []).join(',');
  const items = raw.split(',').map((s) => s.trim());
  const ret = items.find((i) => i.startsWith('return='))?.slice(7);
  return {
    return: ret === 'representation' || ret === 'headers-only' ? ret : 'minimal',
    count: items.some((i) => /^count=(exact|planned|estimated)$/.test(i)),
    resolution: items.includes('resolution=merge-duplicates')
      ? 'merge'
      : items.includes('resolution=ignore-duplicates')
        ? 'ignore'
        : null,
    missingDefault: items.includes('missing=default'),
  };
}

interface Role {
  role: 'anon' | 'authenticated';
  uid: string | null;
}

/** One table request, as the read and write steps need it. */
interface Call {
  res: ServerResponse;
  t: TableDef;
  url: URL;
  role: Role;
  single: boolean;
  prefer: Prefer;
}

interface ReadPlan {
  items: SelectItem[];
  embeds: Embeds;
  params: Params;
}

/** Names a select item may add after `!` to an embed: the join kind or the foreign key. */
const embedHints = (rel: { table: string; column: string }) => [
  'inner',
  'left',
  rel.column,
  `${rel.table}_${rel.column}_fkey`,
];

interface Written {
  table: TableDef;
  id: string;
  type: 'INSERT' | 'UPDATE' | 'DELETE';
  old: Row | null;
}

/** Tables hold résumé texts and screenshots; bodies are read only for signed-in writers. */
const TABLE_BODY_LIMIT = 16 * 1024 * 1024;

/** The conflict target of an upsert: only a unique key the table declares. */
export function conflictTarget(t: TableDef, onConflict: string | null): string[] {
  const keys = (onConflict ?? 'id').split(',').map((c) => c.trim().replace(/^"|"$/g, ''));
  const declared = t.uniqueKeys ?? [['id']];
  const same = (k: string[]) => k.length === keys.length && k.every((c) => keys.includes(c));
  if (!declared.some(same))
    throw pgError(
      400,
      '42P10',
      'there is no unique or exclusion constraint matching the ON CONFLICT specification',
    );
  return keys;
}

/** Columns that only the service role may change, with the value a new row starts with. */
const SERVICE_ONLY: Record<string, Record<string, unknown>> = {
  profiles: { account_role: 'user' },
};

function refuseServiceOnlyChange(t: TableDef, given: Row, old: Row | null): void {
  for (const [c, initial] of Object.entries(SERVICE_ONLY[t.name] ?? {})) {
    if (Object.hasOwn(given, c) && given[c] !== (old ? old[c] : initial))
      throw pgError(403, '42501', `permission denied to change ${c} of table ${t.name}`);
  }
}

export class RestService {
  constructor(
    private store: Store,
    private auth: AuthService,
    private secret: string,
  ) {}

  /** The caller's role: from a user token, or the public key alone (no rows). */
  role(req: IncomingMessage, url: URL): Role {
    const apikey = (req.headers.apikey as string | undefined) ?? url.searchParams.get('apikey');
    if (!apikey)
      throw new HttpError(401, {
        message: 'No API key found in request',
        hint: 'No `apikey` request header or url param was found.',
      });
    const key = verifyJwt(apikey, this.secret);
    if (!key.ok || (key.claims.role !== 'anon' && key.claims.role !== 'service_role')) {
      throw new HttpError(401, {
        message: 'Invalid API key',
        hint: 'Double check your Supabase `anon` or `service_role` API key.',
      });
    }
    const token = bearerToken(req);
    if (!token || token === apikey) return { role: 'anon', uid: null };
    const v = verifyJwt(token, this.secret);
    if (!v.ok) {
      if (v.reason === 'expired') throw pgError(401, 'PGRST303', 'JWT expired');
      throw pgError(401, 'PGRST301', 'JWSError JWSInvalidSignature');
    }
    if (v.claims.role === 'anon') return { role: 'anon', uid: null };
    const checked = this.auth.verifyAccessToken(token);
    if (!checked.ok) throw pgError(401, 'PGRST301', 'JWT session is no longer valid');
    return { role: 'authenticated', uid: checked.caller.userId };
  }

  /** One route: /<base>/<table>. Bodies up to the limit are read only after the role check. */
  routes(base: string): Route[] {
    return [
      {
        path: new RegExp(`^${base}/([^/]+)$`),
        bodyLimit: TABLE_BODY_LIMIT,
        handle: ({ req, res, url, params }) => this.handle(req, res, params[0]!, url),
      },
    ];
  }

  private async handle(
    req: IncomingMessage,
    res: ServerResponse,
    tableName: string,
    url: URL,
  ): Promise<void> {
    const role = this.role(req, url);
    const t = this.store.table(tableName);
    if (!t) {
      throw pgError(
        404,
        'PGRST205',
        `Could not find the table 'public.${tableName}' in the schema cache`,
      );
    }
    const method = req.method ?? 'GET';
    const call: Call = {
      res,
      t,
      url,
      role,
      single: String(req.headers.accept ?? '').includes('application/vnd.pgrst.object+json'),
      prefer: parsePrefer(req),
    };
    if (method === 'GET' || method === 'HEAD') return this.read(req, call, method === 'HEAD');
    if (!['POST', 'PATCH', 'DELETE'].includes(method))
      throw pgError(405, 'PGRST117', `Unsupported HTTP method: ${method}`);
    this.plan(url, t, role); // a bad select list or embed query fails before anything is written
    if (!role.uid) throw pgError(401, '42501', `permission denied for table ${t.name}`);
    if (method === 'DELETE') return this.remove(call);
    const body = await readJson(req, (m) => ({
      code: 'PGRST102',
      details: null,
      hint: null,
      message: m,
    }));
    if (method === 'POST') return this.insert(call, body);
    return this.update(call, body);
  }

  private ownerWhere(t: TableDef, role: Role, params: Params): string {
    params.values.__uid = role.uid ?? '';
    return role.uid ? this.store.ownerCondition(t) : '0';
  }

  /**
   * Rows as the select list asks for them. Each embedded relation is read with one statement for
   * all the rows: filtered, then ordered and paged per parent row.
   */
  private project(t: TableDef, rows: Row[], items: SelectItem[], plan: ReadPlan): Row[] {
    const visible = this.store.visibleColumns(t);
    const out = rows.map((): Row => ({}));
    const db = this.store.db;
    for (const item of items) {
      if (item.kind === 'star') {
        rows.forEach((row, i) => {
          for (const c of visible) out[i]![c] = row[c] ?? null;
        });
      } else if (item.kind === 'column') {
        if (!visible.includes(item.column)) throw unknownColumn(t, item.column);
        rows.forEach((row, i) => (out[i]![item.alias] = row[item.column] ?? null));
      } else {
        const e = plan.embeds.get(item)!;
        const child = e.table;
        const parent = q(e.column);
        const where = `${parent} IN (SELECT value FROM json_each(@__parents)) AND ${embedWhere(this.store, item, plan.embeds)}`;
        const values = { ...plan.params.values, __parents: JSON.stringify(rows.map((r) => r.id)) };
        if (item.inner === 'count') {
          const counts = new Map(
            (
              db
                .prepare(
                  `SELECT ${parent} AS parent, COUNT(*) AS n FROM ${q(child.name)} WHERE ${where} GROUP BY ${parent}`,
                )
                .all(values) as { parent: unknown; n: number }[]
            ).map((c) => [c.parent, c.n]),
          );
          rows.forEach((row, i) => (out[i]![item.alias] = [{ count: counts.get(row.id) ?? 0 }]));
          continue;
        }
        const upTo = e.limit === null ? '' : ` AND "__rank" <= ${e.offset + e.limit}`;
        const found = (
          db
            .prepare(
              `SELECT * FROM (SELECT *, ROW_NUMBER() OVER (PARTITION BY ${parent} ORDER BY ${e.order || '"created_at"'}) AS "__rank"
                 FROM ${q(child.name)} WHERE ${where})
               WHERE "__rank" > ${e.offset}${upTo} ORDER BY "__rank"`,
            )
            .all(values) as Row[]
        ).map((r) => this.store.decodeRow(child, r));
        const projected = this.project(child, found, item.inner, plan);
        const byParent = new Map<unknown, Row[]>();
        found.forEach((r, k) => {
          const list = byParent.get(r[e.column]) ?? [];
          list.push(projected[k]!);
          byParent.set(r[e.column], list);
        });
        rows.forEach((row, i) => (out[i]![item.alias] = byParent.get(row.id) ?? []));
      }
    }
    return out;
  }

  /**
   * The select list and what the query asks of its embedded relations, all checked against the
   * tables before any query runs. One set of bound values serves every statement of the request.
   */
  private plan(url: URL, t: TableDef, role: Role): ReadPlan {
    const items = parseSelect(url.searchParams.get('select') ?? '*');
    const check = (table: TableDef, list: SelectItem[]) => {
      for (const item of list) {
        if (item.kind === 'column' && !this.store.isVisible(table, item.column))
          throw unknownColumn(table, item.column);
        if (item.kind === 'embed') {
          const rel = table.children?.[item.relation];
          if (!rel || (item.hint !== undefined && !embedHints(rel).includes(item.hint))) {
            throw pgError(
              400,
              'PGRST200',
              `Could not find a relationship between '${table.name}' and '${item.relation}' in the schema cache`,
              `Searched for a foreign key relationship between '${table.name}' and '${item.relation}' in the schema 'public', but no matches were found.`,
            );
          }
          if (item.inner !== 'count') check(TABLES[rel.table], item.inner);
        }
      }
    };
    check(t, items);
    const params = new Params();
    params.values.__uid = role.uid ?? '';
    return { items, params, embeds: embedPlan(this.store, t, items, url, params) };
  }

  private read(req: IncomingMessage, call: Call, head: boolean) {
    const { res, t, url, role, single, prefer } = call;
    const plan = this.plan(url, t, role);
    const { params } = plan;
    const conds = [
      this.ownerWhere(t, role, params),
      ...whereClause(this.store, t, url, params),
      ...innerJoins(this.store, t, plan.items, plan.embeds),
    ];
    const where = conds.join(' AND ');
    const { limit, offset } = parseRange(
      url.searchParams.get('limit'),
      url.searchParams.get('offset'),
      req.headers.range,
    );
    const order = orderClause(this.store, t, url.searchParams.get('order'));
    const sql = `SELECT * FROM ${q(t.name)} WHERE ${where}${order} LIMIT ${limit ?? -1} OFFSET ${offset}`;
    const rows = this.project(
      t,
      (this.store.db.prepare(sql).all(params.values) as Row[]).map((r) =>
        this.store.decodeRow(t, r),
      ),
      plan.items,
      plan,
    );
    let total = '*';
    if (prefer.count) {
      const c = this.store.db
        .prepare(`SELECT COUNT(*) AS n FROM ${q(t.name)} WHERE ${where}`)
        .get(params.values) as { n: number };
      total = String(c.n);
    }
    const contentRange = rows.length
      ? `${offset}-${offset + rows.length - 1}/${total}`
      : `*/${total}`;
    if (single) {
      requireSingleRow(single, rows.length);
      return this.send(res, 200, head ? undefined : rows[0], contentRange);
    }
    return this.send(res, 200, head ? undefined : rows, contentRange);
  }

  private send(res: ServerResponse, status: number, body: unknown, contentRange: string) {
    if (body === undefined) {
      res.writeHead(status, { 'content-range': contentRange });
      return void res.end();
    }
    sendJson(res, status, body, { 'content-range': contentRange });
  }

  /** Checks and converts one value for storage; errors in the database's own words. */
  private checkValue(t: TableDef, column: string, value: unknown): unknown {
    if (value === null || value === undefined) return null;
    const type = t.columns[column];
    const bad = (pgType: string) =>
      pgError(
        400,
        '22P02',
        `invalid input syntax for type ${pgType}: ${JSON.stringify(typeof value === 'string' ? value : JSON.stringify(value))}`,
      );
    switch (type) {
      case 'uuid':
        if (typeof value !== 'string' || !UUID_RE.test(value)) throw bad('uuid');
        return value.toLowerCase();
      case 'int':
        if (typeof value === 'string' && /^-?\d+$/.test(value.trim())) return Number(value);
        if (typeof value !== 'number' || !Number.isFinite(value)) throw bad('integer');
        return Math.round(value);
      case 'number':
        if (typeof value === 'string' && value.trim() !== '' && Number.isFinite(Number(value)))
          return Number(value);
        if (typeof value !== 'number' || !Number.isFinite(value)) throw bad('numeric');
        return value;
      case 'bool':
        if (typeof value === 'boolean') return value;
        if (value === 'true' || value === 'false') return value === 'true';
        throw bad('boolean');
      case 'timestamptz':
        if (typeof value !== 'string' || Number.isNaN(Date.parse(value)))
          throw bad('timestamp with time zone');
        return new Date(value).toISOString();
      case 'json':
        return value;
      default:
        return typeof value === 'object' ? JSON.stringify(value) : String(value);
    }
  }

  /** The owner of a row about to be written must be the caller. */
  private checkOwner(t: TableDef, row: Row, role: Role): void {
    if (!role.uid) throw pgError(401, '42501', `permission denied for table ${t.name}`);
    if (t.owner.kind === 'column') {
      if (row[t.owner.column] !== role.uid) throw rlsViolation(t);
      return;
    }
    const parent = TABLES[t.owner.parent];
    const p = this.store.db
      .prepare(`SELECT ${q(parent.owner.column)} AS o FROM ${q(parent.name)} WHERE "id" = ?`)
      .get(row[t.owner.column] ?? null) as { o: string } | undefined;
    if (!p || p.o !== role.uid) throw rlsViolation(t);
  }

  /** Runs a write in one transaction, then tells the change feed and answers the caller. */
  private write(call: Call, status: number, work: () => Written[]): void {
    const written = this.store.db.transaction(() => {
      const w = work();
      requireSingleRow(call.single, w.filter((x) => x.table === call.t).length);
      return w;
    })();
    this.emitWritten(call.role, written);
    this.respondWritten(
      call,
      written.filter((w) => w.table === call.t),
      status,
    );
  }

  /** Every written row is the caller's: its owner was checked before the write. */
  private emitWritten(role: Role, written: Written[]): void {
    const commitTimestamp = new Date().toISOString();
    for (const w of written) {
      const visible = this.store.visibleColumns(w.table);
      const cut = (r: Row | null) =>
        r ? Object.fromEntries(visible.map((c) => [c, r[c] ?? null])) : null;
      const record = w.type === 'DELETE' ? null : this.store.rowsByIds(w.table, [w.id])[0];
      this.store.changes.emit('change', {
        table: w.table.name,
        type: w.type,
        record: cut(record ?? null),
        oldRecord: cut(w.old),
        ownerId: role.uid,
        commitTimestamp,
      } satisfies Change);
    }
  }

  private respondWritten(call: Call, written: Written[], status: number): void {
    const { res, t, url, role, single, prefer } = call;
    const range = written.length ? `0-${written.length - 1}/*` : '*/*';
    if (prefer.return !== 'representation') {
      res.writeHead(status === 201 ? 201 : 204, { 'content-range': range });
      return void res.end();
    }
    const plan = this.plan(url, t, role);
    const current = new Map(
      this.store
        .rowsByIds(
          t,
          written.filter((w) => w.type !== 'DELETE').map((w) => w.id),
        )
        .map((r) => [r.id as string, r]),
    );
    const rows = this.project(
      t,
      written
        .map((w) => (w.type === 'DELETE' ? w.old : current.get(w.id)))
        .filter((r): r is Row => !!r),
      plan.items,
      plan,
    );
    this.send(res, status, single ? rows[0] : rows, range);
  }

  /** The existing row an upsert meets: looked up among the caller's own rows only. */
  private conflicting(call: Call, keys: string[], row: Row): Row | null {
    const { t, role } = call;
    const params = new Params();
    const key = keys
      .map((c) => `${q(c)} = ${params.add(encodeValue(t.columns[c], row[c] ?? null))}`)
      .join(' AND ');
    const db = this.store.db;
    const own = db
      .prepare(`SELECT * FROM ${q(t.name)} WHERE ${key} AND ${this.ownerWhere(t, role, params)}`)
      .get(params.values) as Row | undefined;
    if (own) return this.store.decodeRow(t, own);
    // someone else's row holds the key: refused without a word about that row
    const taken = db.prepare(`SELECT 1 FROM ${q(t.name)} WHERE ${key}`).get(params.values);
    if (!taken) return null;
    if (call.prefer.resolution === null)
      throw pgError(
        409,
        '23505',
        `duplicate key value violates unique constraint "${t.name}_pkey"`,
      );
    throw pgError(
      403,
      '42501',
      `new row violates row-level security policy (USING expression) for table "${t.name}"`,
    );
  }

  private insert(call: Call, body: unknown): void {
    const { t, url, role, prefer } = call;
    const input = Array.isArray(body) ? body : body && typeof body === 'object' ? [body] : null;
    if (!input || input.some((r) => !r || typeof r !== 'object' || Array.isArray(r))) {
      throw pgError(400, 'PGRST102', 'All object keys must match');
    }
    const columnsParam = url.searchParams.get('columns');
    const listed = columnsParam
      ? columnsParam.split(',').map((c) => c.trim().replace(/^"|"$/g, ''))
      : [...new Set(input.flatMap((r) => Object.keys(r as Row)))];
    for (const c of listed) if (!this.store.isVisible(t, c)) throw unknownWriteColumn(t, c);
    const visible = this.store.visibleColumns(t);
    const conflictKeys = conflictTarget(t, url.searchParams.get('on_conflict'));
    const now = new Date().toISOString();
    const db = this.store.db;

    this.write(call, 201, () => {
      const written: Written[] = [];
      for (const source of input as Row[]) {
        const row: Row = {};
        for (const c of listed) {
          if (Object.hasOwn(source, c)) row[c] = this.checkValue(t, c, source[c]);
          else if (!prefer.missingDefault) row[c] = null;
        }
        // defaults for columns not given
        if (row.id === undefined || (row.id === null && !listed.includes('id')))
          row.id = randomUUID();
        if (visible.includes('created_at') && row.created_at == null) row.created_at = now;
        if (t.owner.kind === 'column' && row[t.owner.column] === undefined)
          row[t.owner.column] = role.uid;
        for (const [c, make] of Object.entries(DEFAULTS[t.name] ?? {}))
          if (visible.includes(c) && row[c] === undefined) row[c] = make();
        for (const c of ['id', t.owner.column, ...t.required]) {
          if (row[c] === null || row[c] === undefined) {
            throw pgError(
              400,
              '23502',
              `null value in column "${c}" of relation "${t.name}" violates not-null constraint`,
            );
          }
        }
        this.checkOwner(t, row, role);
        const old = this.conflicting(call, conflictKeys, row);
        refuseServiceOnlyChange(t, source, old);
        if (!old) {
          const cols = Object.keys(row);
          const p = new Params();
          db.prepare(
            `INSERT INTO ${q(t.name)} (${cols.map(q).join(', ')}) VALUES (${cols.map((c) => p.add(encodeValue(t.columns[c], row[c]))).join(', ')})`,
          ).run(p.values);
          written.push({ table: t, id: row.id as string, type: 'INSERT', old: null });
          continue;
        }
        if (prefer.resolution === null) {
          throw pgError(
            409,
            '23505',
            `duplicate key value violates unique constraint "${t.name}_pkey"`,
            `Key (${conflictKeys.join(', ')})=(${conflictKeys.map((c) => String(row[c])).join(', ')}) already exists.`,
          );
        }
        if (prefer.resolution === 'ignore') continue;
        const sets = Object.keys(row).filter(
          (c) =>
            c !== 'id' && c !== 'created_at' && (Object.hasOwn(source, c) || listed.includes(c)),
        );
        if (sets.length) updateRow(db, t, old.id, sets, row);
        written.push({ table: t, id: old.id as string, type: 'UPDATE', old });
      }
      return written;
    });
  }

  private update(call: Call, body: unknown): void {
    const { t, url, role } = call;
    if (!body || typeof body !== 'object' || Array.isArray(body))
      throw pgError(400, 'PGRST102', 'Empty or invalid json');
    const changes = body as Row;
    const cols = Object.keys(changes);
    for (const c of cols) if (!this.store.isVisible(t, c)) throw unknownWriteColumn(t, c);
    const values: Row = {};
    for (const c of cols) values[c] = this.checkValue(t, c, changes[c]);
    const params = new Params();
    const where = [
      this.ownerWhere(t, role, params),
      ...whereClause(this.store, t, url, params),
    ].join(' AND ');
    const order = orderClause(this.store, t, url.searchParams.get('order'));
    const db = this.store.db;
    this.write(call, 200, () => {
      const targets = (
        db.prepare(`SELECT * FROM ${q(t.name)} WHERE ${where}${order}`).all(params.values) as Row[]
      ).map((r) => this.store.decodeRow(t, r));
      return targets.map((old) => {
        this.checkOwner(t, { ...old, ...values }, role);
        refuseServiceOnlyChange(t, values, old);
        if (cols.length) updateRow(db, t, old.id, cols, values);
        return { table: t, id: old.id as string, type: 'UPDATE', old } satisfies Written;
      });
    });
  }

  private remove(call: Call): void {
    const { t, url, role } = call;
    const params = new Params();
    const where = [
      this.ownerWhere(t, role, params),
      ...whereClause(this.store, t, url, params),
    ].join(' AND ');
    const db = this.store.db;
    this.write(call, 200, () => {
      const removed = (
        db.prepare(`SELECT * FROM ${q(t.name)} WHERE ${where}`).all(params.values) as Row[]
      ).map((r) => this.store.decodeRow(t, r));
      const written: Written[] = [];
      // child rows go with their parent
      for (const rel of Object.values(t.children ?? {})) {
        const child = TABLES[rel.table];
        for (const r of removed) {
          const rows = db
            .prepare(`SELECT * FROM ${q(child.name)} WHERE ${q(rel.column)} = ?`)
            .all(r.id) as Row[];
          for (const c of rows) {
            const old = this.store.decodeRow(child, c);
            written.push({ table: child, id: old.id as string, type: 'DELETE', old });
          }
          db.prepare(`DELETE FROM ${q(child.name)} WHERE ${q(rel.column)} = ?`).run(r.id);
        }
      }
      db.prepare(`DELETE FROM ${q(t.name)} WHERE ${where}`).run(params.values);
      for (const old of removed)
        written.push({ table: t, id: old.id as string, type: 'DELETE', old });
      return written;
    });
  }
}
