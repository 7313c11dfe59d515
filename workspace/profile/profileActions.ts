/**
 * The settings screen's account operations: saving the name and bio, deleting the account, and
 * the microphone card's steps. Each answers what to show; none throws to the screen.
 */
import type { MicPermissions } from '../../audio/micPermission';
import type { BackendClient } from '../../account/authClient';

export const PROFILE_SAVED = 'Profile updated.';
export const PROFILE_SAVE_FAILED = 'Could not update profile.';
export const PROFILE_ROW_MISSING =
  'Could not update profile: no profile record was found for this account.';
export const DELETE_FAILED = 'Failed to delete account.';
export const DELETE_PATH = '/api/account/delete';

export type Outcome = { ok: true } | { ok: false; error: string };

/** The failure's own message; the auth client's "{}" for a server outage says nothing. */
const messageOf = (error: unknown, fallback: string) => {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message.trim() && message.trim() !== '{}'
    ? message
    : fallback;
};

export interface ProfileSaveDeps {
  client: Pick<BackendClient, 'auth' | 'from'>;
  ensureCurrentUser(force: boolean): Promise<void>;
}

/**
 * The account's metadata first, then the `profiles` row, then the current user read again. The
 * row is asked back: an update that matched none is a failure, not a save.
 */
export async function saveProfile(
  deps: ProfileSaveDeps,
  userId: string,
  fields: { name: string; bio: string },
): Promise<Outcome> {
  const values = { full_name: fields.name.trim() || null, bio: fields.bio.trim() || null };
  try {
    const { error: authError } = await deps.client.auth.updateUser({ data: values });
    if (authError) throw authError;
    const { data, error } = await deps.client
      .from('profiles')
      .update(values)
      .eq('id', userId)
      .select('id');
    if (error) throw error;
    if (!data || data.length === 0) return { ok: false, error: PROFILE_ROW_MISSING };
    await deps.ensureCurrentUser(true);
    return { ok: true };
  } catch (error) {
    return { ok: false, error: messageOf(error, PROFILE_SAVE_FAILED) };
  }
}

export interface AccountDeleteDeps {
  /** The product API's fetch (it adds the signed-in user's token). */
  apiFetch(path: string, init: RequestInit): Promise<Response>;
  signOut(): Promise<void>;
}

export async function deleteAccount(deps: AccountDeleteDeps): Promise<Outcome> {
  try {
    const response = await deps.apiFetch(DELETE_PATH, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
    });
    let body: unknown = {};
    try {
      body = await response.json();
    } catch {
      // An unreadable answer counts as empty.
    }
    if (response.status < 200 || response.status > 299) {
      const text = (body as { error?: unknown } | null)?.error;
      return { ok: false, error: typeof text === 'string' && text ? text : DELETE_FAILED };
    }
  } catch (error) {
    return { ok: false, error: messageOf(error, DELETE_FAILED) };
  }
  await deps.signOut().catch(() => {});
  return { ok: true };
}

/** Deletion runs only for exactly this text. */
export const canDelete = (confirmation: string, deleting: boolean) =>
  confirmation === 'DELETE' && !deleting;

// ---------------------------------------------------------------------------------------------
// The microphone card

export type MicCardState = 'idle' | 'checking' | 'granted' | 'denied';
export interface MicCard {
  state: MicCardState;
  message: string | null;
}

export const MIC_ENABLED = 'Microphone permission is enabled.';
export const MIC_BLOCKED =
  'Permission is blocked. Open system settings, allow microphone, then retry.';

type Mic = Pick<
  MicPermissions,
  | 'isDesktopRuntime'
  | 'getDesktopMicPermissionState'
  | 'requestDesktopMicGrantDetailed'
  | 'openDesktopMicSystemSettings'
  | 'hasDesktopMicGrant'
>;

export async function readMicCard(mic: Mic): Promise<MicCard> {
  if (!mic.isDesktopRuntime()) return { state: 'idle', message: null };
  const state = await mic.getDesktopMicPermissionState();
  if (state === 'granted') return { state: 'granted', message: MIC_ENABLED };
  if (state === 'denied') return { state: 'denied', message: MIC_BLOCKED };
  return { state: 'idle', message: null };
}

export async function enableMicrophone(mic: Mic): Promise<MicCard> {
  const { granted, reason } = await mic.requestDesktopMicGrantDetailed();
  if (granted) return { state: 'granted', message: MIC_ENABLED };
  if ((await mic.getDesktopMicPermissionState()) === 'denied') {
    return { state: 'denied', message: MIC_BLOCKED };
  }
  return {
    state: 'denied',
    message: `Microphone access was not granted (${reason ?? 'no reason given'}). Please retry and click Allow.`,
  };
}

export async function openMicSettings(mic: Mic): Promise<MicCard> {
  await mic.openDesktopMicSystemSettings();
  if (await mic.hasDesktopMicGrant()) return { state: 'granted', message: MIC_ENABLED };
  const denied = (await mic.getDesktopMicPermissionState()) === 'denied';
  return {
    state: denied ? 'denied' : 'idle',
    message: 'After enabling microphone access, click Enable microphone again.',
  };
}
