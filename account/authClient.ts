/**
 * The hosted backend's client and the slice of its authentication that the rest of the interface
 * uses. `createBackendClient` builds a client from what varies (settings, storage, whether the
 * page runs inside the shell); the page's own client is made on first use by `pageBackend`, so
 * modules that merely import this one start no timers and touch no storage.
 */
import { createClient, type Session, type SupabaseClient } from '@supabase/supabase-js';
import { buildSettings, type BuildSettings } from '../common/buildSettings';
import { localPersistedStorage, type KeyValueStorage } from '../common/persistedStorage';
import { isDesktop } from '../overlay_windows/desktopBridge';

/** Where the client keeps its session in the application's local storage. */
export const BACKEND_SESSION_KEY = 'fi-nknhl-cqasrpl-dgod-bvvsd';

/** A signed-in session as the backend reports it. */
export interface AuthSession {
  access_token?: string | null;
  refresh_token?: string | null;
  /** Expiry in whole seconds since the epoch, when the backend states one. */
  expires_at?: number | null;
  user?: AuthUser | null;
}

export interface AuthUser {
  id: string;
  email?: string | null;
  user_metadata?: Record<string, unknown> | null;
}

export interface AuthClient {
  /** The current session, or null when nobody is signed in. */
  getSession(): Promise<AuthSession | null>;
  /** Refreshes the session; null (or a failure) when that is not possible. */
  refreshSession(): Promise<AuthSession | null>;
  /** The user the backend confirms as signed in, or null. */
  getUser(): Promise<AuthUser | null>;
  /** Forgets the session on this device only. */
  signOut(): Promise<void>;
}

export type BackendClient = SupabaseClient;

/** Cookies of the website, where the browser-side client shares its session with the sign-in. */
function cookieStorage(): KeyValueStorage {
  const read = (key: string) => {
    const prefix = `${encodeURIComponent(key)}=`;
    const found = document.cookie.split('; ').find((part) => part.startsWith(prefix));
    return found === undefined ? null : decodeURIComponent(found.slice(prefix.length));
  };
  const write = (key: string, value: string, maxAge: number) => {
    const secure = location.protocol === 'https:' ? '; Secure' : '';
    document.cookie = `${encodeURIComponent(key)}=${encodeURIComponent(value)}; Path=/; Max-Age=${maxAge}; SameSite=Lax${secure}`;
  };
  return {
    getItem: read,
    setItem: (key, value) => write(key, value, 60 * 60 * 24 * 365),
    removeItem: (key) => write(key, '', 0),
  };
}

export interface BackendClientOptions {
  settings: Pick<BuildSettings, 'backendUrl' | 'backendPublicKey'>;
  /** True inside the native shell: the session lives in the application's local storage. */
  insideShell: boolean;
  /** Where the session is kept; by default local storage in the shell, cookies in a browser. */
  storage?: KeyValueStorage;
  fetch?: typeof globalThis.fetch;
  /** A WebSocket class for the change feed where the platform has none (Node 20). */
  webSocket?: unknown;
}

export function createBackendClient({
  settings,
  insideShell,
  storage,
  fetch,
  webSocket,
}: BackendClientOptions): BackendClient {
  const client = createClient(settings.backendUrl, settings.backendPublicKey, {
    auth: {
      storageKey: BACKEND_SESSION_KEY,
      storage: storage ?? (insideShell ? localPersistedStorage : cookieStorage()),
      autoRefreshToken: true,
      persistSession: true,
      detectSessionInUrl: true,
      ...(insideShell ? {} : { flowType: 'pkce' as const }),
    },
    ...(fetch ? { global: { fetch } } : {}),
    ...(webSocket ? { realtime: { transport: webSocket as never } } : {}),
  });
  return shareConcurrentUserReads(client);
}

/**
 * Callers that ask who is signed in at the same moment (a window's lists, its current user and
 * its documents at start) share one confirmation from the backend instead of sending one request
 * each. Only reads made with the same access token are shared, and nothing is kept once the
 * answer has come: a later call asks the backend again.
 */
function shareConcurrentUserReads(client: BackendClient): BackendClient {
  const auth = client.auth;
  const read = auth.getUser.bind(auth);
  let shared: { token: string | null; answer: ReturnType<typeof read> } | null = null;
  auth.getUser = async (jwt?: string) => {
    if (jwt !== undefined) return read(jwt);
    const { data } = await auth.getSession();
    const token = data.session?.access_token ?? null;
    if (shared && shared.token === token) return shared.answer;
    const answer = read();
    const entry = { token, answer };
    shared = entry;
    void answer.finally(() => {
      if (shared === entry) shared = null;
    });
    return answer;
  };
  return client;
}

function sessionOf(session: Session | null): AuthSession | null {
  return session ? { ...session, user: session.user } : null;
}

/** The authentication slice over a backend client; failures read as nobody signed in. */
export function authClientOf(client: () => BackendClient): AuthClient {
  return {
    async getSession() {
      const { data } = await client().auth.getSession();
      return sessionOf(data.session);
    },
    async refreshSession() {
      const { data, error } = await client().auth.refreshSession();
      return error ? null : sessionOf(data.session);
    },
    async getUser() {
      const { data, error } = await client().auth.getUser();
      return error ? null : data.user;
    },
    async signOut() {
      await client().auth.signOut({ scope: 'local' });
    },
  };
}

let pageClient: BackendClient | null = null;

/** This page's backend client, made on first use. */
export function pageBackend(): BackendClient {
  pageClient ??= createBackendClient({ settings: buildSettings, insideShell: isDesktop() });
  return pageClient;
}

/** This page's authentication client. */
export const appAuthClient: AuthClient = authClientOf(pageBackend);
