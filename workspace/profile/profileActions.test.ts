/**
 * The settings screen's operations: the profile save against the local backend stand-in through
 * the real backend client, the deletion request and the microphone card's answers.
 */
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  signedInClient,
  startStandIn,
  workspaceFor,
  type SignedIn,
  type TestServices,
} from '../../account/testing/standIn';
import type { MicPermissions, MicPermissionState } from '../../audio/micPermission';
import {
  canDelete,
  DELETE_FAILED,
  DELETE_PATH,
  deleteAccount,
  enableMicrophone,
  MIC_BLOCKED,
  MIC_ENABLED,
  openMicSettings,
  PROFILE_ROW_MISSING,
  PROFILE_SAVE_FAILED,
  readMicCard,
  saveProfile,
} from './profileActions';

let svc: TestServices;
let me: SignedIn;

beforeAll(async () => {
  svc = await startStandIn();
}, 30_000);
afterAll(async () => {
  await svc?.stop();
});
beforeEach(async () => {
  await svc.admin('reset', {});
  me = await signedInClient(svc, 'ada@example.com');
});

/** The requests sent from now on, as "METHOD path". */
function requestsFrom(signedIn: SignedIn) {
  const start = signedIn.requests.length;
  return () => signedIn.requests.slice(start).map((r) => r.replace(/ https?:\/\/[^/]+/, ' '));
}

describe('saving the profile', () => {
  it('writes the account metadata, then the profiles row, then reads the user again', async () => {
    const workspace = workspaceFor(me);
    const sent = requestsFrom(me);
    const outcome = await saveProfile(
      {
        client: me.client,
        ensureCurrentUser: (force) => workspace.getState().ensureCurrentUser(force),
      },
      me.userId,
      { name: '  Ada Lovelace ', bio: '   ' },
    );
    expect(outcome).toEqual({ ok: true });
    expect(sent().map((r) => r.split('?')[0])).toEqual([
      'PUT /auth/v1/user',
      'PATCH /rest/v1/profiles',
      'GET /auth/v1/user',
      'GET /rest/v1/profiles',
    ]);
    const { data } = await me.client.from('profiles').select('full_name, bio').eq('id', me.userId);
    expect(data).toEqual([{ full_name: 'Ada Lovelace', bio: null }]);
    const { data: account } = await me.client.auth.getUser();
    expect(account.user?.user_metadata).toMatchObject({ full_name: 'Ada Lovelace' });
    expect(account.user?.user_metadata).not.toHaveProperty('bio');
    expect(workspace.getState().currentUser?.name).toBe('Ada Lovelace');
  });

  it('fails when the update matched no profile row, and does not read the user again', async () => {
    me.faults.push((url, init) =>
      init?.method === 'PATCH' && url.includes('/rest/v1/profiles')
        ? new Response('[]', { status: 200, headers: { 'content-type': 'application/json' } })
        : null,
    );
    const ensureCurrentUser = vi.fn(async () => {});
    const outcome = await saveProfile({ client: me.client, ensureCurrentUser }, me.userId, {
      name: 'Ada',
      bio: '',
    });
    expect(outcome).toEqual({ ok: false, error: PROFILE_ROW_MISSING });
    expect(ensureCurrentUser).not.toHaveBeenCalled();
  });

  it.each([
    {
      status: 422,
      body: { code: 422, error_code: 'validation_failed', msg: 'Name is too long' },
      shown: 'Name is too long',
    },
    // The auth client reports a gateway outage with the message "{}".
    { status: 503, body: {}, shown: PROFILE_SAVE_FAILED },
  ])(
    'shows "$shown" and leaves the row alone when the account update answers $status',
    async ({ status, body, shown }) => {
      me.faults.push((url, init) =>
        init?.method === 'PUT' && url.includes('/auth/v1/user')
          ? new Response(JSON.stringify(body), {
              status,
              headers: { 'content-type': 'application/json' },
            })
          : null,
      );
      const sent = requestsFrom(me);
      const outcome = await saveProfile(
        { client: me.client, ensureCurrentUser: async () => {} },
        me.userId,
        { name: 'Ada', bio: '' },
      );
      expect(outcome).toEqual({ ok: false, error: shown });
      expect(sent().some((r) => r.startsWith('PATCH'))).toBe(false);
    },
  );
});

