// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MicPermissionState } from '../../audio/micPermission';
import type { PermissionAccess, PermissionState } from './permissionAccess';
import { DEFAULT_PROMPT, type PromptOutcome, type PromptRequest } from './permissionPrompt';
import { PermissionDialog } from './PermissionDialog';
import { SETTINGS_RECHECK_MS, SETTINGS_RECHECKS, type Timers } from './permissionStates';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** A system whose states the test sets; requests answer what `onRequest*` make of them. */
function fakeSystem(initial: {
  mic: MicPermissionState;
  screen: PermissionState;
  inside?: boolean;
}) {
  const system = { ...initial };
  const access = {
    insideShell: () => system.inside ?? true,
    micState: vi.fn(async () => system.mic),
    requestMic: vi.fn(async () => {
      if (system.mic === 'prompt') system.mic = 'granted';
      return { granted: system.mic === 'granted' };
    }),
    openMicSettings: vi.fn(async () => {}),
    screenState: vi.fn(async () => system.screen),
    requestScreen: vi.fn(async () => {
      if (system.screen === 'prompt') system.screen = 'granted';
      return system.screen as string;
    }),
    openScreenSettings: vi.fn(async () => {}),
  } satisfies PermissionAccess;
  return { system, access };
}

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

async function open(
  access: PermissionAccess,
  request: PromptRequest = DEFAULT_PROMPT,
  timers?: Timers,
) {
  const outcomes: PromptOutcome[] = [];
  const container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () =>
    root!.render(
      <PermissionDialog
        request={request}
        onOutcome={(outcome) => outcomes.push(outcome)}
        access={access}
        timers={timers}
      />,
    ),
  );
  await settle();
  return outcomes;
}

const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
const dialogText = () =>
  document.querySelector('[data-testid=permission-dialog]')?.textContent ?? '';
const rowText = (kind: 'mic' | 'screen') =>
  document.querySelector(`[data-testid=permission-row-${kind}]`)?.textContent ?? null;
const button = (name: string) =>
  [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === name);
const click = async (name: string) => {
  await act(async () => button(name)!.click());
  await settle();
};

