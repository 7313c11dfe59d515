/**
 * Product API client: how a product-API path becomes a URL, the signed-in user's bearer token
 * (cached, looked up once for all concurrent callers), the retry rule for idempotent requests and
 * the check that runs when the API answers 401. Also the helpers that turn configured origins
 * into absolute ones.
 *
 * A client is made by `createApiClient` from what varies (build settings, the page's location,
 * fetch, time, randomness, navigation, the authentication client); the page's own client is
 * `apiClient`, whose operations are also exported one by one.
 */
import { appAuthClient, type AuthClient, type AuthSession } from '../account/authClient';
import { buildSettings, type BuildSettings } from '../common/buildSettings';
import { isDesktop } from '../overlay_windows/desktopBridge';
import { isOverlayQuery } from '../overlay_windows/pageBoot';

export type ApiSettings = Pick<BuildSettings, 'productWebOrigin' | 'apiBase' | 'publicWebUrl'>;

/** The part of the page's location this module reads. */
export interface PageLocation {
  protocol: string;
  hostname: string;
  pathname: string;
  search: string;
  href: string;
}

export interface ApiClientDependencies {
  /** The hosted backend's authentication client. */
  auth: AuthClient;
  settings: ApiSettings;
  fetch(input: string | Request, init?: RequestInit): Promise<Response>;
  now(): number;
  random(): number;
  /** Resolves after `ms`; rejects with the signal's reason when it aborts first. */
  sleep(ms: number, signal?: AbortSignal | null): Promise<void>;
  /** The page's location, or null where there is no page. */
  pageLocation(): PageLocation | null;
  /** True when the interface runs inside the native shell. */
  insideShell(): boolean;
  /** Moves the interface to another page of the application. */
  navigate(url: string): void;
}

function sleep(ms: number, signal?: AbortSignal | null): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(signal.reason);
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(signal?.reason);
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}

function pageDependencies(): ApiClientDependencies {
  return {
    auth: appAuthClient,
    settings: buildSettings,
    fetch: (input, init) => globalThis.fetch(input, init),
    now: () => Date.now(),
    random: () => Math.random(),
    sleep,
    pageLocation: () => (typeof location === 'undefined' ? null : location),
    insideShell: () => isDesktop(),
    navigate: (url) => window.location.assign(url),
  };
}

// ---------------------------------------------------------------------------------------------
// Pure helpers

function stripOneTrailingSlash(value: string): string {
  return value.endsWith('/') ? value.slice(0, -1) : value;
}

/** The product's web origin as built into this interface. */
export const PRODUCTION_ORIGIN = stripOneTrailingSlash(buildSettings.productWebOrigin.trim());

const LOCAL_MARKERS = ['localhost', '127.0.0.1', '0.0.0.0', '[::1]'];

/** True when the text names a local address, in any letter case. */
export function isLocalhostUrl(text: string): boolean {
  const lower = text.toLowerCase();
  return LOCAL_MARKERS.some((marker) => lower.includes(marker));
}

const HAS_HTTP_SCHEME = /^https?:\/\//i;

/** A configured origin made absolute: local addresses default to http, the rest to https. */
function absoluteOrigin(value: string, fallback: string): string {
  const trimmed = stripOneTrailingSlash(value.trim());
  if (!trimmed) return fallback;
  if (HAS_HTTP_SCHEME.test(trimmed)) return trimmed;
  return (isLocalhostUrl(trimmed) ? 'http://' : 'https://') + trimmed;
}

/** Links to local hosts are never offered. */
export function allowLocalhostUrls(): boolean {
  return false;
}

const LOCAL_DEV_HOSTS = new Set(['localhost', '127.0.0.1', '0.0.0.0']);
const API_BASE_LOCAL_MARKERS = ['localhost', '127.0.0.1', '0.0.0.0'];

/** A token is looked up again this long before its session expires. */
export const TOKEN_REFRESH_MARGIN_MS = 30_000;
/** A cached token is never handed out for longer than this. */
export const TOKEN_CACHE_MAX_MS = 600_000;

function accessTokenOf(session: AuthSession | null | undefined): string {
  const token = session?.access_token;
  return typeof token === 'string' ? token : '';
}

export const RETRYABLE_STATUSES: ReadonlySet<number> = new Set([408, 425, 429, 500, 502, 503, 504]);
export const IDEMPOTENT_METHODS: ReadonlySet<string> = new Set(['GET', 'HEAD', 'OPTIONS']);
/** Attempts of an idempotent request, the first included. */
export const MAX_ATTEMPTS = 3;