describe('deleting the account', () => {
  const json = (status: number, body: unknown) =>
    new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

  it.each([
    {
      case: 'an error text',
      answer: () => json(500, { error: 'Deletion is paused' }),
      shown: 'Deletion is paused',
    },
    {
      case: 'an unreadable answer',
      answer: () => new Response('<html>', { status: 502 }),
      shown: DELETE_FAILED,
    },
    { case: 'an empty error', answer: () => json(403, { error: '' }), shown: DELETE_FAILED },
    {
      case: 'a network failure',
      answer: () => {
        throw new TypeError('Failed to fetch');
      },
      shown: 'Failed to fetch',
    },
  ])('shows $case and stays signed in', async ({ answer, shown }) => {
    const signOut = vi.fn(async () => {});
    const outcome = await deleteAccount({ apiFetch: async () => answer(), signOut });
    expect(outcome).toEqual({ ok: false, error: shown });
    expect(signOut).not.toHaveBeenCalled();
  });

  it('posts without a body and signs out locally on success, even when that sign-out fails', async () => {
    const apiFetch = vi.fn(
      async (_path: string, _init: RequestInit) => new Response(null, { status: 200 }),
    );
    const signOut = vi.fn(async () => {
      throw new Error('offline');
    });
    expect(await deleteAccount({ apiFetch, signOut })).toEqual({ ok: true });
    const [path, init] = apiFetch.mock.calls[0]!;
    expect(path).toBe(DELETE_PATH);
    expect(init).toMatchObject({ method: 'POST', headers: { 'Content-Type': 'application/json' } });
    expect(init.body).toBeUndefined();
    expect(signOut).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['DELETE', false, true],
    ['delete', false, false],
    ['DELETE ', false, false],
    [' DELETE', false, false],
    ['', false, false],
    ['DELETE', true, false],
  ])('"%s" while deleting %s enables the button: %s', (text, deleting, enabled) => {
    expect(canDelete(text, deleting)).toBe(enabled);
  });
});

describe('the microphone card', () => {
  function mic(states: MicPermissionState[], granted: boolean, inside = true) {
    const queue = [...states];
    return {
      isDesktopRuntime: () => inside,
      getDesktopMicPermissionState: vi.fn(async () => queue.shift() ?? 'prompt'),
      requestDesktopMicGrantDetailed: vi.fn(async () => ({ granted, reason: 'NotAllowedError' })),
      openDesktopMicSystemSettings: vi.fn(async () => {}),
      hasDesktopMicGrant: vi.fn(async () => granted),
    } satisfies Partial<MicPermissions>;
  }

  it.each([
    { states: ['granted'], inside: true, card: { state: 'granted', message: MIC_ENABLED } },
    { states: ['denied'], inside: true, card: { state: 'denied', message: MIC_BLOCKED } },
    { states: ['prompt'], inside: true, card: { state: 'idle', message: null } },
    { states: ['granted'], inside: false, card: { state: 'idle', message: null } },
  ] as const)(
    'opens as $card.state for $states inside the shell: $inside',
    async ({ states, inside, card }) => {
      expect(await readMicCard(mic([...states], false, inside))).toEqual(card);
    },
  );

  it.each([
    { granted: true, after: 'prompt', card: { state: 'granted', message: MIC_ENABLED } },
    { granted: false, after: 'denied', card: { state: 'denied', message: MIC_BLOCKED } },
    {
      granted: false,
      after: 'prompt',
      card: {
        state: 'denied',
        message:
          'Microphone access was not granted (NotAllowedError). Please retry and click Allow.',
      },
    },
  ] as const)(
    '"Enable microphone" granted $granted, then $after',
    async ({ granted, after, card }) => {
      expect(await enableMicrophone(mic([after], granted))).toEqual(card);
    },
  );

  it('"Open system settings" without a grant asks to enable again', async () => {
    expect(await openMicSettings(mic(['prompt'], false))).toEqual({
      state: 'idle',
      message: 'After enabling microphone access, click Enable microphone again.',
    });
  });
});
