import { describe, expect, it, vi } from 'vitest';
import { createMicPermissions, MAC_MIC_SETTINGS_URL, MIC_GRANTED_KEY } from './micPermission';

function setup(
  options: {
    desktop?: boolean;
    command?: () => Promise<unknown>;
    query?: (() => Promise<{ state: string }>) | null;
    media?: (() => Promise<MediaStream>) | null;
    flag?: boolean;
    userAgent?: string;
  } = {},
) {
  const data = new Map<string, string>(options.flag ? [[MIC_GRANTED_KEY, '1']] : []);
  const invoke = vi.fn(options.command ?? (async () => ({ state: 'granted' })));
  const openExternal = vi.fn(async () => {});
  const permissions = createMicPermissions({
    shell: { isDesktop: () => options.desktop ?? true, invoke, openExternal },
    queryPermission: options.query === undefined ? null : options.query,
    getUserMedia: options.media === undefined ? null : options.media,
    storage: {
      getItem: (k) => data.get(k) ?? null,
      setItem: (k, v) => void data.set(k, v),
      removeItem: (k) => void data.delete(k),
    },
    userAgent: options.userAgent ?? 'Mozilla/5.0 (X11; Linux x86_64)',
  });
  return { permissions, invoke, openExternal, flag: () => data.get(MIC_GRANTED_KEY) ?? null };
}

const answer = (state: string) => async () => ({ state });
const failing = async () => {
  throw new Error('no such command');
};

describe('microphone permission state', () => {
  it.each([
    ['granted', 'granted', '1'],
    ['denied', 'denied', null],
    ['restricted', 'denied', null],
    ['prompt', 'prompt', 'kept'],
    ['weird', 'unsupported', 'kept'],
  ])('shell answers %s → %s', async (state, expected, flagAfter) => {
    const { permissions, flag } = setup({ command: answer(state), flag: true });
    expect(await permissions.getDesktopMicPermissionState()).toBe(expected);
    expect(flag()).toBe(flagAfter === 'kept' ? '1' : flagAfter);
  });

  it.each([
    ['no query, flag set', null, true, 'granted'],
    ['no query, no flag', null, false, 'prompt'],
    ['query granted', answer('granted'), false, 'granted'],
    ['query odd', answer('whatever'), false, 'prompt'],
    ['query fails, flag set', failing, true, 'granted'],
    ['query fails, no flag', failing, false, 'unsupported'],
  ])('shell command fails, %s', async (_name, query, flagSet, expected) => {
    const { permissions } = setup({ command: failing, query, flag: flagSet });
    expect(await permissions.getDesktopMicPermissionState()).toBe(expected);
  });

  it('outside the shell asks the engine, "prompt" when it cannot tell', async () => {
    expect(await setup({ desktop: false }).permissions.getDesktopMicPermissionState()).toBe(
      'prompt',
    );
    expect(
      await setup({
        desktop: false,
        query: answer('denied'),
      }).permissions.getDesktopMicPermissionState(),
    ).toBe('denied');
    expect(
      await setup({ desktop: false, query: failing }).permissions.getDesktopMicPermissionState(),
    ).toBe('prompt');
  });
});

describe('microphone request', () => {
  const stream = () => {
    const stop = vi.fn();
    return { stop, media: async () => ({ getTracks: () => [{ stop }] }) as unknown as MediaStream };
  };

  it('denied or restricted by the system: the reason, without opening the microphone', async () => {
    const opened = stream();
    const denied = setup({ command: answer('denied'), media: opened.media });
    expect(await denied.permissions.requestDesktopMicGrantDetailed()).toEqual({
      granted: false,
      reason:
        'Microphone permission was denied. Enable it in System Settings → Privacy & Security → Microphone.',
    });
    const restricted = setup({ command: answer('restricted'), media: opened.media });
    expect((await restricted.permissions.requestDesktopMicGrantDetailed()).reason).toBe(
      'Microphone access is restricted by system policy (e.g. parental controls or MDM).',
    );
    expect(opened.stop).not.toHaveBeenCalled();
  });

  it('opens and releases the microphone once, remembering the grant', async () => {
    const opened = stream();
    const { permissions, flag } = setup({ command: failing, media: opened.media });
    expect(await permissions.requestDesktopMicGrantDetailed()).toEqual({ granted: true });
    expect(opened.stop).toHaveBeenCalledTimes(1);
    expect(flag()).toBe('1');
  });

  it.each([
    [
      Object.assign(new Error('Permission denied'), { name: 'NotAllowedError' }),
      'NotAllowedError: Permission denied',
    ],
    [Object.assign(new Error(''), { name: '' }), 'Microphone permission request failed.'],
    [{ message: 'no device' }, 'no device'],
  ])('words a failed open (%#)', async (error, reason) => {
    const { permissions, flag } = setup({
      command: answer('prompt'),
      flag: true,
      media: () => Promise.reject(error),
    });
    expect(await permissions.requestDesktopMicGrantDetailed()).toEqual({ granted: false, reason });
    expect(flag()).toBeNull();
  });

  it('without media capture says so', async () => {
    expect(await setup({ desktop: false }).permissions.requestDesktopMicGrantDetailed()).toEqual({
      granted: false,
      reason: 'Microphone API is unavailable in this runtime.',
    });
  });
});

describe('system settings', () => {
  it('asks the shell; on a Mac whose shell fails, opens the privacy pane itself', async () => {
    const linux = setup({ command: failing });
    await linux.permissions.openDesktopMicSystemSettings();
    expect(linux.invoke).toHaveBeenCalledWith('open_permission_settings', { kind: 'microphone' });
    expect(linux.openExternal).not.toHaveBeenCalled();
    const mac = setup({
      command: failing,
      userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)',
    });
    await mac.permissions.openDesktopMicSystemSettings();
    expect(mac.openExternal).toHaveBeenCalledWith(MAC_MIC_SETTINGS_URL);
  });
});