describe('the permission dialog', () => {
  it.each([
    // allowed: reports "granted" by itself at once
    { mic: 'granted', screen: 'granted', requireScreen: true, reports: true, screenRow: true },
    { mic: 'granted', screen: 'unsupported', requireScreen: true, reports: true, screenRow: true },
    { mic: 'granted', screen: 'denied', requireScreen: false, reports: true, screenRow: false },
    // not allowed: waits for the user
    { mic: 'granted', screen: 'denied', requireScreen: true, reports: false, screenRow: true },
    { mic: 'denied', screen: 'granted', requireScreen: true, reports: false, screenRow: true },
    { mic: 'unsupported', screen: 'granted', requireScreen: true, reports: false, screenRow: true },
  ] as const)(
    'microphone $mic, screen $screen, screen row required $requireScreen',
    async ({ mic, screen, requireScreen, reports, screenRow }) => {
      const { access } = fakeSystem({ mic, screen });
      const outcomes = await open(access, { ...DEFAULT_PROMPT, requireScreen });
      expect(outcomes).toEqual(reports ? ['granted'] : []);
      expect(rowText('screen') !== null).toBe(screenRow);
      expect(access.requestMic).not.toHaveBeenCalled();
      expect(access.requestScreen).not.toHaveBeenCalled();
      expect(button('Continue')!.disabled).toBe(!reports);
    },
  );

  it('counts both as granted outside the shell', async () => {
    const { access } = fakeSystem({ mic: 'denied', screen: 'denied', inside: false });
    expect(await open(access)).toEqual(['granted']);
    expect(access.micState).not.toHaveBeenCalled();
  });

  it('asks for the microphone without a click, then for the screen once the microphone is granted', async () => {
    const { access } = fakeSystem({ mic: 'prompt', screen: 'prompt' });
    const outcomes = await open(access);
    expect(access.requestMic).toHaveBeenCalledTimes(1);
    expect(access.requestScreen).toHaveBeenCalledTimes(1);
    expect(outcomes).toEqual(['granted']);
  });

  it('asks by itself only once per opening', async () => {
    const { system, access } = fakeSystem({ mic: 'prompt', screen: 'granted' });
    access.requestMic.mockImplementation(async () => ({ granted: false, reason: 'dismissed' }));
    const outcomes = await open(access);
    expect(access.requestMic).toHaveBeenCalledTimes(1);
    expect(rowText('mic')).toContain('Needed');
    await click('Recheck');
    expect(access.requestMic).toHaveBeenCalledTimes(1);
    expect(outcomes).toEqual([]);

    // "Allow" asks again; the system now grants it.
    access.requestMic.mockImplementation(async () => ({
      granted: (system.mic = 'granted') === 'granted',
    }));
    await click('Allow');
    expect(outcomes).toEqual(['granted']);
  });

  it('shows a blocked microphone with its settings only, and "Not now" cancels', async () => {
    const { access } = fakeSystem({ mic: 'denied', screen: 'granted' });
    const outcomes = await open(access);
    expect(rowText('mic')).toContain('Blocked');
    expect(button('Allow')).toBeUndefined();
    await click('Open System Settings');
    expect(access.openMicSettings).toHaveBeenCalledTimes(1);
    await click('Not now');
    expect(outcomes).toEqual(['cancel']);
  });

  it('explains how to add a microphone when the system has none to record', async () => {
    const { access } = fakeSystem({ mic: 'unsupported', screen: 'granted' });
    await open(access);
    expect(rowText('mic')).toContain('No microphone');
    expect(document.querySelector('[data-testid=no-microphone-help]')).not.toBeNull();
  });

  it('opens the screen settings when a clicked screen request is refused, never after an automatic one', async () => {
    const { access } = fakeSystem({ mic: 'granted', screen: 'prompt' });
    access.requestScreen.mockResolvedValue('prompt');
    const outcomes = await open(access);
    expect(access.requestScreen).toHaveBeenCalledTimes(1);
    expect(rowText('screen')).toContain('Needed');
    expect(access.openScreenSettings).not.toHaveBeenCalled();

    await click('Allow');
    expect(access.requestScreen).toHaveBeenCalledTimes(2);
    expect(access.openScreenSettings).toHaveBeenCalledTimes(1);
    expect(outcomes).toEqual([]);
  });

  it('discards a refresh overtaken by a newer one', async () => {
    const { system, access } = fakeSystem({ mic: 'denied', screen: 'granted' });
    let answerSlow: (state: MicPermissionState) => void = () => {};
    access.micState.mockImplementationOnce(
      () => new Promise<MicPermissionState>((resolve) => (answerSlow = resolve)),
    );
    const outcomes = await open(access);
    expect(rowText('mic')).toContain('Checking');
    await click('Recheck');
    expect(rowText('mic')).toContain('Blocked');
    await act(async () => answerSlow('granted'));
    await settle();
    expect(rowText('mic')).toContain('Blocked');
    expect(outcomes).toEqual([]);
    expect(system.mic).toBe('denied');
  });

  it('reads both states again ten times, every 1.5 s, after opening the settings', async () => {
    const pending: (() => void)[] = [];
    const timers: Timers = {
      setTimeout: (run) => pending.push(run),
      clearTimeout: () => {},
    };
    const { system, access } = fakeSystem({ mic: 'denied', screen: 'granted' });
    const outcomes = await open(access, DEFAULT_PROMPT, timers);
    await click('Open System Settings');
    const before = access.micState.mock.calls.length;
    for (let i = 0; i < SETTINGS_RECHECKS - 1; i += 1) {
      await act(async () => pending.shift()!());
    }
    expect(access.micState.mock.calls.length - before).toBe(SETTINGS_RECHECKS - 1);
    system.mic = 'granted';
    await act(async () => pending.shift()!());
    await settle();
    expect(pending).toEqual([]);
    expect(access.micState.mock.calls.length - before).toBe(SETTINGS_RECHECKS);
    expect(outcomes).toEqual(['granted']);
    expect(SETTINGS_RECHECK_MS).toBe(1500);
  });

  it('reads the states again when the window regains focus', async () => {
    const { system, access } = fakeSystem({ mic: 'denied', screen: 'granted' });
    const outcomes = await open(access);
    system.mic = 'granted';
    await act(async () => window.dispatchEvent(new Event('focus')));
    await settle();
    expect(outcomes).toEqual(['granted']);
    expect(dialogText()).toContain(
      'Nothing is recorded or uploaded until you start a live session.',
    );
  });
});
