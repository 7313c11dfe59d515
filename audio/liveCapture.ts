/**
 * This window's live capture: the transcription client, capture controller and microphone
 * permission functions built once over the platform's facilities and the application's stores.
 */
import { useEffect } from 'react';
import { getApiUrl, getCachedAccessToken } from '../answers/apiClient';
import { buildSettings } from '../common/buildSettings';
import { liveRuntime } from '../common/liveRuntime';
import { useOverlayStore } from '../live_overlay/overlayStore';
import {
  isDesktop,
  knownPlatformCapabilities,
  openExternal,
  pageTransport,
  platformCapabilities,
} from '../overlay_windows/desktopBridge';
import { createCaptureController, type CaptureController } from './captureController';
import { createInterviewerSource, type PlatformName } from './interviewerSource';
import { useInterviewStore } from './interviewStore';
import { createSessionKeyterms } from './keyterms';
import { createLoopbackHelp } from './loopbackHelp';
import { createMicPermissions } from './micPermission';
import { recognitionIntake } from './recognitionIntake';
import { createRateLimitHold } from './reconnect';
import { createTranscriptionClient, type TranscriptionClient } from './transcriptionClient';
import { createUseDeepgram } from './useDeepgram';

/** The shell's commands as promises that reject when the command fails. */
const shell = {
  isDesktop,
  async invoke(name: string, args: Record<string, unknown> = {}) {
    const result = await pageTransport.request(name, args);
    if (!result.ok) throw new Error(`${name} failed`);
    return result.value;
  },
  openExternal,
};

function storageOrNull(pick: () => Storage): Storage | null {
  try {
    return pick();
  } catch {
    return null;
  }
}

/** The platform as the shell reports it; "unknown" until it has answered. */
const platform = (): PlatformName => knownPlatformCapabilities()?.platform ?? 'unknown';

export const micPermissions = createMicPermissions({
  shell,
  queryPermission:
    typeof navigator !== 'undefined' && navigator.permissions
      ? (name) => navigator.permissions.query({ name: name as PermissionName })
      : null,
  getUserMedia:
    typeof navigator !== 'undefined' && navigator.mediaDevices
      ? (constraints) => navigator.mediaDevices.getUserMedia(constraints)
      : null,
  storage: storageOrNull(() => localStorage),
  userAgent: typeof navigator !== 'undefined' ? navigator.userAgent : '',
});

/** Creating the other party's loopback source on Linux, at the user's request. */
export const loopbackHelp = createLoopbackHelp(shell);

let client: TranscriptionClient | null = null;

/** The window's transcription client (the live capture's and the speaking test's sockets). */
export function transcriptionClient(): TranscriptionClient {
  client ??= createTranscriptionClient({
    WebSocket,
    fetch: (input, init) => fetch(input, init),
    getApiUrl,
    getAccessToken: getCachedAccessToken,
    pageHref: () => location.href,
    speechHost: buildSettings.speechHost,
    speechModel: buildSettings.speechModel,
    timers: liveRuntime,
  });
  return client;
}

let controller: CaptureController | null = null;

/** The window's capture controller, built on first use. */
export function liveCaptureController(): CaptureController {
  if (controller) return controller;
  void platformCapabilities(); // asked now, so the answer is known when capture needs it
  const media = navigator.mediaDevices ?? null;
  const log = console;
  const interviewerDeviceId = () => useOverlayStore.getState().interviewerDeviceId;
  controller = createCaptureController({
    media,
    audio: {
      createContext: (options) => new AudioContext(options),
      hasWorklet: typeof AudioWorkletNode !== 'undefined',
      createWorkletNode: (context, name) => new AudioWorkletNode(context, name),
    },
    client: transcriptionClient(),
    hold: createRateLimitHold({
      clock: liveRuntime,
      storage: storageOrNull(() => sessionStorage),
      publish: (deadline) => useOverlayStore.getState().setSttHoldUntil(deadline),
    }),
    intake: recognitionIntake,
    store: useInterviewStore,
    interviewer: createInterviewerSource({
      media,
      insideShell: isDesktop,
      interviewerDeviceId,
      platform,
      makeStream: (tracks) => new MediaStream(tracks),
      log,
    }),
    keyterms: createSessionKeyterms(),
    insideShell: isDesktop,
    hasMicGrant: micPermissions.hasDesktopMicGrant,
    interviewerDeviceId,
    platform,
    timers: liveRuntime,
    log,
  });
  return controller;
}

export const useDeepgram = createUseDeepgram(liveCaptureController, useInterviewStore);

/** The live overlay's listening: recording on while not paused, capture owned by the overlay. */
export function useLiveListening(paused: boolean): { isRecording: boolean } {
  useEffect(() => {
    useInterviewStore.getState().setRecording(!paused);
  }, [paused]);
  return useDeepgram(true, { lowLatency: true, rawCandidateMic: true, exclusiveOwner: true });
}
