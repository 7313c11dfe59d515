/**
 * This page's launch: the launch flow wired to the page's gate, interview store, shell bridge,
 * backend, preferences and navigation, and the assistant API over the page's product-API client.
 */
import { pageBackend } from '../../account/authClient';
import { apiFetch } from '../../answers/apiClient';
import { micPermissions } from '../../audio/liveCapture';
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
import { createAssistantApi } from './assistantApi';
import { createLaunchFlow, createLaunchStateStore } from './launchFlow';

/**
 * The go-live gate. Until the permission dialog exists, the microphone alone decides: a grant
 * already given, or one asked for now.
 */
async function goLiveGate(): Promise<boolean> {
  if (await micPermissions.hasDesktopMicGrant()) return true;
  return (await micPermissions.requestDesktopMicGrantDetailed()).granted;
}

export const launchState = createLaunchStateStore();
export const useLaunchState = boundStore(launchState);

export const assistantApi = createAssistantApi(apiFetch);

export const launchSession = createLaunchFlow({
  gate: goLiveGate,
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
