// Change feed of the backend at /realtime/v1/websocket, in the channel protocol of the backend's
// realtime client (Phoenix channels, message forms "1.0.0" objects and "2.0.0" arrays). Each
// channel is bound to the user of its access token; a change reaches it only when that user owns
// the row and one of the channel's table filters matches.
import { randomInt } from 'node:crypto';
import type { IncomingMessage } from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, type WebSocket } from 'ws';
import type { AuthService } from './auth.ts';
import { IdleTimer } from './idle.ts';
import { verifyJwt } from './jwt.ts';
import { onMessages, refuseUpgrade } from './server.ts';
import type { ColType } from './schema.ts';
import type { Change, Row, Store } from './store.ts';

const HEARTBEAT_TIMEOUT_MS = 60_000;
/** Token expiry is checked again at least this often (timers cannot wait arbitrarily long). */
const TOKEN_CHECK_MAX_MS = 60 * 60 * 1000;

const PG_TYPES: Record<ColType, string> = {
  uuid: 'uuid',
  text: 'text',
  bool: 'bool',
  int: 'int4',
  number: 'float8',
  json: 'jsonb',
  timestamptz: 'timestamptz',
};

interface Binding {
  id: number;
  event: string;
  schema: string;
  table: string;
  filter?: string;
  match: ((row: Row) => boolean) | null;
}

interface Channel {
  topic: string;
  joinRef: string | null;
  uid: string | null;
  /** The session of the channel's token; delivery stops once it is gone. */
  sessionId: string | null;
  exp: number | null;
  bindings: Binding[];
  /** Closes the channel when its token expires, unless a newer token arrives first. */
  expiry: NodeJS.Timeout | null;
}

type Identity = { uid: string | null; sessionId: string | null; exp: number | null };
const ANONYMOUS: Identity = { uid: null, sessionId: null, exp: null };

const isObject = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === 'object' && !Array.isArray(v);

interface Message {
  join_ref: string | null;
  ref: string | null;
  topic: string;
  event: string;
  payload: Record<string, unknown>;
}

function parseFilter(filter: string): { column: string; op: string; value: string } | null {
  const m = /^([A-Za-z_][A-Za-z0-9_]*)=(eq|neq|lt|lte|gt|gte|in)\.(.*)$/.exec(filter);
  return m ? { column: m[1], op: m[2], value: m[3] } : null;
}

function matcher(f: { column: string; op: string; value: string }): (row: Row) => boolean {
  return (row) => {
    const v = row[f.column];
    const s =
      v === null || v === undefined ? null : typeof v === 'object' ? JSON.stringify(v) : String(v);
    const num = (x: string | null) => (x === null ? NaN : Number(x));
    switch (f.op) {
      case 'eq':
        return s === f.value;
      case 'neq':
        return s !== f.value;
      case 'in':
        return f.value
          .replace(/^\(|\)$/g, '')
          .split(',')
          .map((x) => x.trim().replace(/^"|"$/g, ''))
          .includes(s ?? '');
      case 'lt':
        return num(s) < Number(f.value);
      case 'lte':
        return num(s) <= Number(f.value);
      case 'gt':
        return num(s) > Number(f.value);
      default:
        return num(s) >= Number(f.value);
    }
  };
}

class Connection {
  channels = new Map<string, Channel>();

  constructor(
    readonly ws: WebSocket,
    readonly arrays: boolean,
    private svc: RealtimeService,
  ) {}

  send(m: Message): void {
    if (this.ws.readyState !== this.ws.OPEN) return;
    // "2.0.0" sends arrays with the join reference; "1.0.0" objects carry no join reference
    this.ws.send(
      this.arrays
        ? JSON.stringify([m.join_ref, m.ref, m.topic, m.event, m.payload])
        : JSON.stringify({ topic: m.topic, event: m.event, payload: m.payload, ref: m.ref }),
    );
  }

  reply(m: Message, status: 'ok' | 'error', response: Record<string, unknown>): void {
    this.send({
      join_ref: m.join_ref,
      ref: m.ref,
      topic: m.topic,
      event: 'phx_reply',
      payload: { status, response },
    });
  }

  closeChannel(ch: Channel, reason?: string): void {
    if (reason) {
      this.send({
        join_ref: ch.joinRef,
        ref: null,
        topic: ch.topic,
        event: 'system',
        payload: {
          channel: ch.topic.replace(/^realtime:/, ''),
          extension: 'system',
          message: reason,
          status: 'error',
        },
      });
    }
    this.send({
      join_ref: ch.joinRef,
      ref: ch.joinRef,
      topic: ch.topic,
      event: 'phx_close',
      payload: {},
    });
    this.forget(ch);
  }

  private forget(ch: Channel): void {
    if (ch.expiry) clearTimeout(ch.expiry);
    if (this.channels.get(ch.topic) === ch) this.channels.delete(ch.topic);
  }

  /** Drops every channel's timers when the socket goes. */
  closeAll(): void {
    for (const ch of [...this.channels.values()]) this.forget(ch);
  }

