/**
 * What a window does about the signed-in session: it follows the client's auth-state reports
 * (known / signed in), runs the deep-link hand-off inside the shell, and reacts when the session
 * is lost. The main window then goes to the sign-in screen; the live overlay keeps its state (its
 * unsaved answers would be lost by a reload) and shows that the session needs signing in again.
 */
import { createStore } from 'zustand';
import type { BackendClient } from './authClient';

export const SIGN_IN_PATH = '/desktop?screen=login';

/** Pages where losing the session changes nothing: the sign-in pages themselves. */
const SIGN_IN_PAGES = new Set([
  '/login',
  '/signup',
  '/auth/callback',
  '/forgot-password',
  '/reset-password',
  '/',
]);

export function isExemptFromSessionLoss({ pathname, search }: PageAddress): boolean {
  if (SIGN_IN_PAGES.has(pathname) || pathname.startsWith('/auth/')) return true;
  // Already the sign-in screen: loading it again would change nothing.
  return pathname === '/desktop' && new URLSearchParams(search).get('screen') === 'login';
}

export interface PageAddress {
  pathname: string;
  search: string;
}

export interface SessionState {
  /** The client has reported the session state at least once. */
  known: boolean;
  userId: string | null;
  /** The session ended while this window had to keep its state (the live overlay). */
  lostWhileKept: boolean;
}

export function createSessionStore() {
  return createStore<SessionState>()(() => ({ known: false, userId: null, lostWhileKept: false }));
}

export type SessionStore = ReturnType<typeof createSessionStore>;

export interface SessionWatchOptions {
  client: BackendClient;
  session: SessionStore;
  insideShell: boolean;
  /** True for windows that must not be reloaded while in use (the live overlay). */
  keepsState: boolean;
  page(): PageAddress;
  /** Loads the page anew at `url`. */
  load(url: string): void;
  /** Called with every change, after the session state is updated. */
  onChange?(event: string, signedIn: boolean): void;
}

/** Follows the client's auth state; answers the function that stops following it. */
export function watchSession({
  client,
  session,
  insideShell,
  keepsState,
  page,
  load,
  onChange,
}: SessionWatchOptions): () => void {
  const { data } = client.auth.onAuthStateChange((event, current) => {
    const userId = current?.user?.id ?? null;
    session.setState({
      known: true,
      userId,
      lostWhileKept: userId ? false : session.getState().lostWhileKept,
    });
    onChange?.(event, userId !== null);
    const lost = event === 'SIGNED_OUT' || (event === 'TOKEN_REFRESHED' && !current);
    if (!lost || isExemptFromSessionLoss(page())) return;
    if (keepsState) session.setState({ lostWhileKept: true });
    else load(insideShell ? SIGN_IN_PATH : '/login');
  });
  return () => data.subscription.unsubscribe();
}

/** Signs out on this device; the sign-in screen follows whether or not that succeeded. */
export async function signOut(client: BackendClient, showSignIn: () => void): Promise<void> {
  try {
    await client.auth.signOut({ scope: 'local' });
  } catch {
    // Shown the sign-in screen all the same.
  }
  showSignIn();
}
