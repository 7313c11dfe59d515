/**
 * The check before a live session starts: microphone and screen access, asked for through the
 * permission dialog when missing. Answers whether the launch may go on.
 */
import { micPermissions } from '../../audio/liveCapture';
import type { MicGrantResult } from '../../audio/micPermission';
import { pagePermissionAccess, type PermissionState } from './permissionAccess';
import { usePermissionPrompt, type PromptOutcome, type PromptRequest } from './permissionPrompt';

export const GATE_FIRST_PROMPT: PromptRequest = {
  title: 'Final step before going live',
  description:
    "Quillory needs microphone and screenshot access to drive the live overlay. Allow once and you won't be asked again.",
  requireScreen: true,
};

export const GATE_MIC_PROMPT: PromptRequest = {
  title: 'Microphone is required to go live',
  description:
    'Allow microphone access on this window before the overlay starts. Popups during a live session can appear in screenshare.',
  requireScreen: true,
};

export interface GoLiveGateDeps {
  insideShell(): boolean;
  hasMicGrant(): Promise<boolean>;
  screenState(): Promise<PermissionState>;
  requestMic(): Promise<MicGrantResult>;
  ask(request: PromptRequest): Promise<PromptOutcome>;
}

export function createGoLiveGate(deps: GoLiveGateDeps) {
  return async function runGoLiveGate(): Promise<boolean> {
    if (!deps.insideShell()) return true;
    const [mic, screen] = await Promise.all([deps.hasMicGrant(), deps.screenState()]);
    if (!mic || screen !== 'granted') {
      if ((await deps.ask(GATE_FIRST_PROMPT)) === 'cancel') return false;
    }
    if ((await deps.requestMic()).granted) return true;
    if ((await deps.ask(GATE_MIC_PROMPT)) === 'cancel') return false;
    return (await deps.requestMic()).granted;
  };
}

/** This page's gate, over the page's permission access and its dialog. */
export const runGoLiveGate = createGoLiveGate({
  insideShell: pagePermissionAccess.insideShell,
  hasMicGrant: micPermissions.hasDesktopMicGrant,
  screenState: pagePermissionAccess.screenState,
  requestMic: pagePermissionAccess.requestMic,
  ask: (request) => usePermissionPrompt.getState().ask(request),
});
