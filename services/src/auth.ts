// Sign-in service of the backend, at /auth/v1, in the request and answer forms the backend's
// JavaScript client uses: sign-up, password and refresh-token grants, user read and update,
// sign-out. Access tokens are HS256 JWTs; refresh tokens rotate and are stored hashed.
import {
  createHash,
  randomBytes,
  randomUUID,
  scrypt as scryptCb,
  timingSafeEqual,
} from 'node:crypto';
import { EventEmitter } from 'node:events';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { promisify } from 'node:util';
import { signJwt, verifyJwt, type Claims } from './jwt.ts';
import { HttpError, bearerToken, clientAddress, readJson, sendJson } from './http.ts';
import type { Route } from './server.ts';
import { Throttle } from './throttle.ts';
import type { Settings } from './state.ts';
import type { Store } from './store.ts';

const scrypt = promisify(scryptCb) as (p: string, s: Buffer, n: number) => Promise<Buffer>;

export interface AuthUser {
  id: string;
  email: string;
  user_metadata: Record<string, unknown>;
  app_metadata: Record<string, unknown>;
  created_at: string;
  updated_at: string;
  last_sign_in_at: string | null;
}

export interface Caller {
  userId: string;
  email: string;
  sessionId: string;
  claims: Claims;
}

const API_VERSION_HEADER = { 'x-supabase-api-version': '2024-01-01' };

function authError(status: number, errorCode: string, msg: string): HttpError {
  return new HttpError(status, { code: status, error_code: errorCode, msg }, API_VERSION_HEADER);
}

const hashToken = (t: string) => createHash('sha256').update(t).digest('hex');

async function hashPassword(password: string): Promise<string> {
  const salt = randomBytes(16);
  const key = await scrypt(password, salt, 32);
  return `scrypt$${salt.toString('base64')}$${key.toString('base64')}`;
}

async function checkPassword(password: string, stored: string): Promise<boolean> {
  const [kind, salt, key] = stored.split('$');
  if (kind !== 'scrypt' || !salt || !key) return false;
  const expected = Buffer.from(key, 'base64');
  const got = await scrypt(password, Buffer.from(salt, 'base64'), expected.length);
  return timingSafeEqual(got, expected);
}

