import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { AuthClient, AuthSession } from '../account/authClient';
import {
  PRODUCTION_ORIGIN,
  createApiClient,
  isLocalhostUrl,
  retryPauseMs,
  type ApiClient,
  type ApiClientDependencies,
  type PageLocation,
} from './apiClient';

const ORIGIN = 'https://app.example.test';

function page(href: string): PageLocation {
  const url = new URL(href);
  const { protocol, hostname, pathname, search } = url;
  return { protocol, hostname, pathname, search, href };
}

/** A controllable authentication client. */
function fakeAuth(overrides: Partial<AuthClient> = {}): AuthClient & {
  getSession: ReturnType<typeof vi.fn>;
  refreshSession: ReturnType<typeof vi.fn>;
  getUser: ReturnType<typeof vi.fn>;
} {
  return {
    getSession: vi.fn(async (): Promise<AuthSession | null> => null),
    refreshSession: vi.fn(async (): Promise<AuthSession | null> => null),
    getUser: vi.fn(async () => ({ id: 'u1' })),
    signOut: vi.fn(async () => {}),
    ...overrides,
  } as never;
}

let now = 1_700_000_000_000;
let pauses: number[];
let navigations: string[];

/** The client under test, built again over its dependencies whenever a test changes one. */
let deps: ApiClientDependencies;
let client: ApiClient;
function setApiClientEnvironment(overrides: Partial<ApiClientDependencies>): void {
  deps = { ...deps, ...overrides };
  client = createApiClient(deps);
}
const setAuthClient = (auth: AuthClient) => setApiClientEnvironment({ auth });
const getApiUrl = (path: string) => client.getApiUrl(path);
const getPublicWebUrl = () => client.getPublicWebUrl();
const toAbsoluteOrigin = (value: string, fallback?: string) =>
  client.toAbsoluteOrigin(value, fallback);
const getCachedAccessToken = () => client.getCachedAccessToken();
const clearCachedAccessToken = () => client.clearCachedAccessToken();
const apiFetch = (target: string | Request, init?: RequestInit) => client.apiFetch(target, init);

beforeEach(() => {
  now = 1_700_000_000_000;
  pauses = [];
  navigations = [];
  setApiClientEnvironment({
    auth: fakeAuth(),
    settings: { productWebOrigin: ORIGIN, apiBase: '', publicWebUrl: '' },
    now: () => now,
    random: () => 0,
    sleep: async (ms) => {
      pauses.push(ms);
    },
    pageLocation: () => page('quillory://app/desktop'),
    insideShell: () => true,
    navigate: (url) => navigations.push(url),
    fetch: async () => new Response('ok'),
  });
});

describe('getApiUrl', () => {
  it.each([
    ['api/meetings', '', `${ORIGIN}/api/meetings`],
    ['/api/meetings', '', `${ORIGIN}/api/meetings`],
    ['/api/meetings', 'http://localhost:3000', `${ORIGIN}/api/meetings`],
    ['/api/meetings', 'http://127.0.0.1:47800/', `${ORIGIN}/api/meetings`],
    ['/api/meetings', 'https://api.example.test/', 'https://api.example.test/api/meetings'],
    ['api/x', 'api.example.test', 'https://api.example.test/api/x'],
  ])('resolves %s with API base %j to %s', (path, apiBase, expected) => {
    setApiClientEnvironment({ settings: { productWebOrigin: ORIGIN, apiBase, publicWebUrl: '' } });
    expect(getApiUrl(path)).toBe(expected);
  });

  it.each([
    ['http://localhost:5173/desktop', '/api/ai/answer'],
    ['https://127.0.0.1/desktop', '/api/ai/answer'],
    ['http://0.0.0.0:8080/', '/api/ai/answer'],
    ['https://app.example.test/desktop', `${ORIGIN}/api/ai/answer`],
    ['quillory://localhost/desktop', `${ORIGIN}/api/ai/answer`],
  ])('on a page at %s gives %s', (href, expected) => {
    setApiClientEnvironment({ pageLocation: () => page(href) });
    expect(getApiUrl('api/ai/answer')).toBe(expected);
  });
});

