/**
 * Microphone permission as the settings screen and the go-live gate see it: asked of the native
 * shell where there is one, of the web engine otherwise, with a remembered grant
 * ("velmo.desktop.micGranted") for when neither can tell.
 */
export const MIC_GRANTED_KEY = 'velmo.desktop.micGranted';
export const MAC_MIC_SETTINGS_URL =
  'x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone';

export type MicPermissionState = 'granted' | 'denied' | 'prompt' | 'unsupported';

export interface MicGrantResult {
  granted: boolean;
  reason?: string;
}

export interface ShellAccess {
  /** True inside the native shell. */
  isDesktop(): boolean;
  /** Invokes a native command; rejects when it fails. */
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  openExternal(url: string): Promise<void>;
}

export interface MicPermissionDeps {
  shell: ShellAccess;
  /** The web engine's permission query, where it has one. */
  queryPermission: ((name: 'microphone') => Promise<{ state: string }>) | null;
  getUserMedia: ((constraints: MediaStreamConstraints) => Promise<MediaStream>) | null;
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
  userAgent: string;
}

const ACCESS_CHECK_AUDIO: MediaTrackConstraints = {
  echoCancellation: false,
  noiseSuppression: false,
  autoGainControl: false,
};

const stateOf = (answer: unknown): unknown =>
  typeof answer === 'object' && answer !== null ? (answer as { state?: unknown }).state : undefined;

export function createMicPermissions(deps: MicPermissionDeps) {
  const { shell } = deps;

  const remember = (granted: boolean) => {
    try {
      if (granted) deps.storage?.setItem(MIC_GRANTED_KEY, '1');
      else deps.storage?.removeItem(MIC_GRANTED_KEY);
    } catch {
      // The flag is a hint only.
    }
  };
  const remembered = () => {
    try {
      return deps.storage?.getItem(MIC_GRANTED_KEY) === '1';
    } catch {
      return false;
    }
  };

  async function queryEngine(): Promise<MicPermissionState> {
    const answer = await deps.queryPermission!('microphone');
    if (answer.state === 'granted') return 'granted';
    if (answer.state === 'denied') return 'denied';
    return 'prompt';
  }

  async function getDesktopMicPermissionState(): Promise<MicPermissionState> {
    if (!shell.isDesktop()) {
      if (!deps.queryPermission) return 'prompt';
      return queryEngine().catch(() => 'prompt' as const);
    }
    let state: unknown;
    try {
      state = stateOf(await shell.invoke('check_microphone_permission', {}));
    } catch {
      const fallback = remembered() ? 'granted' : 'unsupported';
      if (!deps.queryPermission) return remembered() ? 'granted' : 'prompt';
      return queryEngine().catch(() => fallback);
    }
    if (state === 'granted') {
      remember(true);
      return 'granted';
    }
    if (state === 'denied' || state === 'restricted') {
      remember(false);
      return 'denied';
    }
    return state === 'prompt' ? 'prompt' : 'unsupported';
  }

  async function requestDesktopMicGrantDetailed(): Promise<MicGrantResult> {
    if (shell.isDesktop()) {
      let state: unknown;
      try {
        state = stateOf(await shell.invoke('request_microphone_permission', {}));
      } catch {
        state = undefined;
      }
      if (state === 'granted') remember(true);
      if (state === 'restricted') {
        return {
          granted: false,
          reason:
            'Microphone access is restricted by system policy (e.g. parental controls or MDM).',
        };
      }
      if (state === 'denied') {
        return {
          granted: false,
          reason:
            'Microphone permission was denied. Enable it in System Settings → Privacy & Security → Microphone.',
        };
      }
    }
    if (!deps.getUserMedia) {
      return { granted: false, reason: 'Microphone API is unavailable in this runtime.' };
    }
    try {
      // Only access is asked for and the tracks stop at once: without the voice processing the
      // engine would set up for a call, the microphone opens in about half the time.
      const stream = await deps.getUserMedia({ audio: ACCESS_CHECK_AUDIO });
      for (const track of stream.getTracks()) track.stop();
      remember(true);
      return { granted: true };
    } catch (error) {
      remember(false);
      const { name, message } = (error ?? {}) as { name?: unknown; message?: unknown };
      const reason = [name, message].filter((part) => typeof part === 'string' && part).join(': ');
      return { granted: false, reason: reason || 'Microphone permission request failed.' };
    }
  }

  return {
    isDesktopRuntime: () => shell.isDesktop(),
    getDesktopMicPermissionState,
    hasDesktopMicGrant: async () => (await getDesktopMicPermissionState()) === 'granted',
    requestDesktopMicGrantDetailed,
    async openDesktopMicSystemSettings() {
      if (!shell.isDesktop()) return;
      try {
        await shell.invoke('open_permission_settings', { kind: 'microphone' });
      } catch {
        if (/Mac/.test(deps.userAgent)) await shell.openExternal(MAC_MIC_SETTINGS_URL);
      }
    },
  };
}

export type MicPermissions = ReturnType<typeof createMicPermissions>;
