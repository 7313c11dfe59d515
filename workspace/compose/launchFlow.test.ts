import { describe, expect, it } from 'vitest';
import {
  createLaunchFlow,
  createLaunchStateStore,
  OVERLAY_NOT_STARTED,
  OVERLAY_OPEN_FAILED,
  type LaunchShell,
} from './launchFlow';

const REQUEST = {
  sessionName: 'Acme round 2',
  resumeText: 'cv text',
  notes: 'be brief',
  projectContext: 'dossier',
};

/** A launch over fakes that record every step in one list, in order. */
function setUp({
  desktop = true,
  gate = true,
  opens = true,
  openAfterReady = true,
  stubFails = false,
}: {
  desktop?: boolean;
  gate?: boolean;
  opens?: boolean;
  openAfterReady?: boolean;
  stubFails?: boolean;
} = {}) {
  const steps: string[] = [];
  const configs: unknown[] = [];
  const state = createLaunchStateStore();
  const shell: LaunchShell = {
    isDesktop: () => desktop,
    openLiveOverlayWindows: async () => {
      steps.push(`open launching=${state.getState().launching}`);
      return opens;
    },
    waitForLiveOverlayReady: async (ms) => void steps.push(`wait ${ms}`),
    setOverlayVisibility: async (visible) => void steps.push(`visible ${visible}`),
    isOverlayOpen: async () => (steps.push('is open'), openAfterReady),
    hideMainWindow: async () => void steps.push('hide main'),
    restoreMainWindow: async () => void steps.push('restore main'),
  };
  const launch = createLaunchFlow({
    gate: async () => (steps.push('gate'), gate),
    interview: {
      resetSession: () => void steps.push('reset'),
      updateConfig: (config) => (steps.push('config'), configs.push(config)),
      startSession: () => void steps.push('start'),
      setRecording: (on) => void steps.push(`recording ${on}`),
    },
    shell,
    insertSessionStub: async (row) => {
      steps.push(`stub ${JSON.stringify(row)}`);
      if (stubFails) throw new Error('offline');
    },
    answerModel: () => 'gemini',
    navigation: {
      replaceScreen: (screen) => void steps.push(`replace ${screen}`),
      navigate: (screen) => void steps.push(`navigate ${screen}`),
    },
    state,
    readyTimeoutMs: 1800,
  });
  return { launch, steps, configs, state };
}

describe('the launch', () => {
  it('inside the shell: gate, stub row, session, overlay, then the main window goes home and hides', async () => {
    const { launch, steps, configs, state } = setUp();
    expect(await launch(REQUEST)).toBe(true);
    expect(steps).toEqual([
      'gate',
      'stub {"company":"Acme round 2","customInstructions":"be brief"}',
      'reset',
      'config',
      'start',
      'recording true',
      'open launching=true',
      'wait 1800',
      'visible true',
      'is open',
      'hide main',
      'replace launch',
    ]);
    expect(configs[0]).toEqual({
      company: 'Acme round 2',
      jobRole: 'Acme round 2',
      interviewType: 'mixed',
      jobDescription: '',
      resume: 'cv text',
      resumeId: '',
      customInstructions: 'be brief',
      projectContext: 'dossier',
      coachingStyle: 'balanced',
      aiModel: 'gemini',
    });
    expect(state.getState()).toMatchObject({ launching: false, error: null });
  });

  it('stops before anything when the gate says no', async () => {
    const { launch, steps, state } = setUp({ gate: false });
    expect(await launch(REQUEST)).toBe(false);
    expect(steps).toEqual(['gate']);
    expect(state.getState()).toMatchObject({ launching: false, error: null });
  });

  it.each([
    [
      'the overlay cannot be opened',
      { opens: false },
      OVERLAY_OPEN_FAILED,
      ['open launching=true', 'recording false', 'reset'],
    ],
    [
      'the overlay is gone after the wait',
      { openAfterReady: false },
      OVERLAY_NOT_STARTED,
      ['is open', 'recording false', 'reset', 'restore main'],
    ],
  ])(
    'when %s: recording off, session reset, main window kept, message set',
    async (_, options, text, tail) => {
      const { launch, steps, state } = setUp(options);
      expect(await launch(REQUEST)).toBe(false);
      expect(steps.slice(-tail.length)).toEqual(tail);
      expect(steps).not.toContain('hide main');
      expect(steps).not.toContain('replace launch');
      expect(state.getState()).toMatchObject({ launching: false, error: text });
      state.getState().dismissError();
      expect(state.getState().error).toBeNull();
    },
  );

  it('outside the shell: no gate and no overlay, the "live" screen instead', async () => {
    const { launch, steps } = setUp({ desktop: false });
    expect(await launch({ ...REQUEST, notes: '' })).toBe(true);
    expect(steps).toEqual([
      'stub {"company":"Acme round 2"}',
      'reset',
      'config',
      'start',
      'recording true',
      'navigate live',
    ]);
  });

  it('a stub row that fails does not stop the launch', async () => {
    const { launch, steps } = setUp({ stubFails: true });
    expect(await launch(REQUEST)).toBe(true);
    expect(steps.slice(-2)).toEqual(['hide main', 'replace launch']);
  });
});