/** The pause before attempt k + 1, k = 1 or 2, given a random number in [0, 1). */
export function retryPauseMs(attempt: number, random: number): number {
  return Math.min(1500, 250 * 2 ** (attempt - 1)) + Math.floor(random * 250);
}

/** A retryable status turned into an error; never leaves this module. */
class RetryableStatusError extends Error {
  constructor(readonly status: number) {
    super(`HTTP ${status}`);
  }
}

/** A request that was not sent or got no response (fetch rejects those with a TypeError). */
function isNetworkFailure(error: unknown): boolean {
  return error instanceof TypeError;
}

function discardBody(response: Response): void {
  response.body?.cancel().catch(() => {});
}

export const SIGN_IN_SCREEN_URL = '/desktop?screen=login';

/** Whether a page is one of this application's sign-in locations. */
export function isSignInPage(page: Pick<PageLocation, 'pathname' | 'search'> | null): boolean {
  if (!page) return false;
  const path = page.pathname.replace(/\.html$/, '');
  if (path === '/desktop-auth' || path.startsWith('/desktop-auth/')) return true;
  return path === '/desktop' && new URLSearchParams(page.search).get('screen') === 'login';
}

// ---------------------------------------------------------------------------------------------
// Client

export function createApiClient(deps: ApiClientDependencies) {
  /** The product's web origin of this client's settings. */
  const productOrigin = () => stripOneTrailingSlash(deps.settings.productWebOrigin.trim());

  /** Turns a configured origin into an absolute one; blank values give the fallback. */
  const toAbsoluteOrigin = (value: string, fallback: string = productOrigin()) =>
    absoluteOrigin(value, fallback);

  function servedFromLocalDevHost(): boolean {
    const page = deps.pageLocation();
    if (!page) return false;
    return (
      (page.protocol === 'http:' || page.protocol === 'https:') &&
      LOCAL_DEV_HOSTS.has(page.hostname)
    );
  }

  function apiBaseOrigin(): string {
    const base = deps.settings.apiBase.trim();
    const lower = base.toLowerCase();
    if (!base || API_BASE_LOCAL_MARKERS.some((marker) => lower.includes(marker))) {
      return productOrigin();
    }
    return toAbsoluteOrigin(base);
  }

  /** The URL at which a product-API path is requested. */
  function getApiUrl(path: string): string {
    const withSlash = path.startsWith('/') ? path : `/${path}`;
    if (servedFromLocalDevHost()) return withSlash;
    return apiBaseOrigin() + withSlash;
  }

  /** The origin a URL resolves to from this page, or null when it cannot be resolved. */
  function resolvedOrigin(url: string): string | null {
    try {
      return new URL(url, deps.pageLocation()?.href ?? apiBaseOrigin()).origin;
    } catch {
      return null;
    }
  }

  /** The bearer token goes only to the product API's own origin. */
  function isProductApiUrl(url: string): boolean {
    const origin = resolvedOrigin(url);
    return origin !== null && origin !== 'null' && origin === resolvedOrigin(getApiUrl('/'));
  }

  let cachedToken: { token: string; expiresAt: number } | null = null;
  let tokenLookup: Promise<string> | null = null;
  /** Raised by every clear, so that a lookup started before it cannot fill the cache after it. */
  let tokenGeneration = 0;

  async function readSession(): Promise<AuthSession | null> {
    let session: AuthSession | null = null;
    try {
      session = await deps.auth.getSession();
    } catch {
      session = null;
    }
    if (accessTokenOf(session)) return session;
    try {
      return await deps.auth.refreshSession();
    } catch {
      return null;
    }
  }

  async function lookUpToken(generation: number): Promise<string> {
    const session = await readSession();
    const token = accessTokenOf(session);
    const stillCurrent = generation === tokenGeneration;
    if (!token) {
      if (stillCurrent) cachedToken = null;
      return '';
    }
    if (stillCurrent) {
      const now = deps.now();
      const stated = session?.expires_at;
      const sessionExpiry =
        typeof stated === 'number' && Number.isFinite(stated)
          ? stated * 1000
          : now + TOKEN_CACHE_MAX_MS;
      cachedToken = { token, expiresAt: Math.min(sessionExpiry, now + TOKEN_CACHE_MAX_MS) };
    }
    return token;
  }

  /**
   * The signed-in user's bearer token, or the empty text when nobody is signed in. Concurrent
   * callers share one lookup; a token is served from the cache until 30 seconds before its
   * session expires, and for at most ten minutes.
   */
  function getCachedAccessToken(): Promise<string> {
    if (cachedToken && cachedToken.expiresAt - TOKEN_REFRESH_MARGIN_MS > deps.now()) {
      return Promise.resolve(cachedToken.token);
    }
    if (tokenLookup) return tokenLookup;
    const lookup = lookUpToken(tokenGeneration).catch(() => '');
    tokenLookup = lookup;
    void lookup.finally(() => {
      if (tokenLookup === lookup) tokenLookup = null;
    });
    return lookup;
  }

  /** Forgets the cached token and any lookup in flight; the next caller starts a fresh one. */
  function clearCachedAccessToken(): void {
    tokenGeneration += 1;
    cachedToken = null;
    tokenLookup = null;
  }

  async function sendWithRetries(
    send: () => Promise<Response>,
    signal: AbortSignal | null | undefined,
  ): Promise<Response> {
    for (let attempt = 1; ; attempt += 1) {
      try {
        const response = await send();
        if (attempt < MAX_ATTEMPTS && RETRYABLE_STATUSES.has(response.status)) {
          discardBody(response);
          throw new RetryableStatusError(response.status);
        }
        return response;
      } catch (error) {
        const retryable = error instanceof RetryableStatusError || isNetworkFailure(error);
        if (!retryable || attempt >= MAX_ATTEMPTS) throw error;
        await deps.sleep(retryPauseMs(attempt, deps.random()), signal);
      }
    }
  }

  /**
   * Sends a product-API request with the user's bearer token. Idempotent requests are retried
   * after network failures and retryable statuses; the response is returned whatever its
   * status. A 401 starts the sign-out check in the background.
   */
  async function apiFetch(target: string | Request, init: RequestInit = {}): Promise<Response> {
    const token = await getCachedAccessToken();
    const request = typeof target === 'string' ? null : target;
    const url = typeof target === 'string' ? getApiUrl(target) : target.url;

    const headers = new Headers(request?.headers);
    new Headers(init.headers).forEach((value, name) => headers.set(name, value));
    if (token && isProductApiUrl(url)) headers.set('Authorization', `Bearer ${token}`);

    const method = (init.method ?? request?.method ?? 'GET').toUpperCase();
    const sendInit: RequestInit = { ...init, method, headers };
    if (deps.insideShell()) sendInit.credentials = 'same-origin';

    const send = () => deps.fetch(request ?? url, sendInit);
    const response = IDEMPOTENT_METHODS.has(method)
      ? await sendWithRetries(send, init.signal)
      : await send();

    if (response.status === 401) void startSignOutCheck();
    return response;
  }

  let signOutCheck: Promise<void> | null = null;

  async function runSignOutCheck(): Promise<void> {
    let signedIn = false;
    try {
      signedIn = (await deps.auth.getUser()) !== null;
    } catch {
      signedIn = false;
    }
    const page = deps.pageLocation();
    // An overlay window never leaves its page: the session it holds would be lost unsaved.
    if (signedIn || isSignInPage(page) || (page && isOverlayQuery(page.search))) return;
    try {
      deps.navigate(SIGN_IN_SCREEN_URL);
    } catch (error) {
      console.warn('[api] could not open the sign-in screen:', error);
    }
  }

  /**
   * After a 401: asks the backend whether the user is still signed in and, when not, moves the
   * interface to the sign-in screen. Concurrent 401s join the check that is already running.
   */
  function startSignOutCheck(): Promise<void> {
    if (signOutCheck) return signOutCheck;
    const check = runSignOutCheck();
    signOutCheck = check;
    void check.finally(() => {
      if (signOutCheck === check) signOutCheck = null;
    });
    return check;
  }

  return {
    toAbsoluteOrigin,
    /** The origin of the product's public website, never a local host in a shipped build. */
    getPublicWebUrl(): string {
      const origin = productOrigin();
      const value = toAbsoluteOrigin(deps.settings.publicWebUrl || origin, origin);
      return isLocalhostUrl(value) ? origin : value;
    },
    getApiUrl,
    getCachedAccessToken,
    clearCachedAccessToken,
    apiFetch,
    startSignOutCheck,
  };
}

export type ApiClient = ReturnType<typeof createApiClient>;

/** This page's client. */
export const apiClient = createApiClient(pageDependencies());

export const {
  toAbsoluteOrigin,
  getPublicWebUrl,
  getApiUrl,
  getCachedAccessToken,
  clearCachedAccessToken,
  apiFetch,
  startSignOutCheck,
} = apiClient;
