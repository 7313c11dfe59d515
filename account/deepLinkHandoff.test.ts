import { describe, expect, it, vi } from 'vitest';
import {
  createDeepLinkHandoff,
  hashToken,
  HANDOFF_MESSAGES,
  LAST_DEEP_LINK_TOKEN_KEY,
  parseAuthDeepLink,
  type HandoffDependencies,
} from './deepLinkHandoff';
import { startDeepLinkSources, SOURCE_WARNINGS } from './deepLinkSources';

/** A token the backend would issue to `sub`. */
function jwt(sub: string, salt = ''): string {
  const part = (o: object) => btoa(JSON.stringify(o)).replace(/=+$/, '');
  return `${part({ alg: 'HS256' })}.${part({ sub, salt })}.signature`;
}

const A = jwt('user-a', '1');
const A2 = jwt('user-a', '2');
const B = jwt('user-b');

function memoryStorage() {
  const map = new Map<string, string>();
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
  };
}

function harness(overrides: Partial<HandoffDependencies['auth']> = {}) {
  let session: { access_token: string; user: { id: string } } | null = null;
  const storage = memoryStorage();
  const calls: string[] = [];
  const frames: Array<() => void> = [];
  let path = '/';
  const deps: HandoffDependencies = {
    auth: {
      getSession: vi.fn(async () => session),
      setSession: vi.fn(async ({ access_token }) => {
        session = { access_token, user: { id: JSON.parse(atob(access_token.split('.')[1]!)).sub } };
        return { error: null };
      }),
      ...overrides,
    },
    sessionStorage: storage,
    ensureCurrentUser: async (force) => void calls.push(`user:${force}`),
    showAndFocus: async () => void calls.push('show'),
    announceComplete: () => void calls.push('complete'),
    nextFrame: (run) => void frames.push(run),
    pathname: () => path,
    replacePath: (p) => void (path = p),
    log: { info: vi.fn(), warn: vi.fn(), error: vi.fn() },
  };
  return {
    deps,
    storage,
    calls,
    frames,
    path: () => path,
    setSession: (s: typeof session) => (session = s),
    handoff: createDeepLinkHandoff(deps),
  };
}

const link = (token: string, refresh = 'r1') =>
  `quillory://auth?access_token=${encodeURIComponent(token)}&refresh_token=${refresh}`;

describe('reading a sign-in link', () => {
  it.each([
    [
      'quillory://auth?access_token=a.b.c&refresh_token=r',
      { accessToken: 'a.b.c', refreshToken: 'r' },
    ],
    [
      'quillory://auth/?access_token=a.b.c&refresh_token=r',
      { accessToken: 'a.b.c', refreshToken: 'r' },
    ],
    ['quillory://auth?token=t%2B1', { accessToken: 't+1', refreshToken: '' }],
    ['quillory://auth?token=old&access_token=new', { accessToken: 'new', refreshToken: '' }],
    ['quillory://auth', null],
    ['quillory://auth?refresh_token=r', null],
    ['quillory://settings?access_token=x', null],
    ['quillory://authority?access_token=x', null],
    ['https://evil.test/?u=quillory://auth?access_token=x', null],
    [42, null],
  ])('%s', (url, expected) => {
    expect(parseAuthDeepLink(url)).toEqual(expected);
  });
});

