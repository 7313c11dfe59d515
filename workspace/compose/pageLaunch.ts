/**
 * This page's launch: the launch flow wired to the page's gate, interview store, shell bridge,
 * backend, preferences and navigation, and the assistant API over the page's product-API client.
 */
import { pageBackend } from '../../account/authClient';
import { apiFetch } from '../../answers/apiClient';
import { interviewStore } from '../../audio/interviewStore';
import { boundStore } from '../../common/boundStore';
import {
  closeLiveOverlayWindows,
  hideMainWindow,
  isDesktop,
  isOverlayOpen,
  LAUNCH_READY_TIMEOUT_MS,
  openLiveOverlayWindows,
  setOverlayVisibility,
  waitForLiveOverlayReady,
} from '../../overlay_windows/desktopBridge';
import { themeStore } from '../../settings/themeStore';
import { useNavigation } from '../navigation';
import { runGoLiveGate } from '../profile/goLiveGate';
import { createAssistantApi } from './assistantApi';
import { createLaunchFlow, createLaunchStateStore } from './launchFlow';

export const launchState = createLaunchStateStore();
export const useLaunchState = boundStore(launchState);

export const assistantApi = createAssistantApi(apiFetch);

export const launchSession = createLaunchFlow({
  gate: runGoLiveGate,
  interview: {
    resetSession: () => interviewStore.getState().resetSession(),
    updateConfig: (partial) => interviewStore.getState().updateConfig(partial),
    startSession: () => interviewStore.getState().startSession(),
    setRecording: (on) => interviewStore.getState().setRecording(on),
  },
  shell: {
    isDesktop,
    openLiveOverlayWindows,
    waitForLiveOverlayReady,
    setOverlayVisibility,
    isOverlayOpen,
    hideMainWindow,
    // Closes any overlay window left, brings the Dock icon back and shows this window; the
    // navigation request it sends names the composer, which is already shown.
    restoreMainWindow: () => closeLiveOverlayWindows('compose'),
  },
  async insertSessionStub({ company, customInstructions }) {
    const client = pageBackend();
    const { data } = await client.auth.getUser();
    if (!data.user) return;
    await client.from('meetings').insert({
      user_id: data.user.id,
      company,
      ...(customInstructions ? { custom_instructions: customInstructions } : {}),
      is_assistant: false,
    });
  },
  answerModel: () => themeStore.getState().aiModel,
  navigation: {
    replaceScreen: (screen) => useNavigation.getState().replaceScreen(screen),
    navigate: (screen) => useNavigation.getState().navigate(screen),
  },
  state: launchState,
  readyTimeoutMs: LAUNCH_READY_TIMEOUT_MS,
});
