/**
 * What the permission dialog and the go-live gate ask of the system: the microphone through the
 * listening code's permission functions, screen recording through the shell's commands. Outside
 * the shell every screen-recording question answers "granted" and nothing is opened.
 */
import { micPermissions } from '../../audio/liveCapture';
import type { MicGrantResult, MicPermissionState } from '../../audio/micPermission';
import { pageTransport, type ShellTransport } from '../../overlay_windows/desktopBridge';

/** A permission as the dialog shows it; "checking" while it is being read. */
export type PermissionState = 'checking' | 'granted' | 'denied' | 'prompt' | 'unsupported';

export interface PermissionAccess {
  insideShell(): boolean;
  micState(): Promise<MicPermissionState>;
  requestMic(): Promise<MicGrantResult>;
  openMicSettings(): Promise<void>;
  screenState(): Promise<PermissionState>;
  /** The shell's answer as it comes ("unsupported" when the command fails). */
  requestScreen(): Promise<string>;
  openScreenSettings(): Promise<void>;
}

const stateOf = (value: unknown): unknown =>
  typeof value === 'object' && value !== null ? (value as { state?: unknown }).state : undefined;

/** The shell's screen-recording answer in the dialog's terms. */
export function screenStateFrom(answer: unknown): PermissionState {
  switch (stateOf(answer)) {
    case 'granted':
      return 'granted';
    case 'denied':
    case 'restricted':
      return 'denied';
    case 'prompt':
      return 'prompt';
    default:
      return 'unsupported';
  }
}

export function createScreenRecordingAccess(shell: ShellTransport) {
  return {
    async screenState(): Promise<PermissionState> {
      if (!shell.present()) return 'granted';
      const result = await shell.request('check_screen_recording_permission');
      return result.ok ? screenStateFrom(result.value) : 'unsupported';
    },
    async requestScreen(): Promise<string> {
      if (!shell.present()) return 'granted';
      const result = await shell.request('request_screen_recording_permission');
      const state = result.ok ? stateOf(result.value) : undefined;
      return typeof state === 'string' ? state : 'unsupported';
    },
    async openScreenSettings(): Promise<void> {
      if (!shell.present()) return;
      await shell.request('open_permission_settings', { kind: 'screen' });
    },
  };
}

/** This page's access: the listening code's microphone functions and the shell's screen commands. */
export const pagePermissionAccess: PermissionAccess = {
  insideShell: () => micPermissions.isDesktopRuntime(),
  micState: micPermissions.getDesktopMicPermissionState,
  requestMic: micPermissions.requestDesktopMicGrantDetailed,
  openMicSettings: micPermissions.openDesktopMicSystemSettings,
  ...createScreenRecordingAccess(pageTransport),
};