describe('origin functions', () => {
  it.each([
    ['app.example.test/', 'https://app.example.test'],
    ['  localhost:3000 ', 'http://localhost:3000'],
    ['127.0.0.1:47800/', 'http://127.0.0.1:47800'],
    ['HTTPS://Example.test//', 'HTTPS://Example.test/'],
    ['http://example.test', 'http://example.test'],
    ['https://localhost:8443', 'https://localhost:8443'],
    ['   ', 'FALLBACK'],
    ['/', 'FALLBACK'],
  ])('toAbsoluteOrigin(%j) is %s', (value, expected) => {
    expect(toAbsoluteOrigin(value, 'FALLBACK')).toBe(expected);
  });

  it('falls back to the product origin by default', () => {
    expect(toAbsoluteOrigin('')).toBe(ORIGIN);
    expect(typeof PRODUCTION_ORIGIN).toBe('string');
  });

  it.each([
    ['http://LOCALHOST:1', true],
    ['http://[::1]:80', true],
    ['0.0.0.0', true],
    ['https://example.test', false],
  ])('isLocalhostUrl(%s) is %s', (text, expected) => {
    expect(isLocalhostUrl(text)).toBe(expected);
  });

  it.each([
    ['', ORIGIN],
    ['www.example.test/', 'https://www.example.test'],
    ['http://localhost:3000', ORIGIN],
  ])('getPublicWebUrl with setting %j is %s', (publicWebUrl, expected) => {
    setApiClientEnvironment({ settings: { productWebOrigin: ORIGIN, apiBase: '', publicWebUrl } });
    expect(getPublicWebUrl()).toBe(expected);
  });
});

describe('getCachedAccessToken', () => {
  it('shares one session read among concurrent callers', async () => {
    let release!: (s: AuthSession) => void;
    const auth = fakeAuth({
      getSession: vi.fn(() => new Promise<AuthSession>((r) => (release = r))),
    });
    setAuthClient(auth);
    const a = getCachedAccessToken();
    const b = getCachedAccessToken();
    release({ access_token: 'tok', expires_at: now / 1000 + 3600 });
    expect(await Promise.all([a, b])).toEqual(['tok', 'tok']);
    expect(auth.getSession).toHaveBeenCalledTimes(1);
    expect(await getCachedAccessToken()).toBe('tok');
    expect(auth.getSession).toHaveBeenCalledTimes(1);
  });

  it('looks a token up again on every call when its session expires within 30 seconds', async () => {
    const auth = fakeAuth({
      getSession: vi.fn(async () => ({ access_token: 'tok', expires_at: (now + 29_000) / 1000 })),
    });
    setAuthClient(auth);
    await getCachedAccessToken();
    await getCachedAccessToken();
    await getCachedAccessToken();
    expect(auth.getSession).toHaveBeenCalledTimes(3);
  });

  it.each([
    ['an hour', 3_600_000],
    ['no stated expiry', null],
  ])(
    'serves a token whose session has %s from the cache for at most ten minutes',
    async (_, life) => {
      const start = now;
      const auth = fakeAuth({
        getSession: vi.fn(async () => ({
          access_token: `tok${auth.getSession.mock.calls.length}`,
          expires_at: life === null ? null : (start + life) / 1000,
        })),
      });
      setAuthClient(auth);
      expect(await getCachedAccessToken()).toBe('tok1');
      now = start + 600_000 - 30_001;
      expect(await getCachedAccessToken()).toBe('tok1');
      now = start + 600_000 - 30_000;
      expect(await getCachedAccessToken()).toBe('tok2');
      expect(auth.getSession).toHaveBeenCalledTimes(2);
    },
  );

  it.each([
    ['a refresh gives one', null, { access_token: 'fresh' }, 'fresh'],
    ['the refresh finds none', null, null, ''],
    ['the refresh fails', null, new Error('offline'), ''],
    ['the session read fails', new Error('broken'), null, ''],
  ])('without a session token: %s', async (_, session, refreshed, expected) => {
    const auth = fakeAuth({
      getSession: vi.fn(async () => {
        if (session instanceof Error) throw session;
        return session;
      }),
      refreshSession: vi.fn(async () => {
        if (refreshed instanceof Error) throw refreshed;
        return refreshed;
      }),
    });
    setAuthClient(auth);
    expect(await getCachedAccessToken()).toBe(expected);
    expect(auth.refreshSession).toHaveBeenCalledTimes(1);
  });

  it('does not let a lookup started before a clear fill the cache after it', async () => {
    const releases: ((s: AuthSession) => void)[] = [];
    const auth = fakeAuth({
      getSession: vi.fn(() => new Promise<AuthSession>((r) => releases.push(r))),
    });
    setAuthClient(auth);
    const stale = getCachedAccessToken();
    clearCachedAccessToken();
    const fresh = getCachedAccessToken();
    expect(auth.getSession).toHaveBeenCalledTimes(2);
    releases[1]!({ access_token: 'new', expires_at: now / 1000 + 3600 });
    expect(await fresh).toBe('new');
    releases[0]!({ access_token: 'old', expires_at: now / 1000 + 3600 });
    expect(await stale).toBe('old');
    expect(await getCachedAccessToken()).toBe('new');
    expect(auth.getSession).toHaveBeenCalledTimes(2);
  });
});