describe('the hand-off', () => {
  it('installs a link once however many sources deliver it, and remembers only a hash', async () => {
    const h = harness();
    const outcomes = await Promise.all([
      h.handoff.handle(link(A)),
      h.handoff.handle(link(A)),
      h.handoff.handle(link(A)),
    ]);
    expect(outcomes.filter((o) => o === 'installed')).toHaveLength(1);
    expect(h.deps.auth.setSession).toHaveBeenCalledTimes(1);
    expect(h.deps.auth.setSession).toHaveBeenCalledWith({ access_token: A, refresh_token: 'r1' });
    expect(h.calls).toEqual(['user:true', 'complete', 'show']);
    expect(h.storage.map.get(LAST_DEEP_LINK_TOKEN_KEY)).toBe(await hashToken(A));
    expect([...h.storage.map.values()].join()).not.toContain(A);
    // the address becomes "/desktop" at the next frame
    h.frames.forEach((run) => run());
    expect(h.path()).toBe('/desktop');
  });

  it('drops a different link that arrives while one is installing; re-opening it installs it', async () => {
    let release!: () => void;
    const h = harness();
    const realSet = h.deps.auth.setSession;
    let calls = 0;
    h.deps.auth.setSession = vi.fn(async (tokens) => {
      if (calls++ === 0) await new Promise<void>((r) => (release = r));
      return realSet(tokens);
    });
    const first = h.handoff.handle(link(A));
    await vi.waitFor(() => expect(h.deps.auth.setSession).toHaveBeenCalled());
    const second = h.handoff.handle(link(A2));
    release();
    expect(await first).toBe('installed');
    expect(await second).toBe('busy');
    expect(await h.handoff.handle(link(A2))).toBe('installed');
    expect((await h.deps.auth.getSession())?.access_token).toBe(A2);
  });

  it('ignores a re-delivered link after a reload of the window', async () => {
    const h = harness();
    h.storage.setItem(LAST_DEEP_LINK_TOKEN_KEY, await hashToken(A));
    expect(await h.handoff.handle(link(A))).toBe('already-handled');
    expect(h.deps.auth.getSession).not.toHaveBeenCalled();
  });

  it('finds a token another window already installed and does not set it again', async () => {
    const h = harness();
    h.setSession({ access_token: A, user: { id: 'user-a' } });
    expect(await h.handoff.handle(link(A))).toBe('already-current');
    expect(h.deps.auth.setSession).not.toHaveBeenCalled();
    expect(h.calls).toEqual(['user:true', 'complete', 'show']);
  });

  it('never replaces the session of another signed-in user', async () => {
    const h = harness();
    h.setSession({ access_token: A, user: { id: 'user-a' } });
    expect(await h.handoff.handle(link(B))).toBe('other-user');
    expect(h.deps.auth.setSession).not.toHaveBeenCalled();
    expect(h.deps.log.warn).toHaveBeenCalledWith(HANDOFF_MESSAGES.otherUser);
  });

  it.each([
    ['Acquiring an exclusive Navigator LockManager lock failed', 'lock-collision'],
    ['AbortError: signal is aborted', 'lock-collision'],
    ['lock was stolen by another request (steal)', 'lock-collision'],
    ['Invalid Refresh Token', 'failed'],
  ])(
    'a failure "%s" is not recorded, so the same link is tried again',
    async (message, outcome) => {
      const setSession = vi
        .fn()
        .mockResolvedValueOnce({ error: { message } })
        .mockResolvedValueOnce({ error: null });
      const h = harness({ setSession });
      expect(await h.handoff.handle(link(A))).toBe(outcome);
      expect(h.storage.map.has(LAST_DEEP_LINK_TOKEN_KEY)).toBe(false);
      expect(h.calls).toEqual([]);
      if (outcome === 'lock-collision')
        expect(h.deps.log.warn).toHaveBeenCalledWith(HANDOFF_MESSAGES.lockCollision);
      else expect(h.deps.log.error).toHaveBeenCalledWith(HANDOFF_MESSAGES.failed, { message });
      expect(await h.handoff.handle(link(A))).toBe('installed');
    },
  );
});

describe('deep-link sources', () => {
  it('feeds the launch link, service deliveries and the event to one handler; stop removes all', async () => {
    const listeners = new Map<string, (payload: unknown) => void>();
    const removed: string[] = [];
    const seen: string[] = [];
    const stop = startDeepLinkSources(
      {
        currentDeepLinks: async () => ({ ok: true, value: ['quillory://auth?token=launch', 'x'] }),
        onDeepLinkOpened: async (handler) => {
          listeners.set('service', (p) => handler(p as string));
          return () => removed.push('service');
        },
        listenForEvent: async (event, handler) => {
          listeners.set(event, handler);
          return () => removed.push(event);
        },
      },
      (url) => seen.push(url),
    );
    await vi.waitFor(() => expect(listeners.size).toBe(2));
    listeners.get('service')!('quillory://auth?token=later');
    listeners.get('deep-link-url')!('quillory://auth?token=event');
    listeners.get('deep-link-url')!({ not: 'a url' });
    expect(seen).toEqual([
      'quillory://auth?token=launch',
      'quillory://auth?token=later',
      'quillory://auth?token=event',
    ]);
    stop();
    expect(removed.sort()).toEqual(['deep-link-url', 'service']);
  });

  it('warns about each source that is not available and keeps the others', async () => {
    const warn = vi.fn();
    startDeepLinkSources(
      {
        currentDeepLinks: async () => ({ ok: false, error: 'unknown command' }),
        onDeepLinkOpened: async () => undefined,
        listenForEvent: async () => () => {},
      },
      () => {},
      warn,
    );
    await vi.waitFor(() => expect(warn).toHaveBeenCalledTimes(2));
    expect(warn).toHaveBeenCalledWith(SOURCE_WARNINGS.service, 'unknown command');
    expect(warn.mock.calls.map((c) => c[0])).not.toContain(SOURCE_WARNINGS.event);
  });
});