  /**
   * A channel lives as long as its token: at expiry it is closed ("Token has expired") whether
   * or not a change is waiting, so the client learns of it at once and can join again.
   */
  private watchExpiry(ch: Channel): void {
    if (ch.expiry) clearTimeout(ch.expiry);
    ch.expiry = null;
    if (ch.exp === null) return;
    const left = ch.exp * 1000 - Date.now();
    ch.expiry = setTimeout(
      () => {
        ch.expiry = null;
        if (this.channels.get(ch.topic) !== ch) return;
        if (ch.exp !== null && ch.exp * 1000 <= Date.now())
          this.closeChannel(ch, 'Token has expired');
        else this.watchExpiry(ch);
      },
      Math.min(Math.max(left, 0), TOKEN_CHECK_MAX_MS),
    );
    ch.expiry.unref();
  }

  onMessage(raw: string): void {
    let v: unknown;
    try {
      v = JSON.parse(raw);
    } catch {
      return;
    }
    const m: Message = Array.isArray(v)
      ? { join_ref: v[0], ref: v[1], topic: v[2], event: v[3], payload: v[4] }
      : isObject(v)
        ? (v as unknown as Message)
        : ({} as Message);
    if (!isObject(m.payload)) m.payload = {};
    if (m.join_ref !== null && typeof m.join_ref !== 'string') m.join_ref = null;
    if (m.ref !== null && typeof m.ref !== 'string') m.ref = null;
    if (typeof m.topic !== 'string' || typeof m.event !== 'string') return;
    if (m.topic === 'phoenix' && m.event === 'heartbeat') return this.reply(m, 'ok', {});
    switch (m.event) {
      case 'phx_join':
        return this.join(m);
      case 'access_token':
        return this.updateToken(m);
      case 'phx_leave': {
        const ch = this.channels.get(m.topic);
        this.reply(m, 'ok', {});
        if (ch) this.closeChannel(ch);
        return;
      }
      default:
        if (m.ref) this.reply(m, 'ok', {});
    }
  }

  private identity(token: unknown): Identity | { error: string } {
    if (typeof token !== 'string' || token === '') return ANONYMOUS;
    const v = verifyJwt(token, this.svc.secret);
    if (!v.ok) return { error: v.reason === 'expired' ? 'Token has expired' : 'Invalid JWT Token' };
    if (v.claims.role === 'anon') return ANONYMOUS;
    const checked = this.svc.auth.verifyAccessToken(token);
    if (!checked.ok) return { error: 'Invalid JWT Token' };
    return {
      uid: checked.caller.userId,
      sessionId: checked.caller.sessionId,
      exp: typeof v.claims.exp === 'number' ? v.claims.exp : null,
    };
  }

  /** Closes the channels whose session was signed out or revoked. */
  closeEnded(): void {
    for (const ch of [...this.channels.values()])
      if (ch.sessionId && !this.svc.auth.sessionExists(ch.sessionId))
        this.closeChannel(ch, 'Session has ended');
  }

  private join(m: Message): void {
    const who = this.identity(m.payload.access_token);
    if ('error' in who) return this.reply(m, 'error', { reason: who.error });
    const config = isObject(m.payload.config) ? m.payload.config : {};
    const wanted = config.postgres_changes ?? [];
    const invalid = (reason: string) => this.reply(m, 'error', { reason });
    if (!Array.isArray(wanted)) return invalid('postgres_changes must be a list');
    const bindings: Binding[] = [];
    for (const raw of wanted) {
      if (!isObject(raw)) return invalid('each postgres_changes entry must be an object');
      const b = raw as { event?: string; schema?: string; table?: string; filter?: string };
      const wrongType = (['event', 'schema', 'table', 'filter'] as const).find(
        (k) => b[k] !== undefined && typeof b[k] !== 'string',
      );
      if (wrongType) return invalid(`${wrongType} must be text`);
      const event = b.event ?? '*';
      const schema = b.schema ?? 'public';
      if (!['*', 'INSERT', 'UPDATE', 'DELETE'].includes(event))
        return this.reply(m, 'error', { reason: `invalid event ${event}` });
      if (schema !== 'public' && schema !== '*')
        return this.reply(m, 'error', { reason: `unknown schema ${schema}` });
      const table = b.table ? this.svc.store.table(b.table) : undefined;
      if (b.table && !table)
        return this.reply(m, 'error', {
          reason: `Unable to subscribe to changes with given parameters. Table public.${b.table} does not exist`,
        });
      let match: Binding['match'] = null;
      if (b.filter) {
        const f = parseFilter(b.filter);
        if (!f || (table && !this.svc.store.isVisible(table, f.column))) {
          return this.reply(m, 'error', {
            reason: `Unable to subscribe to changes with given parameters. Invalid filter ${b.filter}`,
          });
        }
        match = matcher(f);
      }
      const binding: Binding = {
        id: randomInt(1, 2 ** 31),
        event,
        schema: b.schema ?? 'public',
        table: b.table ?? '*',
        match,
      };
      if (b.filter) binding.filter = b.filter;
      bindings.push(binding);
    }
    const old = this.channels.get(m.topic);
    if (old) this.forget(old);
    const channel: Channel = {
      topic: m.topic,
      joinRef: m.join_ref ?? m.ref,
      uid: who.uid,
      sessionId: who.sessionId,
      exp: who.exp,
      bindings,
      expiry: null,
    };
    this.channels.set(m.topic, channel);
    this.watchExpiry(channel);
    this.reply(m, 'ok', {
      postgres_changes: bindings.map((b) => ({
        id: b.id,
        event: b.event,
        schema: b.schema,
        table: b.table,
        ...(b.filter ? { filter: b.filter } : {}),
      })),
    });
    if (bindings.length) {
      this.send({
        join_ref: m.join_ref ?? m.ref,
        ref: null,
        topic: m.topic,
        event: 'system',
        payload: {
          channel: m.topic.replace(/^realtime:/, ''),
          extension: 'postgres_changes',
          message: 'Subscribed to PostgreSQL',
          status: 'ok',
        },
      });
    }
  }

