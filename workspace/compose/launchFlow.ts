/**
 * Going live: the permission gate, the live session's configuration (persisted, so the new
 * overlay window reads it), the overlay opened, and the main window tucked away on the home
 * screen. A failed overlay start puts everything back (recording off, session reset, main window
 * shown) and leaves a message until the user dismisses it.
 */
import { createStore } from 'zustand';
import type { InterviewActions } from '../../audio/interviewStore';
import type { ScreenName } from '../navigation';
import type { LaunchRequest } from './briefing';

export const OVERLAY_OPEN_FAILED =
  "Couldn't open the live overlay. Your window is still here — please click Start Live again.";
export const OVERLAY_NOT_STARTED = "The live overlay didn't start. Please click Start Live again.";

export interface LaunchState {
  launching: boolean;
  /** The last launch's failure, shown until dismissed. */
  error: string | null;
  dismissError(): void;
}

export function createLaunchStateStore() {
  return createStore<LaunchState>()((set) => ({
    launching: false,
    error: null,
    dismissError: () => set({ error: null }),
  }));
}

export type LaunchStateStore = ReturnType<typeof createLaunchStateStore>;

export interface LaunchShell {
  isDesktop(): boolean;
  openLiveOverlayWindows(): Promise<boolean>;
  waitForLiveOverlayReady(timeoutMs: number): Promise<void>;
  setOverlayVisibility(visible: boolean): Promise<void>;
  isOverlayOpen(): Promise<boolean>;
  hideMainWindow(): Promise<void>;
  /** Closes what is left of the overlay and shows the main window again, Dock icon included. */
  restoreMainWindow(): Promise<void>;
}

export interface LaunchDependencies {
  /** The go-live permission gate: false stops the launch before anything happens. */
  gate(): Promise<boolean>;
  interview: Pick<
    InterviewActions,
    'resetSession' | 'updateConfig' | 'startSession' | 'setRecording'
  >;
  shell: LaunchShell;
  /** Writes the session's placeholder `meetings` row; its outcome does not matter. */
  insertSessionStub(row: { company: string; customInstructions?: string }): Promise<unknown>;
  answerModel(): string;
  navigation: { replaceScreen(screen: ScreenName): void; navigate(screen: ScreenName): void };
  state: LaunchStateStore;
  readyTimeoutMs: number;
}

/** The launch of one live session; answers whether the session went live. */
export function createLaunchFlow(deps: LaunchDependencies) {
  const { interview, shell, state } = deps;

  /** Undoes the session's start; the main window stays (or comes back) with the message. */
  async function abandon(error: string, restoreMainWindow = false): Promise<false> {
    interview.setRecording(false);
    interview.resetSession();
    if (restoreMainWindow) await shell.restoreMainWindow().catch(() => undefined);
    state.setState({ error });
    return false;
  }

  async function openOverlay(): Promise<boolean> {
    if (!(await shell.openLiveOverlayWindows())) return abandon(OVERLAY_OPEN_FAILED);
    await shell.waitForLiveOverlayReady(deps.readyTimeoutMs).catch(() => undefined);
    await shell.setOverlayVisibility(true).catch(() => undefined);
    if (!(await shell.isOverlayOpen().catch(() => false))) {
      return abandon(OVERLAY_NOT_STARTED, true);
    }
    await shell.hideMainWindow();
    // Home is what the main window shows when it comes back after the session.
    deps.navigation.replaceScreen('launch');
    return true;
  }

  return async function launch(request: LaunchRequest): Promise<boolean> {
    if (state.getState().launching) return false;
    const insideShell = shell.isDesktop();
    if (insideShell && !(await deps.gate())) return false;
    state.setState({ launching: true, error: null });
    try {
      const name = request.sessionName.trim();
      if (name) {
        const stub = {
          company: name,
          ...(request.notes ? { customInstructions: request.notes } : {}),
        };
        void deps.insertSessionStub(stub).catch(() => undefined);
      }
      interview.resetSession();
      interview.updateConfig({
        company: request.sessionName,
        jobRole: request.sessionName,
        interviewType: 'mixed',
        jobDescription: '',
        resume: request.resumeText,
        resumeId: '',
        customInstructions: request.notes,
        projectContext: request.projectContext,
        coachingStyle: 'balanced',
        aiModel: deps.answerModel(),
      });
      interview.startSession();
      interview.setRecording(true);

      if (insideShell) return await openOverlay();
      deps.navigation.navigate('live');
      return true;
    } catch {
      return abandon(OVERLAY_OPEN_FAILED, insideShell);
    } finally {
      state.setState({ launching: false });
    }
  };
}

export type LaunchFlow = ReturnType<typeof createLaunchFlow>;
