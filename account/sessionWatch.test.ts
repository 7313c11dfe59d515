import { describe, expect, it } from 'vitest';
import type { BackendClient } from './authClient';
import { createSessionStore, SIGN_IN_PATH, watchSession } from './sessionWatch';

type Listener = (event: string, session: { user: { id: string } } | null) => void;

function fakeClient() {
  let listener: Listener = () => {};
  let unsubscribed = false;
  const client = {
    auth: {
      onAuthStateChange(fn: Listener) {
        listener = fn;
        return { data: { subscription: { unsubscribe: () => (unsubscribed = true) } } };
      },
    },
  } as unknown as BackendClient;
  return {
    client,
    report: (...args: Parameters<Listener>) => listener(...args),
    unsubscribed: () => unsubscribed,
  };
}

function watch(options: { keepsState?: boolean; insideShell?: boolean; page?: string }) {
  const fake = fakeClient();
  const session = createSessionStore();
  const loads: string[] = [];
  const url = new URL(options.page ?? '/desktop?screen=history', 'quillory-app://localhost');
  const stop = watchSession({
    client: fake.client,
    session,
    insideShell: options.insideShell ?? true,
    keepsState: options.keepsState ?? false,
    page: () => url,
    load: (to) => loads.push(to),
  });
  return { ...fake, session, loads, stop };
}

const signedIn = { user: { id: 'u1' } };

describe('losing the session', () => {
  it.each([
    ['signed out in the main window', {}, 'SIGNED_OUT', [SIGN_IN_PATH], false],
    ['refresh rejected in the main window', {}, 'TOKEN_REFRESHED', [SIGN_IN_PATH], false],
    ['signed out in a browser page', { insideShell: false }, 'SIGNED_OUT', ['/login'], false],
    [
      'signed out on the sign-in screen',
      { page: '/desktop?screen=login' },
      'SIGNED_OUT',
      [],
      false,
    ],
    ['signed out on an auth page', { page: '/auth/confirm' }, 'SIGNED_OUT', [], false],
    ['signed out in the live overlay', { keepsState: true }, 'SIGNED_OUT', [], true],
  ])('%s', (_case, options, event, loads, keptAndFlagged) => {
    const w = watch(options);
    w.report('INITIAL_SESSION', signedIn);
    expect(w.session.getState()).toMatchObject({ known: true, userId: 'u1' });
    w.report(event, null);
    expect(w.loads).toEqual(loads);
    expect(w.session.getState()).toMatchObject({ userId: null, lostWhileKept: keptAndFlagged });
  });

  it('a refresh that keeps the session changes nothing; signing in again clears the overlay notice', () => {
    const w = watch({ keepsState: true });
    w.report('TOKEN_REFRESHED', signedIn);
    expect(w.session.getState().lostWhileKept).toBe(false);
    w.report('SIGNED_OUT', null);
    w.report('SIGNED_IN', signedIn);
    expect(w.session.getState()).toMatchObject({ userId: 'u1', lostWhileKept: false });
    w.stop();
    expect(w.unsubscribed()).toBe(true);
  });
});
