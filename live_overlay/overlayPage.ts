/**
 * This overlay page's live session: one session store, answer requester, session end and
 * controller, built over the page's stores and shell operations. The answer engine and the
 * workspace data layer plug in through `connectAnswerSource` and `connectSessionWriter`.
 */
import { appAuthClient } from '../account/authClient';
import { copyText } from '../common/clipboard';
import { interviewStore } from '../audio/interviewStore';
import { liveRuntime } from '../common/liveRuntime';
import {
  captureScreenshot,
  closeLiveOverlayWindows,
  isMacPlatform,
  nudgeLiveOverlay,
  restoreOverlayBounds,
  setLiveOverlayMode,
  snapOverlay,
  snapshotAndHide,
} from '../overlay_windows/desktopBridge';
import {
  formatLiveOverlayGlobalShortcut,
  getLiveOverlayGlobalShortcutRegistration,
} from '../overlay_windows/globalShortcuts';
import { LIVE_OVERLAY_GLOBAL_SHORTCUTS } from '../overlay_windows/overlayCommands';
import { createAnswerRequester } from './answerRequest';
import type { AnswerSource } from './answerSource';
import { PlainAnswer, OVERLAY_ANSWER_CATEGORIES } from './PlainAnswer';
import { useStore } from 'zustand';
import { useShallow } from 'zustand/react/shallow';
import { createLiveSessionStore, type LiveSessionState } from './liveSession';
import { createOverlayController } from './overlayController';
import { useOverlayStore } from './overlayStore';
import { currentInterviewerQuestion } from './overlayView';
import { createSessionEnd, type FinishedSessionWriter } from './sessionEnd';

/** Until the answer engine is connected: no answer comes back, and the console says why. */
const unconnectedAnswerSource: AnswerSource = {
  async requestAnswer() {
    console.warn('[overlay] No answer engine is connected to this overlay.');
    return { kind: 'failed', text: '' };
  },
  async warmupSession() {},
  clearAllPrefetches() {},
  categories: OVERLAY_ANSWER_CATEGORIES,
  Renderer: PlainAnswer,
};

/** Until the workspace data layer is connected: nothing can be saved, and the dialog says why. */
const unconnectedSessionWriter: FinishedSessionWriter = {
  async writeFinishedSession() {
    const user = await appAuthClient.getUser();
    if (!user) throw new Error('Not authenticated');
    throw new Error('Saving sessions is not available in this build.');
  },
  upsertHistory() {},
  ensureCurrentUser() {},
};

let answerSource: AnswerSource = unconnectedAnswerSource;
let sessionWriter: FinishedSessionWriter = unconnectedSessionWriter;

export function connectAnswerSource(source: AnswerSource): void {
  answerSource = source;
}
export function connectSessionWriter(writer: FinishedSessionWriter): void {
  sessionWriter = writer;
}
export const currentAnswerSource = () => answerSource;

export const liveSession = createLiveSessionStore();

/**
 * The named fields of this page's live session. A component re-renders only when one of them
 * changes, so the elapsed-time tick does not redraw the whole surface every second.
 */
export function useLiveSession<K extends keyof LiveSessionState>(
  ...keys: K[]
): Pick<LiveSessionState, K> {
  return useStore(
    liveSession,
    useShallow((state) => {
      const picked = {} as Pick<LiveSessionState, K>;
      for (const key of keys) picked[key] = state[key];
      return picked;
    }),
  );
}

/** The overlay's current question from the page's stores. */
export function pageCurrentQuestion(): string {
  return currentInterviewerQuestion(
    interviewStore.getState().session,
    liveSession.getState().transcriptStartIndex,
  );
}

let answerArea: HTMLElement | null = null;
/** The surface registers its scrolling answer area here. */
export function setAnswerArea(element: HTMLElement | null): void {
  answerArea = element;
}

const PASSTHROUGH_CHORD = LIVE_OVERLAY_GLOBAL_SHORTCUTS.find(
  (entry) => entry.name === 'pointerPassthrough',
)!.chords[0];

const newId = () => crypto.randomUUID();

export const sessionEnd = createSessionEnd({
  session: liveSession,
  interview: interviewStore,
  writer: () => sessionWriter,
  clearAllPrefetches: () => answerSource.clearAllPrefetches(),
  closeLiveOverlayWindows,
  now: () => liveRuntime.now(),
  newId,
});

export const overlayController = createOverlayController({
  session: liveSession,
  interview: interviewStore,
  overlay: useOverlayStore,
  window: {
    snapshotAndHide,
    restoreOverlayBounds,
    setLiveOverlayMode,
    snapOverlay,
    nudgeLiveOverlay,
    captureScreenshot,
    async writeClipboard(text) {
      try {
        await copyText(text);
      } catch (error) {
        console.warn('[overlay] Copy failed:', error);
      }
    },
  },
  requester: () => answerRequester,
  end: () => sessionEnd,
  source: () => answerSource,
  screenshotsSupported: () => screenshotsSupported,
  passthroughChordRegistered: () =>
    getLiveOverlayGlobalShortcutRegistration().registered.includes(PASSTHROUGH_CHORD),
  passthroughChordLabel: () => formatLiveOverlayGlobalShortcut('pointerPassthrough'),
  currentQuestion: pageCurrentQuestion,
  answerArea: () => answerArea,
  monotonicNow: () => liveRuntime.monotonicNow(),
});

const answerRequester = createAnswerRequester({
  session: liveSession,
  interview: interviewStore,
  overlay: useOverlayStore,
  source: () => answerSource,
  currentQuestion: pageCurrentQuestion,
  changeMode: (mode) => void overlayController.changeMode(mode),
  scrollAnswerToTop: () => answerArea?.scrollTo?.({ top: 0 }),
  monotonicNow: () => liveRuntime.monotonicNow(),
  now: () => liveRuntime.now(),
  newId,
});

export const triggerManualSuggest = answerRequester.triggerManualSuggest;

let screenshotsSupported = false;
export const areScreenshotsSupported = () => screenshotsSupported;
/** Set once the shell has answered whether it can take screenshots. */
export function setScreenshotsSupported(supported: boolean): void {
  screenshotsSupported = supported;
}

/** "⌘⌥" on macOS, "Ctrl+Alt+" elsewhere, and the like: the texts of the overlay's keys. */
export function keyLabels() {
  const mac = isMacPlatform();
  return {
    cmdAlt: (key: string) => (mac ? `⌘⌥${key}` : `Ctrl+Alt+${key}`),
    cmdShift: (key: string) => (mac ? `⌘⇧${key}` : `Ctrl+Shift+${key}`),
    cmd: (key: string) => (mac ? `⌘${key}` : `Ctrl+${key}`),
  };
}
