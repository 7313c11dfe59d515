/**
 * The sign-in hand-off inside a window: the website sends the session back as
 * "quillory://auth?access_token=…&refresh_token=…", possibly through several sources at once.
 * Each window installs a given link once, runs one hand-off at a time and drops links that arrive
 * meanwhile. Handled tokens are remembered only as hashes.
 */
import type { KeyValueStorage } from '../common/persistedStorage';

/** Fired in the window once a deep-link session is installed. */
export const AUTH_COMPLETE_EVENT = 'quillory-auth-complete';
/** Session-storage entry: the hash of the last access token handed off in this window. */
export const LAST_DEEP_LINK_TOKEN_KEY = 'velmo.desktop.lastDeepLinkToken';

export const HANDOFF_MESSAGES = {
  received: 'Received auth tokens via deep link, signing in...',
  lockCollision: 'Skipped transient auth lock collision during deep-link session set.',
  failed: 'Failed to set supabase session from deep link:',
  otherUser:
    'Ignored a sign-in link for another account while signed in; sign out first to switch accounts.',
} as const;

export interface AuthDeepLink {
  accessToken: string;
  refreshToken: string;
}

// "quillory://auth" followed by "/", "?" or nothing: "quillory://authority" is another path.
const AUTH_LINK = /^quillory:\/\/auth(?:\/|\?|$)\/?\??/i;

/** The tokens of a sign-in deep link, or null for any other URL. */
export function parseAuthDeepLink(url: unknown): AuthDeepLink | null {
  if (typeof url !== 'string') return null;
  const match = AUTH_LINK.exec(url.trim());
  if (!match) return null;
  let query: URLSearchParams;
  try {
    query = new URLSearchParams(url.trim().slice(match[0].length));
  } catch {
    return null;
  }
  const accessToken = query.get('access_token') || query.get('token');
  if (!accessToken) return null;
  return { accessToken, refreshToken: query.get('refresh_token') ?? '' };
}

/** The user a token was issued to (read, not verified: only to compare with the signed-in one). */
export function tokenSubject(token: string): string | null {
  const payload = token.split('.')[1];
  if (!payload) return null;
  try {
    const json = atob(payload.replace(/-/g, '+').replace(/_/g, '/'));
    const sub = (JSON.parse(json) as { sub?: unknown }).sub;
    return typeof sub === 'string' ? sub : null;
  } catch {
    return null;
  }
}

/** SHA-256 of a token as hex: what the window remembers of a handled link. */
export async function hashToken(token: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(token));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

export type HandoffOutcome =
  | 'ignored'
  | 'already-handled'
  | 'busy'
  | 'already-current'
  | 'installed'
  | 'other-user'
  | 'lock-collision'
  | 'failed';

export interface HandoffDependencies {
  auth: {
    getSession(): Promise<{ access_token?: string | null; user?: { id: string } | null } | null>;
    setSession(tokens: {
      access_token: string;
      refresh_token: string;
    }): Promise<{ error: { message?: string } | null }>;
  };
  /** This window's session storage. */
  sessionStorage: KeyValueStorage;
  ensureCurrentUser(force: boolean): Promise<void>;
  /** Shows and focuses the window that received the link; never rejects. */
  showAndFocus(): Promise<void>;
  /** Fires "quillory-auth-complete" in this window. */
  announceComplete(): void;
  /** Runs at the next display frame. */
  nextFrame(run: () => void): void;
  pathname(): string;
  /** Replaces the page's address without loading it. */
  replacePath(path: string): void;
  log: Pick<Console, 'info' | 'warn' | 'error'>;
}

const isLockCollision = (message: string) => /Lock|AbortError|steal/.test(message);

export function createDeepLinkHandoff(deps: HandoffDependencies) {
  let lastHandledHash: string | null = null;
  let inFlight: Promise<HandoffOutcome> | null = null;

  async function alreadyHandled(hash: string): Promise<boolean> {
    return (
      lastHandledHash === hash || deps.sessionStorage.getItem(LAST_DEEP_LINK_TOKEN_KEY) === hash
    );
  }

  async function complete(hash: string): Promise<void> {
    lastHandledHash = hash;
    deps.sessionStorage.setItem(LAST_DEEP_LINK_TOKEN_KEY, hash);
    try {
      await deps.ensureCurrentUser(true);
    } catch {
      // The user record is loaded again by its own listeners; the sign-in stands.
    }
    deps.announceComplete();
    await deps.showAndFocus();
  }

  async function install(link: AuthDeepLink, hash: string): Promise<HandoffOutcome> {
    deps.log.info(HANDOFF_MESSAGES.received);
    try {
      const current = await deps.auth.getSession();
      if (current?.access_token === link.accessToken) {
        await complete(hash);
        return 'already-current';
      }
      const signedInAs = current?.user?.id;
      if (signedInAs && signedInAs !== tokenSubject(link.accessToken)) {
        deps.log.warn(HANDOFF_MESSAGES.otherUser);
        return 'other-user';
      }
      const { error } = await deps.auth.setSession({
        access_token: link.accessToken,
        refresh_token: link.refreshToken,
      });
      if (error) throw error;
      await complete(hash);
      deps.nextFrame(() => {
        if (!deps.pathname().startsWith('/desktop')) deps.replacePath('/desktop');
      });
      return 'installed';
    } catch (error) {
      const message = String((error as { message?: unknown } | null)?.message ?? error);
      if (isLockCollision(message)) {
        deps.log.warn(HANDOFF_MESSAGES.lockCollision);
        return 'lock-collision';
      }
      deps.log.error(HANDOFF_MESSAGES.failed, error);
      return 'failed';
    }
  }

  /** Handles one URL from any source. */
  async function handle(url: unknown): Promise<HandoffOutcome> {
    const link = parseAuthDeepLink(url);
    if (!link) return 'ignored';
    // Whether a hand-off was running when the link arrived, not after hashing it.
    const running = inFlight;
    const hash = await hashToken(link.accessToken);
    if (await alreadyHandled(hash)) return 'already-handled';
    if (running || inFlight) {
      await (running ?? inFlight);
      return 'busy';
    }
    const run = install(link, hash);
    inFlight = run;
    try {
      return await run;
    } finally {
      inFlight = null;
    }
  }

  return { handle };
}

export type DeepLinkHandoff = ReturnType<typeof createDeepLinkHandoff>;