  private updateToken(m: Message): void {
    const ch = this.channels.get(m.topic);
    if (!ch) return;
    const who = this.identity((m.payload as { access_token?: unknown }).access_token);
    if ('error' in who) return this.closeChannel(ch, who.error);
    if (ch.uid && who.uid !== ch.uid) return this.closeChannel(ch, 'Token belongs to another user');
    ch.uid = who.uid;
    ch.sessionId = who.sessionId;
    ch.exp = who.exp;
    this.watchExpiry(ch);
  }

  deliver(change: Change, columns: { name: string; type: string }[]): void {
    const now = Date.now() / 1000;
    for (const ch of [...this.channels.values()]) {
      if (!ch.uid || ch.uid !== change.ownerId) continue;
      if (ch.exp !== null && ch.exp <= now) {
        this.closeChannel(ch, 'Token has expired');
        continue;
      }
      if (ch.sessionId && !this.svc.auth.sessionExists(ch.sessionId)) {
        this.closeChannel(ch, 'Session has ended');
        continue;
      }
      const row = (change.type === 'DELETE' ? change.oldRecord : change.record) ?? {};
      const ids = ch.bindings
        .filter(
          (b) =>
            (b.table === '*' || b.table === change.table) &&
            (b.event === '*' || b.event === change.type) &&
            (!b.match || b.match(row)),
        )
        .map((b) => b.id);
      if (!ids.length) continue;
      this.send({
        join_ref: ch.joinRef,
        ref: null,
        topic: ch.topic,
        event: 'postgres_changes',
        payload: {
          ids,
          data: {
            schema: 'public',
            table: change.table,
            commit_timestamp: change.commitTimestamp,
            type: change.type,
            ...(change.record ? { record: change.record } : {}),
            ...(change.oldRecord ? { old_record: change.oldRecord } : {}),
            columns,
            errors: null,
          },
        },
      });
    }
  }
}

export class RealtimeService {
  private wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
  private connections = new Set<Connection>();

  constructor(
    readonly store: Store,
    readonly auth: AuthService,
    readonly secret: string,
    private readonly log: (line: string) => void,
  ) {
    store.changes.on('change', (c: Change) => this.onChange(c));
    auth.sessionsEnded.on('ended', () => {
      for (const c of this.connections) c.closeEnded();
    });
  }

  private onChange(change: Change): void {
    const t = this.store.table(change.table);
    if (!t) return;
    const columns = this.store
      .visibleColumns(t)
      .map((name) => ({ name, type: PG_TYPES[t.columns[name]] }));
    for (const c of this.connections) c.deliver(change, columns);
  }

  handleUpgrade(req: IncomingMessage, socket: Duplex, head: Buffer, url: URL): void {
    if (!verifyJwt(url.searchParams.get('apikey'), this.secret).ok)
      return refuseUpgrade(socket, 403, 'Forbidden');
    const arrays = url.searchParams.get('vsn') === '2.0.0';
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      const conn = new Connection(ws, arrays, this);
      this.connections.add(conn);
      // sockets that stop sending heartbeats are dropped
      const idle = new IdleTimer(
        () => HEARTBEAT_TIMEOUT_MS,
        () => ws.terminate(),
      );
      onMessages(ws, this.log, 'realtime', (data, isBinary) => {
        idle.touch();
        if (!isBinary) conn.onMessage(data.toString());
      });
      ws.on('close', () => {
        idle.stop();
        conn.closeAll();
        this.connections.delete(conn);
      });
      ws.on('error', () => ws.terminate());
    });
  }

  /** Fault switch: cut every realtime socket without a closing handshake. */
  dropAll(): number {
    const n = this.connections.size;
    for (const c of this.connections) c.ws.terminate();
    return n;
  }

  get socketCount(): number {
    return this.connections.size;
  }

  close(): void {
    for (const c of this.connections) c.ws.terminate();
    this.wss.close();
  }
}
