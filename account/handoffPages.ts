/**
 * The two browser pages of the sign-in hand-off, as plain functions: "/desktop-auth" sends the
 * browser to the website's sign-in, "/desktop-auth/success" turns the signed-in session into the
 * "quillory://auth" link that brings it back to the application.
 */
import type { AuthDeepLink } from './deepLinkHandoff';

export const SUCCESS_PAGE_TEXTS = {
  linking: 'Linking your account...',
  returning: 'Returning to the desktop app...',
  notSignedIn: 'Not signed in yet. Please sign in again from the desktop login button.',
  fetchFailed: 'Could not fetch auth session.',
} as const;

export const SESSION_POLL_TRIES = 15;
export const SESSION_POLL_INTERVAL_MS = 500;

/** Where "/desktop-auth" sends the browser. */
export function desktopLoginUrl(base: string, redirect: string | null): string {
  const trimmed = base.replace(/\/+$/, '');
  const tail = redirect ? `&redirect=${encodeURIComponent(redirect)}` : '';
  return `${trimmed}/login?source=desktop${tail}`;
}

export function authDeepLink({ accessToken, refreshToken }: AuthDeepLink): string {
  return `quillory://auth?access_token=${encodeURIComponent(accessToken)}&refresh_token=${encodeURIComponent(refreshToken)}`;
}

export interface BrowserSession {
  access_token?: string | null;
  refresh_token?: string | null;
}

/**
 * The tokens to hand back: from the query, else from the browser's session, asked for up to
 * 15 times half a second apart. An error on the last try is raised; no session means null.
 */
export async function findHandOffTokens(
  query: URLSearchParams,
  getSession: () => Promise<{ session: BrowserSession | null; error: unknown }>,
  sleep: (ms: number) => Promise<void>,
): Promise<AuthDeepLink | null> {
  const fromQuery = query.get('access_token') || query.get('token');
  if (fromQuery) return { accessToken: fromQuery, refreshToken: query.get('refresh_token') ?? '' };
  for (let attempt = 1; attempt <= SESSION_POLL_TRIES; attempt++) {
    const { session, error } = await getSession();
    if (session?.access_token) {
      return { accessToken: session.access_token, refreshToken: session.refresh_token ?? '' };
    }
    if (attempt === SESSION_POLL_TRIES) {
      if (error) throw error;
      return null;
    }
    await sleep(SESSION_POLL_INTERVAL_MS);
  }
  return null;
}