/** A fetch that answers from a script: a status, or an error to throw. */
function scriptedFetch(script: (number | Error)[]) {
  const calls: { input: string | Request; init: RequestInit }[] = [];
  const fetch = vi.fn(async (input: string | Request, init: RequestInit = {}) => {
    calls.push({ input, init });
    const step = script[calls.length - 1];
    if (step === undefined) throw new Error('unexpected extra request');
    if (step instanceof Error) throw step;
    return new Response(`status ${step}`, { status: step });
  });
  setApiClientEnvironment({ fetch });
  return calls;
}

const networkError = () => new TypeError('fetch failed');

describe('apiFetch', () => {
  it('sends the bearer token, replacing a caller value, and same-origin credentials in the shell', async () => {
    setAuthClient(fakeAuth({ getSession: vi.fn(async () => ({ access_token: 'tok' })) }));
    const calls = scriptedFetch([200]);
    await apiFetch('api/meetings', {
      headers: { Authorization: 'Bearer caller', 'X-Extra': '1' },
      credentials: 'include',
    });
    const { input, init } = calls[0]!;
    expect(input).toBe(`${ORIGIN}/api/meetings`);
    const headers = new Headers(init.headers);
    expect(headers.get('authorization')).toBe('Bearer tok');
    expect(headers.get('x-extra')).toBe('1');
    expect(init.credentials).toBe('same-origin');
    expect(init.method).toBe('GET');
  });

  it('sends no Authorization header without a token and passes credentials through outside the shell', async () => {
    setApiClientEnvironment({ insideShell: () => false });
    const calls = scriptedFetch([200]);
    await apiFetch('/api/releases/all', { credentials: 'include', method: 'get' });
    expect(new Headers(calls[0]!.init.headers).has('authorization')).toBe(false);
    expect(calls[0]!.init.credentials).toBe('include');
    expect(calls[0]!.init.method).toBe('GET');
  });

  it('sends a ready request to its own URL with its method, and its token only to the API origin', async () => {
    setAuthClient(fakeAuth({ getSession: vi.fn(async () => ({ access_token: 'tok' })) }));
    const calls = scriptedFetch([200, 200]);
    await apiFetch(new Request(`${ORIGIN}/api/meetings/1`, { method: 'DELETE' }));
    await apiFetch(new Request('https://elsewhere.example/x'));
    expect((calls[0]!.input as Request).url).toBe(`${ORIGIN}/api/meetings/1`);
    expect(calls[0]!.init.method).toBe('DELETE');
    expect(new Headers(calls[0]!.init.headers).get('authorization')).toBe('Bearer tok');
    expect(new Headers(calls[1]!.init.headers).has('authorization')).toBe(false);
  });

  it.each([
    ['GET', [503, 503, 200], 200, [250, 500]],
    ['GET', [503, 503, 503], 503, [250, 500]],
    ['HEAD', [408, 425, 429], 429, [250, 500]],
    ['OPTIONS', [500, 502, 504], 504, [250, 500]],
    ['GET', [404], 404, []],
    ['POST', [503], 503, []],
    ['PUT', [500], 500, []],
  ])('%s answered %j returns %i after pauses %j', async (method, script, status, expected) => {
    const calls = scriptedFetch(script);
    const response = await apiFetch('/api/x', { method });
    expect(response.status).toBe(status);
    expect(calls).toHaveLength(script.length);
    expect(pauses).toEqual(expected);
  });

  it('adds up to 249 random milliseconds to each pause', () => {
    expect([retryPauseMs(1, 0), retryPauseMs(1, 0.9999), retryPauseMs(2, 0.9999)]).toEqual([
      250, 499, 749,
    ]);
  });

  it('retries network failures of idempotent requests and returns the third response', async () => {
    scriptedFetch([networkError(), networkError(), 200]);
    const response = await apiFetch('/api/x');
    expect(response.status).toBe(200);
    expect(pauses).toEqual([250, 500]);
  });

  it.each([
    ['a third network failure', 'GET', [networkError(), 503, networkError()], 3],
    ['a network failure of a POST', 'POST', [networkError()], 1],
    ['an abort at once', 'GET', [new DOMException('aborted', 'AbortError')], 1],
  ])('raises %s', async (_, method, script, attempts) => {
    const calls = scriptedFetch(script);
    await expect(apiFetch('/api/x', { method })).rejects.toBe(script[script.length - 1]);
    expect(calls).toHaveLength(attempts);
  });

  it('stops retrying when the caller aborts during a pause', async () => {
    const controller = new AbortController();
    setApiClientEnvironment({
      sleep: async () => {
        controller.abort(new Error('user left'));
        throw controller.signal.reason;
      },
    });
    const calls = scriptedFetch([503, 200]);
    await expect(apiFetch('/api/x', { signal: controller.signal })).rejects.toThrow('user left');
    expect(calls).toHaveLength(1);
  });
});

