/**
 * Every action of the live overlay in one place, whatever started it (a button, an in-window
 * key, an overlay command): sizes, history steps, copy, clear, pins, scrolling, screenshots,
 * click-through, pause, text size and the end dialog.
 */
import type { InterviewStore } from '../audio/interviewStore';
import type { OverlayCommand } from '../overlay_windows/overlayCommands';
import type { AnswerCategory } from '../overlay_windows/overlayCommands';
import type { AnswerRequester } from './answerRequest';
import type { AnswerSource } from './answerSource';
import { capLiveScreenshots } from '../answers/answerCategories';
import {
  answerCopyText,
  answerScrollStep,
  clampTextSize,
  historyNavTarget,
  withPin,
  type LiveSessionStore,
} from './liveSession';
import type { OverlayKeyAction } from './overlayKeys';
import type { OverlayMode, OverlayStore } from './overlayStore';
import { NEXT_SIZE } from './overlayView';
import type { SessionEnd } from './sessionEnd';

/** The window operations the overlay's actions use. */
export interface OverlayWindow {
  snapshotAndHide(): Promise<void>;
  restoreOverlayBounds(): Promise<void>;
  setLiveOverlayMode(mode: OverlayMode): Promise<void>;
  snapOverlay(position: string): Promise<void>;
  nudgeLiveOverlay(dx: number, dy: number): Promise<void>;
  captureScreenshot(): Promise<string | null>;
  writeClipboard(text: string): Promise<void>;
}

/** The scrolling answer area, when drawn. */
export interface ScrollArea {
  clientHeight: number;
  scrollHeight: number;
  scrollTop: number;
}

export interface OverlayControllerDependencies {
  session: LiveSessionStore;
  interview: Pick<InterviewStore, 'getState'>;
  overlay: Pick<OverlayStore, 'getState'>;
  window: OverlayWindow;
  requester: () => AnswerRequester;
  end: () => SessionEnd;
  source: () => AnswerSource;
  screenshotsSupported(): boolean;
  /** Whether the chord that turns click-through off is held by this overlay. */
  passthroughChordRegistered(): boolean;
  passthroughChordLabel(): string;
  currentQuestion(): string;
  answerArea(): ScrollArea | null;
  monotonicNow(): number;
}

/** A category button press is ignored this long after the previous accepted one. */
export const CATEGORY_PRESS_SPACING_MS = 900;

export const CLICK_THROUGH_REFUSED = (chord: string) =>
  `Click-through stays off: ${chord} could not be registered, so nothing could turn it off again.`;
export const CAPTURE_FAILED = 'Couldn’t capture the screen. Try again.';