const EMAIL_RE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export class AuthService {
  /** Child tokens handed out for a parent within the reuse window; memory only, never on disk. */
  private recentChildren = new Map<string, { token: string; at: number }>();
  /** Emits "ended" whenever sessions were signed out or revoked. */
  readonly sessionsEnded = new EventEmitter();
  private accountThrottle = new Throttle(5, 5 * 60_000);
  private addressThrottle = new Throttle(30, 5 * 60_000);
  /** Checked against when the e-mail is unknown, so that both cases take as long. */
  private decoyHash = hashPassword(randomBytes(16).toString('hex'));

  constructor(
    private store: Store,
    private secret: string,
    private settings: Settings,
    private issuer: () => string,
  ) {}

  // ---- accounts -------------------------------------------------------------------------------

  private rowToUser(r: Record<string, unknown>): AuthUser {
    return {
      id: r.id as string,
      email: r.email as string,
      user_metadata: JSON.parse(r.user_metadata as string),
      app_metadata: JSON.parse(r.app_metadata as string),
      created_at: r.created_at as string,
      updated_at: r.updated_at as string,
      last_sign_in_at: (r.last_sign_in_at as string | null) ?? null,
    };
  }

  getUser(id: string): AuthUser | null {
    const r = this.store.db.prepare('SELECT * FROM auth_users WHERE id = ?').get(id) as
      Record<string, unknown> | undefined;
    return r ? this.rowToUser(r) : null;
  }

  private getUserByEmail(email: string): (AuthUser & { password_hash: string }) | null {
    const r = this.store.db
      .prepare('SELECT * FROM auth_users WHERE email = ?')
      .get(email.toLowerCase()) as Record<string, unknown> | undefined;
    return r ? { ...this.rowToUser(r), password_hash: r.password_hash as string } : null;
  }

  async createUser(
    email: unknown,
    password: unknown,
    metadata: Record<string, unknown> = {},
  ): Promise<AuthUser> {
    const normalized = (typeof email === 'string' ? email : '').trim().toLowerCase();
    if (!EMAIL_RE.test(normalized))
      throw authError(400, 'validation_failed', 'Unable to validate email address: invalid format');
    if (typeof password !== 'string' || password.length < 6) {
      throw authError(422, 'weak_password', 'Password should be at least 6 characters.');
    }
    const taken = () => authError(422, 'user_already_exists', 'User already registered');
    if (this.getUserByEmail(normalized)) throw taken();
    const now = new Date().toISOString();
    const id = randomUUID();
    const passwordHash = await hashPassword(password);
    const db = this.store.db;
    db.transaction(() => {
      // checked again here: another sign-up for the same address may have finished meanwhile
      if (this.getUserByEmail(normalized)) throw taken();
      db.prepare(
        `INSERT INTO auth_users (id, email, password_hash, user_metadata, app_metadata, created_at, updated_at)
         VALUES (?, ?, ?, ?, ?, ?, ?)`,
      ).run(
        id,
        normalized,
        passwordHash,
        JSON.stringify(metadata ?? {}),
        JSON.stringify({ provider: 'email', providers: ['email'] }),
        now,
        now,
      );
      // every account has its profile row, as the backend's sign-up trigger makes it
      const username = normalized.split('@')[0];
      const fullName = typeof metadata.full_name === 'string' ? metadata.full_name : null;
      db.prepare(
        `INSERT INTO profiles (id, full_name, username, bio, role, account_role, created_at, updated_at)
         VALUES (?, ?, ?, NULL, NULL, 'user', ?, ?)`,
      ).run(id, fullName, username, now, now);
    })();
    const profiles = this.store.table('profiles')!;
    this.store.emit(profiles, 'INSERT', this.store.rowsByIds(profiles, [id])[0], null);
    return this.getUser(id)!;
  }

  // ---- tokens ---------------------------------------------------------------------------------

  private accessToken(user: AuthUser, sessionId: string): { token: string; exp: number } {
    const iat = Math.floor(Date.now() / 1000);
    const exp = iat + Math.max(1, Math.round(this.settings.accessTokenTtlSec));
    const token = signJwt(
      {
        iss: this.issuer(),
        sub: user.id,
        aud: 'authenticated',
        exp,
        iat,
        email: user.email,
        phone: '',
        app_metadata: user.app_metadata,
        user_metadata: user.user_metadata,
        role: 'authenticated',
        aal: 'aal1',
        amr: [{ method: 'password', timestamp: iat }],
        session_id: sessionId,
        is_anonymous: false,
      },
      this.secret,
    );
    return { token, exp };
  }

  private newRefreshToken(sessionId: string, parentHash: string | null): string {
    const token = randomBytes(24).toString('base64url');
    this.store.db
      .prepare(
        'INSERT INTO auth_refresh_tokens (token_hash, session_id, parent_hash, created_at) VALUES (?, ?, ?, ?)',
      )
      .run(hashToken(token), sessionId, parentHash, Date.now());
    return token;
  }

  private sessionBody(user: AuthUser, sessionId: string, refreshToken: string) {
    const { token, exp } = this.accessToken(user, sessionId);
    return {
      access_token: token,
      token_type: 'bearer',
      expires_in: exp - Math.floor(Date.now() / 1000),
      expires_at: exp,
      refresh_token: refreshToken,
      user: this.userJson(user),
    };
  }

  userJson(u: AuthUser) {
    return {
      id: u.id,
      aud: 'authenticated',
      role: 'authenticated',
      email: u.email,
      email_confirmed_at: u.created_at,
      phone: '',
      confirmed_at: u.created_at,
      last_sign_in_at: u.last_sign_in_at,
      app_metadata: u.app_metadata,
      user_metadata: u.user_metadata,
      identities: [],
      created_at: u.created_at,
      updated_at: u.updated_at,
      is_anonymous: false,
    };
  }

  /**
   * Password grant. Failures are throttled per account and per address, and an unknown e-mail
   * costs the same password check as a known one, so neither speed nor answer tells them apart.
   */
  async signInWithPassword(email: unknown, password: unknown, address = '') {
    const account = typeof email === 'string' ? email.trim().toLowerCase() : '';
    const keys = [`account:${account}`, `address:${address}`];
    const throttles = [this.accountThrottle, this.addressThrottle];
    if (throttles.some((t, i) => t.blocked(keys[i]!)))
      throw authError(429, 'over_request_rate_limit', 'Request rate limit reached');
    const user = account ? this.getUserByEmail(account) : null;
    const ok = await checkPassword(
      typeof password === 'string' ? password : '',
      user?.password_hash ?? (await this.decoyHash),
    );
    if (!user || !ok) {
      throttles.forEach((t, i) => t.fail(keys[i]!));
      throw authError(400, 'invalid_credentials', 'Invalid login credentials');
    }
    return this.startSession(user);
  }

  /** Forgets throttled failures (a reset of the local services). */
  clearThrottles(): void {
    this.accountThrottle.clear();
    this.addressThrottle.clear();
  }

  startSession(user: AuthUser) {
    const sessionId = randomUUID();
    const now = new Date().toISOString();
    this.store.db
      .prepare('INSERT INTO auth_sessions (id, user_id, created_at) VALUES (?, ?, ?)')
      .run(sessionId, user.id, now);
    this.store.db
      .prepare('UPDATE auth_users SET last_sign_in_at = ? WHERE id = ?')
      .run(now, user.id);
    const refresh = this.newRefreshToken(sessionId, null);
    return this.sessionBody({ ...user, last_sign_in_at: now }, sessionId, refresh);
  }

  refresh(refreshToken: unknown) {
    if (typeof refreshToken !== 'string' || refreshToken === '') {
      throw authError(400, 'validation_failed', 'refresh_token required');
    }
    const db = this.store.db;
    const hash = hashToken(refreshToken);
    const row = db
      .prepare(
        `SELECT t.session_id, t.revoked_at, s.user_id FROM auth_refresh_tokens t
         JOIN auth_sessions s ON s.id = t.session_id WHERE t.token_hash = ?`,
      )
      .get(hash) as { session_id: string; revoked_at: number | null; user_id: string } | undefined;
    if (!row)
      throw authError(
        400,
        'refresh_token_not_found',
        'Invalid Refresh Token: Refresh Token Not Found',
      );
    const user = this.getUser(row.user_id);
    if (!user)
      throw authError(
        400,
        'refresh_token_not_found',
        'Invalid Refresh Token: Refresh Token Not Found',
      );
    const now = Date.now();
    if (row.revoked_at === null) {
      const next = db.transaction(() => {
        db.prepare('UPDATE auth_refresh_tokens SET revoked_at = ? WHERE token_hash = ?').run(
          now,
          hash,
        );
        return this.newRefreshToken(row.session_id, hash);
      })();
      this.recentChildren.set(hash, { token: next, at: now });
      this.pruneRecent(now);
      return this.sessionBody(user, row.session_id, next);
    }
    // A used token: within the reuse window (two windows refreshing at once) the session's
    // currently active token is handed out, following the successors when the first one has
    // itself been rotated meanwhile; later it counts as a stolen token and the whole session is
    // revoked.
    const withinWindow = now - row.revoked_at <= this.settings.refreshReuseWindowSec * 1000;
    for (let child = this.recentChildren.get(hash); withinWindow && child;) {
      const childHash = hashToken(child.token);
      const childRow = db
        .prepare('SELECT revoked_at FROM auth_refresh_tokens WHERE token_hash = ?')
        .get(childHash) as { revoked_at: number | null } | undefined;
      if (!childRow) break;
      if (childRow.revoked_at === null) return this.sessionBody(user, row.session_id, child.token);
      child = this.recentChildren.get(childHash);
    }
    db.prepare('DELETE FROM auth_sessions WHERE id = ?').run(row.session_id);
    this.sessionsEnded.emit('ended');
    throw authError(400, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used');
  }

  private pruneRecent(now: number): void {
    const keep = Math.max(60_000, this.settings.refreshReuseWindowSec * 2000);
    for (const [k, v] of this.recentChildren) if (now - v.at > keep) this.recentChildren.delete(k);
  }

  /** Checks an access token: signature, expiry, role and a live session. */
  verifyAccessToken(
    token: string | null,
  ): { ok: true; caller: Caller } | { ok: false; status: number; code: string; message: string } {
    if (!token)
      return {
        ok: false,
        status: 401,
        code: 'no_authorization',
        message: 'This endpoint requires a valid Bearer token',
      };
    const v = verifyJwt(token, this.secret);
    if (!v.ok) {
      return {
        ok: false,
        status: 403,
        code: v.reason === 'expired' ? 'bad_jwt' : 'bad_jwt',
        message:
          v.reason === 'expired'
            ? 'invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired'
            : `invalid JWT: ${v.reason}`,
      };
    }
    const c = v.claims;
    if (
      c.role !== 'authenticated' ||
      typeof c.sub !== 'string' ||
      typeof c.session_id !== 'string'
    ) {
      return {
        ok: false,
        status: 403,
        code: 'bad_jwt',
        message: 'invalid claim: missing sub claim',
      };
    }
    const s = this.store.db
      .prepare('SELECT user_id FROM auth_sessions WHERE id = ?')
      .get(c.session_id) as { user_id: string } | undefined;
    if (!s || s.user_id !== c.sub) {
      return {
        ok: false,
        status: 403,
        code: 'session_not_found',
        message: 'Session from session_id claim in JWT does not exist',
      };
    }
    return {
      ok: true,
      caller: { userId: c.sub, email: String(c.email ?? ''), sessionId: c.session_id, claims: c },
    };
  }

  private requireCaller(req: IncomingMessage): Caller {
    const v = this.verifyAccessToken(bearerToken(req));
    if (!v.ok) throw authError(v.status, v.code, v.message);
    return v.caller;
  }

  signOut(caller: Caller, scope: string): void {
    const db = this.store.db;
    if (scope === 'global')
      db.prepare('DELETE FROM auth_sessions WHERE user_id = ?').run(caller.userId);
    else if (scope === 'others')
      db.prepare('DELETE FROM auth_sessions WHERE user_id = ? AND id != ?').run(
        caller.userId,
        caller.sessionId,
      );
    else db.prepare('DELETE FROM auth_sessions WHERE id = ?').run(caller.sessionId);
    this.sessionsEnded.emit('ended');
  }

  sessionExists(sessionId: string): boolean {
    return !!this.store.db.prepare('SELECT 1 FROM auth_sessions WHERE id = ?').get(sessionId);
  }

  /** Deletes an account with all its rows; its sessions end with it. */
  deleteUser(userId: string): void {
    this.store.deleteUser(userId);
    this.sessionsEnded.emit('ended');
  }

  // ---- HTTP -----------------------------------------------------------------------------------

  routes(base: string): Route[] {
    const body = async (req: IncomingMessage) =>
      ((await readJson(req, (m) => ({ code: 400, error_code: 'bad_json', msg: m }))) ??
        {}) as Record<string, unknown>;
    const answer = (res: ServerResponse, value: unknown) =>
      sendJson(res, 200, value, API_VERSION_HEADER);
    return [
      {
        method: 'POST',
        path: `${base}/token`,
        handle: async ({ req, res, url }) => {
          const grant = url.searchParams.get('grant_type');
          const b = await body(req);
          if (grant === 'password')
            return answer(
              res,
              await this.signInWithPassword(b.email, b.password, clientAddress(req)),
            );
          if (grant === 'refresh_token') return answer(res, this.refresh(b.refresh_token));
          throw authError(400, 'unsupported_grant_type', 'unsupported_grant_type');
        },
      },
      {
        method: 'POST',
        path: `${base}/signup`,
        handle: async ({ req, res }) => {
          const b = await body(req);
          const meta =
            b.data && typeof b.data === 'object' && !Array.isArray(b.data)
              ? (b.data as Record<string, unknown>)
              : {};
          const user = await this.createUser(b.email, b.password, meta);
          answer(res, this.startSession(user));
        },
      },
      {
        method: 'GET',
        path: `${base}/user`,
        handle: ({ req, res }) => answer(res, this.userJson(this.currentUser(req))),
      },
      {
        method: 'PUT',
        path: `${base}/user`,
        handle: async ({ req, res }) => {
          const user = this.currentUser(req);
          answer(res, this.userJson(await this.updateUser(user, await body(req))));
        },
      },
      {
        method: 'POST',
        path: `${base}/logout`,
        handle: ({ req, res, url }) => {
          this.signOut(this.requireCaller(req), url.searchParams.get('scope') ?? 'global');
          res.writeHead(204, API_VERSION_HEADER);
          res.end();
        },
      },
      {
        method: 'GET',
        path: `${base}/settings`,
        handle: ({ res }) =>
          sendJson(res, 200, {
            external: { email: true },
            disable_signup: false,
            mailer_autoconfirm: true,
            phone_autoconfirm: false,
          }),
      },
      {
        method: 'GET',
        path: `${base}/health`,
        handle: ({ res }) => sendJson(res, 200, { name: 'GoTrue', description: 'local' }),
      },
      {
        path: new RegExp(`^${base}/`),
        handle: () => {
          throw authError(404, 'not_found', 'Not found');
        },
      },
    ];
  }

  private currentUser(req: IncomingMessage): AuthUser {
    const user = this.getUser(this.requireCaller(req).userId);
    if (!user) throw authError(403, 'user_not_found', 'User from sub claim in JWT does not exist');
    return user;
  }

  private async updateUser(user: AuthUser, b: Record<string, unknown>): Promise<AuthUser> {
    if (b.email !== undefined && b.email !== user.email) {
      throw authError(
        422,
        'email_change_not_supported',
        'Changing the e-mail address is not supported here',
      );
    }
    if (b.password !== undefined) {
      if (typeof b.password !== 'string' || b.password.length < 6)
        throw authError(422, 'weak_password', 'Password should be at least 6 characters.');
      this.store.db
        .prepare('UPDATE auth_users SET password_hash = ? WHERE id = ?')
        .run(await hashPassword(b.password), user.id);
    }
    if (b.data !== undefined) {
      if (!b.data || typeof b.data !== 'object' || Array.isArray(b.data))
        throw authError(400, 'validation_failed', 'data must be an object');
      const merged = { ...user.user_metadata };
      for (const [k, v] of Object.entries(b.data)) {
        if (v === null) delete merged[k];
        else merged[k] = v;
      }
      this.store.db
        .prepare('UPDATE auth_users SET user_metadata = ? WHERE id = ?')
        .run(JSON.stringify(merged), user.id);
    }
    this.store.db
      .prepare('UPDATE auth_users SET updated_at = ? WHERE id = ?')
      .run(new Date().toISOString(), user.id);
    return this.getUser(user.id)!;
  }
}
