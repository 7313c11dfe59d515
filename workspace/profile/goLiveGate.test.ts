import { describe, expect, it, vi } from 'vitest';
import { createGoLiveGate, GATE_FIRST_PROMPT, GATE_MIC_PROMPT } from './goLiveGate';
import type { PermissionState } from './permissionAccess';
import {
  createPermissionPromptStore,
  DEFAULT_PROMPT,
  type PromptOutcome,
  type PromptRequest,
} from './permissionPrompt';

function gate(setup: {
  insideShell?: boolean;
  mic: boolean;
  screen: PermissionState;
  /** The answers of successive microphone requests. */
  requests: boolean[];
  /** The dialog's answers, in order. */
  outcomes: PromptOutcome[];
}) {
  const requests = [...setup.requests];
  const outcomes = [...setup.outcomes];
  const deps = {
    insideShell: () => setup.insideShell ?? true,
    hasMicGrant: vi.fn(async () => setup.mic),
    screenState: vi.fn(async () => setup.screen),
    requestMic: vi.fn(async () => ({
      granted: requests.shift() ?? false,
      reason: 'NotAllowedError',
    })),
    ask: vi.fn(async (_request: PromptRequest) => outcomes.shift() ?? 'cancel'),
  };
  return { run: createGoLiveGate(deps), deps };
}

describe('the go-live gate', () => {
  it.each([
    {
      case: 'both granted: no dialog',
      mic: true,
      screen: 'granted' as const,
      requests: [true],
      outcomes: [],
      answer: true,
      asked: [],
    },
    {
      case: 'screen missing, dialog granted',
      mic: true,
      screen: 'prompt' as const,
      requests: [true],
      outcomes: ['granted' as const],
      answer: true,
      asked: [GATE_FIRST_PROMPT],
    },
    {
      case: 'screen unsupported still asks once',
      mic: true,
      screen: 'unsupported' as const,
      requests: [true],
      outcomes: ['granted' as const],
      answer: true,
      asked: [GATE_FIRST_PROMPT],
    },
    {
      case: 'first dialog cancelled',
      mic: false,
      screen: 'granted' as const,
      requests: [],
      outcomes: ['cancel' as const],
      answer: false,
      asked: [GATE_FIRST_PROMPT],
    },
    {
      case: 'microphone refused, second dialog cancelled',
      mic: true,
      screen: 'granted' as const,
      requests: [false],
      outcomes: ['cancel' as const],
      answer: false,
      asked: [GATE_MIC_PROMPT],
    },
    {
      case: 'microphone still refused after the second dialog',
      mic: false,
      screen: 'granted' as const,
      requests: [false, false],
      outcomes: ['granted' as const, 'granted' as const],
      answer: false,
      asked: [GATE_FIRST_PROMPT, GATE_MIC_PROMPT],
    },
    {
      case: 'microphone granted on the second request',
      mic: true,
      screen: 'granted' as const,
      requests: [false, true],
      outcomes: ['granted' as const],
      answer: true,
      asked: [GATE_MIC_PROMPT],
    },
  ])('$case', async ({ answer, asked, ...setup }) => {
    const { run, deps } = gate(setup);
    expect(await run()).toBe(answer);
    expect(deps.ask.mock.calls.map(([request]) => request)).toEqual(asked);
  });

  it('lets everything through outside the shell without asking anything', async () => {
    const { run, deps } = gate({
      insideShell: false,
      mic: false,
      screen: 'denied',
      requests: [],
      outcomes: [],
    });
    expect(await run()).toBe(true);
    expect(deps.hasMicGrant).not.toHaveBeenCalled();
    expect(deps.requestMic).not.toHaveBeenCalled();
    expect(deps.ask).not.toHaveBeenCalled();
  });
});

describe('the permission prompt', () => {
  it('waits for one outcome at a time: a second opening answers the first caller cancel', async () => {
    const prompt = createPermissionPromptStore();
    const first = prompt.getState().ask();
    expect(prompt.getState().request).toEqual(DEFAULT_PROMPT);

    const second = prompt.getState().ask(GATE_MIC_PROMPT);
    expect(await first).toBe('cancel');
    expect(prompt.getState().request).toEqual(GATE_MIC_PROMPT);

    prompt.getState().settle('granted');
    expect(await second).toBe('granted');
    expect(prompt.getState().request).toBeNull();
  });
});