describe('401 handling', () => {
  it.each([
    ['no signed-in user', null, 'quillory://app/desktop', ['/desktop?screen=login']],
    [
      'a failing user read',
      new Error('offline'),
      'quillory://app/desktop',
      ['/desktop?screen=login'],
    ],
    ['a signed-in user', { id: 'u1' }, 'quillory://app/desktop', []],
    ['the sign-in screen', null, 'quillory://app/desktop?screen=login', []],
    ['the desktop sign-in page', null, 'quillory://app/desktop-auth', []],
    ['its success page', null, 'quillory://app/desktop-auth/success', []],
    ['another screen', null, 'quillory://app/desktop?screen=history', ['/desktop?screen=login']],
    // Locations this application never shows are no sign-in pages of its own.
    ['a "/login" path', null, 'quillory://app/login', ['/desktop?screen=login']],
    ['an "/auth/" path', null, 'quillory://app/auth/callback', ['/desktop?screen=login']],
    // The live overlay keeps its unsaved session; it tells the user instead of leaving.
    ['the live overlay', null, 'quillory://app/desktop?overlay=overlay', []],
    ['the overlay header', null, 'quillory://app/desktop?overlay=header', []],
  ])('returns the 401 and acts on %s', async (_, user, href, expected) => {
    const auth = fakeAuth({
      getUser: vi.fn(async () => {
        if (user instanceof Error) throw user;
        return user;
      }),
    });
    setAuthClient(auth);
    setApiClientEnvironment({ pageLocation: () => page(href) });
    scriptedFetch([401]);
    const response = await apiFetch('/api/x');
    expect(response.status).toBe(401);
    await vi.waitFor(() => expect(auth.getUser).toHaveBeenCalled());
    await new Promise((r) => setTimeout(r, 0));
    expect(navigations).toEqual(expected);
  });

  it('runs one check for simultaneous 401s and a new one after it ends', async () => {
    let release!: () => void;
    const auth = fakeAuth({
      getUser: vi.fn(() => new Promise<null>((r) => (release = () => r(null)))),
    });
    setAuthClient(auth);
    scriptedFetch([401, 401, 401, 401]);
    await Promise.all([apiFetch('/a'), apiFetch('/b'), apiFetch('/c')]);
    expect(auth.getUser).toHaveBeenCalledTimes(1);
    release();
    await vi.waitFor(() => expect(navigations).toHaveLength(1));
    await apiFetch('/d');
    expect(auth.getUser).toHaveBeenCalledTimes(2);
  });
});
