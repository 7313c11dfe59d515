import { describe, expect, it, vi } from 'vitest';
import { createShellTransport } from '../../overlay_windows/shellTransport';
import { createScreenRecordingAccess } from './permissionAccess';

/** The screen-recording functions over a bridge whose commands answer `answers` (or fail). */
function screenAccess(answers: Record<string, unknown>, present = true) {
  const invoke = vi.fn(async (name: string) => {
    if (!(name in answers)) throw new Error(`${name} failed`);
    return answers[name];
  });
  const bridge = {
    invoke,
    emit: async () => {},
    emitTo: async () => {},
    listen: async () => () => {},
  };
  const transport = createShellTransport({
    bridge: () => (present ? bridge : undefined),
    onFailure: () => {},
  });
  return { access: createScreenRecordingAccess(transport), invoke };
}

describe('screen recording as the permission dialog reads it', () => {
  it.each([
    [{ state: 'granted' }, 'granted'],
    [{ state: 'denied' }, 'denied'],
    [{ state: 'restricted' }, 'denied'],
    [{ state: 'prompt' }, 'prompt'],
    [{ state: 'unsupported' }, 'unsupported'],
    [{ state: 'something new' }, 'unsupported'],
    [null, 'unsupported'],
  ])('the shell answering %o reads as %s', async (answer, state) => {
    const { access } = screenAccess({ check_screen_recording_permission: answer });
    expect(await access.screenState()).toBe(state);
  });

  it('counts a failing check or request as unsupported', async () => {
    const { access } = screenAccess({});
    expect(await access.screenState()).toBe('unsupported');
    expect(await access.requestScreen()).toBe('unsupported');
    await expect(access.openScreenSettings()).resolves.toBeUndefined();
  });

  it('passes the request answer on unchanged and opens the screen settings pane', async () => {
    const { access, invoke } = screenAccess({
      request_screen_recording_permission: { state: 'restricted' },
      open_permission_settings: null,
    });
    expect(await access.requestScreen()).toBe('restricted');
    await access.openScreenSettings();
    expect(invoke).toHaveBeenCalledWith('open_permission_settings', { kind: 'screen' });
  });

  it('answers granted and asks nothing outside the shell', async () => {
    const { access, invoke } = screenAccess({}, false);
    expect(await access.screenState()).toBe('granted');
    expect(await access.requestScreen()).toBe('granted');
    await access.openScreenSettings();
    expect(invoke).not.toHaveBeenCalled();
  });
});