export function createOverlayController(deps: OverlayControllerDependencies) {
  const { session, overlay, window: win } = deps;

  /** Changes the size; the window follows and is centred after an actual change. */
  async function changeMode(to: OverlayMode): Promise<void> {
    const from = overlay.getState().mode;
    if (from === to) return;
    overlay.getState().setMode(to);
    if (to !== 'stealth') session.setState({ lastNonMinimizedMode: to });
    await applyModeToWindow(from, to);
    await win.snapOverlay('center');
  }

  /** The window operations of a change of size, without centring. */
  async function applyModeToWindow(from: OverlayMode, to: OverlayMode): Promise<void> {
    if (to === 'stealth') await win.snapshotAndHide();
    else if (from === 'stealth') await win.restoreOverlayBounds();
    else await win.setLiveOverlayMode(to);
  }

  function historyNav(direction: 'prev' | 'next'): void {
    const { qaHistory, selectedHistoryId } = session.getState();
    const target = historyNavTarget(qaHistory, selectedHistoryId, direction === 'prev' ? 1 : -1);
    if (target !== undefined) session.setState({ selectedHistoryId: target });
  }

  async function copyAnswer(): Promise<void> {
    const { qaHistory, selectedHistoryId, settledTurns } = session.getState();
    const selected = qaHistory.find((r) => r.id === selectedHistoryId);
    const streaming = deps.interview.getState().session.currentSuggestion;
    const text = answerCopyText(selected, settledTurns, streaming);
    if (text) await win.writeClipboard(text);
  }

  function clearCurrentQuestion(): void {
    if (session.getState().selectedHistoryId !== null) {
      session.setState({ selectedHistoryId: null });
      return;
    }
    const interview = deps.interview.getState();
    session.setState({
      transcriptStartIndex: interview.session.transcript.length,
      pending: null,
      settledTurns: [],
      displayQuestion: '',
    });
    interview.setCurrentSuggestion('');
    const source = deps.source();
    source.forgetLastPrefetchedQuestion?.();
    source.clearAllPrefetches();
  }

  function onPin(): void {
    const state = session.getState();
    const question = [state.displayQuestion, deps.currentQuestion(), state.manualQuestion]
      .map((q) => q.trim())
      .find(Boolean);
    if (!question) return;
    const streaming = deps.interview.getState().session.currentSuggestion.trim();
    const answer = streaming || state.settledTurns[state.settledTurns.length - 1]?.answer.trim();
    const pins = withPin(state.pins, {
      id: crypto.randomUUID(),
      question,
      ...(answer ? { answer } : {}),
      screenshots: [...state.screenshots],
    });
    if (pins !== state.pins) session.setState({ pins: [...pins] });
  }

  function onScrollAnswer(direction: 'up' | 'down'): void {
    const area = deps.answerArea();
    if (!area) return;
    const step = answerScrollStep(area.clientHeight, area.scrollHeight);
    if (step === 0) return;
    const max = area.scrollHeight - area.clientHeight;
    const next = area.scrollTop + (direction === 'up' ? -step : step);
    area.scrollTop = Math.min(max, Math.max(0, next));
  }

  async function takeScreenshot(): Promise<void> {
    if (!deps.screenshotsSupported() || session.getState().capturing) return;
    session.setState({ capturing: true, selectedHistoryId: null });
    try {
      const shot = await win.captureScreenshot();
      if (shot) {
        session.setState((s) => ({
          screenshots: capLiveScreenshots([...s.screenshots, shot]),
          notice: null,
        }));
      } else {
        session.setState({ notice: { text: CAPTURE_FAILED, tone: 'error' } });
      }
    } finally {
      session.setState({ capturing: false });
    }
  }

  function removeScreenshot(index: number): void {
    session.setState((s) => ({ screenshots: s.screenshots.filter((_, i) => i !== index) }));
  }

  /**
   * Sets click-through. Turning it on is refused while its off-chord is not registered: the
   * window would take no pointer input and nothing could turn it off.
   */
  function setPointerPassthrough(on: boolean): void {
    if (on && !deps.passthroughChordRegistered()) {
      overlay.getState().setNoPointerMode(false);
      session.setState({
        notice: { text: CLICK_THROUGH_REFUSED(deps.passthroughChordLabel()), tone: 'warning' },
      });
      return;
    }
    overlay.getState().setNoPointerMode(on);
  }

  function changeTextSize(delta: 1 | -1): void {
    session.setState((s) => ({ textSize: clampTextSize(s.textSize + delta) }));
  }

  const answer = (text?: string, category?: AnswerCategory) =>
    deps.requester().triggerManualSuggest(text, category);

  let lastCategoryPress = -Infinity;
  /** A category button: ignored while answering and within 900 ms of the last accepted press. */
  function categoryButton(category: AnswerCategory): void {
    const at = deps.monotonicNow();
    if (session.getState().answering) return;
    if (at - lastCategoryPress < CATEGORY_PRESS_SPACING_MS) return;
    lastCategoryPress = at;
    void answer(undefined, category);
  }

  /** What an overlay command does, whatever its source. */
  function runCommand(command: OverlayCommand): void {
    const prefs = overlay.getState();
    switch (command.action) {
      case 'answer':
        void answer();
        return;
      case 'category-answer':
        void answer(undefined, command.category);
        return;
      case 'screenshot':
        void takeScreenshot();
        return;
      case 'toggle-pointer-passthrough':
        session.setState({ controlsOpen: false });
        setPointerPassthrough(!prefs.noPointerMode);
        return;
      case 'scroll-answer':
        onScrollAnswer(command.direction);
        return;
      case 'history-nav':
        historyNav(command.direction);
        return;
      case 'pin':
        onPin();
        return;
      case 'toggle-pause':
        prefs.togglePause();
        return;
      case 'set-pause':
        prefs.setPause(command.value);
        return;
      case 'end-session':
        deps.end().openEndDialog();
        return;
      case 'set-opacity':
        prefs.setOpacity(Math.min(100, Math.max(0, command.value)));
        return;
      case 'set-stealth':
        prefs.setStealth();
        return;
      case 'set-pointer-passthrough':
        setPointerPassthrough(command.value);
        return;
      case 'set-theme':
        prefs.setTheme(command.theme);
        return;
      case 'set-mode':
        void changeMode(command.mode);
        return;
      case 'font-up':
        changeTextSize(1);
        return;
      case 'font-down':
        changeTextSize(-1);
        return;
    }
  }

  /** What an in-window key does; commands go through `dispatch` (the bus). */
  function runKeyAction(
    action: OverlayKeyAction,
    dispatch: (command: OverlayCommand) => void,
  ): void {
    const state = session.getState();
    switch (action.kind) {
      case 'toggle-move':
        session.setState({ moveMode: !state.moveMode });
        return;
      case 'command':
        dispatch(action.command);
        return;
      case 'size':
        void changeMode(action.mode);
        return;
      case 'category':
        void answer(undefined, action.category);
        return;
      case 'leave-move':
        session.setState({ moveMode: false });
        return;
      case 'nudge':
        void win.nudgeLiveOverlay(action.dx, action.dy);
        return;
      case 'swallow':
        return;
      case 'answer':
        void answer();
        return;
      case 'copy':
        void copyAnswer();
        return;
      case 'clear':
        clearCurrentQuestion();
        return;
      case 'pin':
        onPin();
        return;
      case 'cycle-size':
        void changeMode(NEXT_SIZE[overlay.getState().mode]);
        return;
      case 'history':
        historyNav(action.direction);
        return;
      case 'toggle-pause':
        overlay.getState().togglePause();
        return;
      case 'toggle-controls':
        session.setState({ controlsOpen: !state.controlsOpen });
        return;
      case 'text-size':
        changeTextSize(action.delta);
        return;
      case 'end-session':
        deps.end().openEndDialog();
        return;
      case 'escape':
        session.setState({ controlsOpen: false });
        deps.end().closeEndDialog();
        return;
    }
  }

  return {
    changeMode,
    applyModeToWindow,
    historyNav,
    copyAnswer,
    clearCurrentQuestion,
    onPin,
    onScrollAnswer,
    takeScreenshot,
    removeScreenshot,
    setPointerPassthrough,
    changeTextSize,
    answer,
    categoryButton,
    runCommand,
    runKeyAction,
  };
}

export type OverlayController = ReturnType<typeof createOverlayController>;
