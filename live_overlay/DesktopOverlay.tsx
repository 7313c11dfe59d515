/**
 * `DesktopOverlay`: the live session's surface in the overlay window. It starts listening,
 * prepares its window, shows the transcript, the answer and the questions, and runs every
 * control by mouse, in-window keys and overlay commands until the session ends.
 */
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from 'react';
import { overlayGlassVars, overlaySurfaceVars } from '../answers/overlayPalette';
import { interviewStore, useInterviewStore } from '../audio/interviewStore';
import { useLiveListening } from '../audio/liveCapture';
import { buildVisibleLiveTranscript } from '../audio/transcriptViews';
import { liveFlow } from '../common/liveFlow';
import {
  announceLiveOverlayReady,
  isCaptureProtectionDegraded,
  isScreenshotCaptureSupported,
  onOverlayCommand,
  platformCapabilities,
  readOverlayBounds,
  reassertOverlayPresence,
  setAlwaysOnTop,
  setOverlayBounds,
  setOverlayGlass,
  setOverlayMousePassthrough,
  setOverlayVisibility,
  setStealthMode,
  snapOverlay,
  startWindowDragging,
} from '../overlay_windows/desktopBridge';
import {
  startLiveOverlayGlobalShortcuts,
  stopLiveOverlayGlobalShortcuts,
  type LiveOverlayShortcutRegistration,
} from '../overlay_windows/globalShortcuts';
import {
  dispatchLiveOverlayCommand,
  isOverlayCommand,
  resetLiveOverlayCommandDedupe,
  subscribeLiveOverlayCommands,
} from '../overlay_windows/overlayCommands';
import { EndDialog } from './EndDialog';
import { readStoredRecords, recordsForStorage } from './liveSession';
import { overlayKeyAction, keyOriginOf } from './overlayKeys';
import {
  areScreenshotsSupported,
  currentAnswerSource,
  keyLabels,
  liveSession,
  overlayController,
  pageCurrentQuestion,
  sessionEnd,
  setScreenshotsSupported,
  useLiveSession,
} from './overlayPage';
import { AnswerPanel, QuestionsPanel, ScreenshotStrip, TranscriptPanel } from './overlayPanels';
import {
  ControlsPanel,
  Header,
  MinimizedBar,
  QuestionBar,
  StatusBanners,
  Toolbar,
} from './overlayChrome';
import { useOverlayStore } from './overlayStore';
import { resizedBounds, type Bounds, type ResizeHandle } from './overlayView';
import './liveOverlay.css';

const PRESENCE_INTERVAL_MS = 500;
const CAPTURE_CHECK_INTERVAL_MS = 500;
const CAPTURE_CHECK_MAX = 6;
const NOTICE_MS = 6000;
/** Marks, per window, which session this overlay page belongs to, so a reload restores it. */
const SESSION_MARK_KEY = 'quillory.overlay.sessionId';

const PRODUCTION_STYLE_ID = 'velmo-overlay-production';
const PRODUCTION_CSS = `
html, body, body > *, [data-overlay-root] {
  background: transparent !important; background-image: none !important; color-scheme: normal !important;
}
html, body { margin: 0 !important; overflow: hidden !important; }
body::before, body::after { content: none !important; }
[data-overlay-root], [data-overlay-root] * { cursor: default; }
`;

/** Start-up step 9 and its undoing: a transparent page in an always-on-top window. */
function makePageTransparent(): () => void {
  const root = document.documentElement;
  const body = document.body;
  const before = {
    rootBackground: root.style.background,
    bodyBackground: body.style.background,
    bodyMargin: body.style.margin,
    bodyOverflow: body.style.overflow,
  };
  const style = document.createElement('style');
  style.id = PRODUCTION_STYLE_ID;
  style.textContent = PRODUCTION_CSS;
  document.head.appendChild(style);
  root.setAttribute('data-live-overlay', '1');
  root.style.background = 'transparent';
  body.style.background = 'transparent';
  return () => {
    style.remove();
    root.style.background = before.rootBackground;
    body.style.background = before.bodyBackground;
    body.style.margin = before.bodyMargin;
    body.style.overflow = before.bodyOverflow;
  };
}

/** Records settle into the persisted interview store; a reload of this window restores them. */
function mirrorRecords(): () => void {
  const sessionId = interviewStore.getState().session.id;
  let mark: string | null = null;
  try {
    mark = sessionStorage.getItem(SESSION_MARK_KEY);
    sessionStorage.setItem(SESSION_MARK_KEY, sessionId);
  } catch {
    // Without session storage every start counts as a new session.
  }
  const stored = readStoredRecords(interviewStore.getState().session.qaRecords);
  if (mark !== null && mark === sessionId && stored.length > 0) {
    liveSession.setState({ qaHistory: stored });
  } else if (stored.length > 0) {
    // Left over from an earlier session that never ended here.
    interviewStore.setState((s) => ({ session: { ...s.session, qaRecords: [] } }));
  }
  return liveSession.subscribe((state, previous) => {
    if (state.qaHistory === previous.qaHistory) return;
    interviewStore.setState((s) => ({
      session: { ...s.session, qaRecords: recordsForStorage(state.qaHistory) },
    }));
    interviewStore.flushPersistence();
  });
}

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return width;
}

let started = false;
/**
 * What happens once per page however often the surface mounts: the product API's warm-up, and
 * the stored size applied without centring (a surface that starts minimized remembers the
 * window's bounds and shrinks to the bar; the window is created at the large size).
 */
function startOnce(): void {
  if (started) return;
  started = true;
  void currentAnswerSource()
    .warmupSession()
    .catch(() => {});
  const mode = useOverlayStore.getState().mode;
  if (mode !== 'full') void overlayController.applyModeToWindow('full', mode);
}

const HANDLES: ResizeHandle[] = ['n', 's', 'e', 'w', 'ne', 'nw', 'se', 'sw'];

/** Edges and corners that resize the window from bounds kept in memory, once per frame. */
function ResizeHandles() {
  const drag = useRef<{ start: Bounds; x: number; y: number; handle: ResizeHandle } | null>(null);
  const frame = useRef<number | null>(null);
  const target = useRef<Bounds | null>(null);

  const onPointerDown = async (handle: ResizeHandle, event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.stopPropagation();
    const element = event.currentTarget;
    const pointer = event.pointerId;
    const { screenX, screenY } = event;
    element.setPointerCapture?.(pointer);
    const start = await readOverlayBounds();
    if (start) drag.current = { start, x: screenX, y: screenY, handle };
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    target.current = resizedBounds(d.start, d.handle, event.screenX - d.x, event.screenY - d.y);
    frame.current ??= requestAnimationFrame(() => {
      frame.current = null;
      if (target.current) void setOverlayBounds(target.current);
    });
  };
  const onPointerUp = () => {
    drag.current = null;
  };
  return (
    <>
      {HANDLES.map((handle) => (
        <div
          key={handle}
          className={`lo-handle lo-handle-${handle}`}
          data-no-drag
          onPointerDown={(e) => void onPointerDown(handle, e)}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerCancel={onPointerUp}
        >
          {handle.length === 2 && <span className="lo-handle-bracket" />}
        </div>
      ))}
    </>
  );
}

/** Whether a pointer press at `target` may start a window drag. */
function startsDrag(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (
    target.closest('button, input, textarea, select, a, [contenteditable="true"], [data-no-drag]')
  ) {
    return false;
  }
  const selection = window.getSelection();
  return !selection || selection.isCollapsed;
}

/** What the page shows of the user's account inside the surface (the window has nothing else). */
export interface OverlayAccountParts {
  /** A notice over the body, such as a session that ended. */
  notice?: ReactNode;
  /** A short line in the header: what the answers are grounded on. */
  grounding?: ReactNode;
}

export function DesktopOverlay({ account = {} }: { account?: OverlayAccountParts }) {
  const prefs = useOverlayStore();
  const live = useLiveSession(
    'notice',
    'qaHistory',
    'selectedHistoryId',
    'transcriptStartIndex',
    'textSize',
    'answering',
    'lastNonMinimizedMode',
    'moveMode',
    'saving',
    'controlsOpen',
    'endDialogOpen',
  );
  const session = useInterviewStore((s) => s.session);
  const config = useInterviewStore((s) => s.config);
  const width = useWindowWidth();
  const [shortcuts, setShortcuts] = useState<LiveOverlayShortcutRegistration | null>(null);
  const [screenshotsSupported, setSupported] = useState(false);
  const [captureDegraded, setCaptureDegraded] = useState(false);
  // Where the desktop shows a window's clear pixels as black, the plate is drawn solid.
  const [opaque, setOpaque] = useState(false);
  const [snapped, setSnapped] = useState<string | null>(null);
  const microphone = useInterviewStore((s) => s.connection.microphone);
  const microphoneError = useInterviewStore((s) => s.connection.microphoneError);
  const source = currentAnswerSource();

  useLiveListening(prefs.isPaused);

  // Start-up, in order; undone when the surface goes away.
  useEffect(() => {
    let alive = true;
    const timers: ReturnType<typeof setInterval>[] = [];
    const stops: (() => void)[] = [];

    startOnce();
    stops.push(mirrorRecords());
    if (!useOverlayStore.getState().isStealth) useOverlayStore.getState().setStealth();
    void setStealthMode(true);
    stops.push(makePageTransparent());
    void setAlwaysOnTop(true);
    void reassertOverlayPresence(true);
    void platformCapabilities().then(
      (capabilities) => alive && setOpaque(!capabilities.translucentWindows),
    );
    void isScreenshotCaptureSupported().then((supported) => {
      if (!alive) return;
      setScreenshotsSupported(supported);
      setSupported(supported);
    });
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        if (!alive) return;
        liveSession.setState({ ready: true });
        void announceLiveOverlayReady();
        void setOverlayVisibility(true);
        stops.push(
          subscribeLiveOverlayCommands((command, source) => {
            liveFlow('ui.overlay_command', { command, source });
            overlayController.runCommand(command);
          }),
        );
        stops.push(
          onOverlayCommand((payload) => {
            if (isOverlayCommand(payload)) dispatchLiveOverlayCommand(payload, 'cross-window');
          }),
        );
        void startLiveOverlayGlobalShortcuts().then((record) => alive && setShortcuts(record));
      });
    });

    timers.push(setInterval(() => void reassertOverlayPresence(true), PRESENCE_INTERVAL_MS));
    let asks = 0;
    const checkCapture = async () => {
      asks += 1;
      const degraded = await isCaptureProtectionDegraded();
      if (!alive) return;
      if (degraded) setCaptureDegraded(true);
      else if (asks < CAPTURE_CHECK_MAX) setTimeout(checkCapture, CAPTURE_CHECK_INTERVAL_MS);
    };
    void checkCapture();

    const onKeyDown = (event: KeyboardEvent) => {
      const action = overlayKeyAction(event, {
        moveMode: liveSession.getState().moveMode,
        screenshotsSupported: areScreenshotsSupported(),
        origin: keyOriginOf(event.target),
      });
      if (!action) return;
      event.preventDefault();
      event.stopPropagation();
      overlayController.runKeyAction(action, (command) =>
        dispatchLiveOverlayCommand(command, 'window-keyboard'),
      );
    };
    window.addEventListener('keydown', onKeyDown, true);
    const onDoubleClick = (event: MouseEvent) => event.preventDefault();
    window.addEventListener('dblclick', onDoubleClick, true);

    return () => {
      alive = false;
      cancelAnimationFrame(frame);
      for (const timer of timers) clearInterval(timer);
      for (const stop of stops) stop();
      window.removeEventListener('keydown', onKeyDown, true);
      window.removeEventListener('dblclick', onDoubleClick, true);
      currentAnswerSource().clearAllPrefetches();
      resetLiveOverlayCommandDedupe();
      void stopLiveOverlayGlobalShortcuts();
      void setOverlayMousePassthrough(false);
      void setAlwaysOnTop(false);
    };
  }, []);

  // Elapsed time, counted while listening is not paused.
  useEffect(() => {
    if (prefs.isPaused) return;
    const timer = setInterval(
      () => liveSession.setState((s) => ({ elapsedSeconds: s.elapsedSeconds + 1 })),
      1000,
    );
    return () => clearInterval(timer);
  }, [prefs.isPaused]);

  useEffect(() => {
    void setOverlayMousePassthrough(prefs.noPointerMode);
  }, [prefs.noPointerMode]);

  useEffect(() => {
    void setOverlayGlass(prefs.theme, prefs.opacity);
  }, [prefs.theme, prefs.opacity]);

  useEffect(() => {
    if (!live.notice) return;
    const timer = setTimeout(() => liveSession.setState({ notice: null }), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [live.notice]);

  // A selected record that disappears returns the panel to the live view.
  useEffect(() => {
    if (live.selectedHistoryId && !live.qaHistory.some((r) => r.id === live.selectedHistoryId)) {
      liveSession.setState({ selectedHistoryId: null });
    }
  }, [live.selectedHistoryId, live.qaHistory]);

  const currentQuestion = useMemo(
    () => pageCurrentQuestion(),
    // Recomputed when its inputs change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [
      session.transcript,
      session.interimTranscript,
      session.interimText,
      session.lastAnswerTimestamp,
      live.transcriptStartIndex,
    ],
  );
  const answerLine = useCallback((text: string) => void overlayController.answer(text), []);
  const rows = useMemo(
    () =>
      buildVisibleLiveTranscript({
        transcript: session.transcript,
        interimTranscript: session.interimTranscript,
        maxRows: 8,
      }).reverse(),
    [session.transcript, session.interimTranscript],
  );
  const noAudio = microphone === 'error';
  const compact = prefs.mode === 'coding';

  const statusArea = {
    noAudio: noAudio ? microphoneError || 'No audio is being captured.' : null,
    captureDegraded,
    notice: live.notice,
  };

  const onSurfacePointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || !startsDrag(event.target)) return;
    void startWindowDragging();
  };

  const root = (children: ReactNode, bar: boolean) => (
    <div
      data-overlay-root
      className={`lo-root lo-${prefs.theme} ${bar ? 'lo-bar-root' : ''} ${opaque ? 'lo-opaque' : ''}`}
      style={
        {
          '--lo-text': `${live.textSize}px`,
          ...overlayGlassVars(prefs.opacity, prefs.theme),
          ...overlaySurfaceVars(prefs.opacity, prefs.theme),
        } as React.CSSProperties
      }
      onPointerDown={onSurfacePointerDown}
    >
      {children}
    </div>
  );

  if (prefs.mode === 'stealth') {
    return root(
      <MinimizedBar
        question={currentQuestion}
        paused={prefs.isPaused}
        answering={live.answering}
        onAnswer={() => void overlayController.answer()}
        onExpand={() => void overlayController.changeMode(live.lastNonMinimizedMode)}
        statusArea={statusArea}
      />,
      true,
    );
  }

  return root(
    <>
      <div className="lo-banners">
        {account.notice}
        <StatusBanners area={statusArea} />
        {prefs.noPointerMode && (
          <div className="lo-pill-banner" role="status">
            Click-through is on · Press <kbd>{keyLabels().cmdAlt('P')}</kbd> to use the overlay
            again
          </div>
        )}
        {live.moveMode && (
          <div className="lo-pill-banner" role="status">
            Move mode — use the arrow keys, press Esc when done
          </div>
        )}
      </div>
      <Header
        width={width}
        compact={compact}
        title={config}
        grounding={account.grounding}
        statusArea={statusArea}
        saving={live.saving}
        onEnd={() => sessionEnd.openEndDialog()}
      />
      <div
        className={`lo-body ${width < 480 ? 'lo-body-stacked' : ''} ${compact ? 'lo-body-compact' : ''}`}
      >
        <TranscriptPanel
          rows={rows}
          paused={prefs.isPaused}
          noAudio={statusArea.noAudio}
          width={width}
          onRow={answerLine}
        />
        <AnswerPanel
          width={width}
          compact={compact}
          source={source}
          theme={prefs.theme}
          opacity={prefs.opacity}
          streaming={session.currentSuggestion}
          streamingMode={session.currentSuggestionMode}
        />
        <QuestionsPanel currentQuestion={currentQuestion} streaming={session.currentSuggestion} />
      </div>
      <ScreenshotStrip />
      <QuestionBar width={width} compact={compact} screenshotsSupported={screenshotsSupported} />
      <Toolbar
        width={width}
        compact={compact}
        snapped={snapped}
        onSnap={(position) => {
          setSnapped(position);
          void snapOverlay(position);
        }}
      />
      {live.controlsOpen && <ControlsPanel shortcuts={shortcuts} opaque={opaque} />}
      {live.endDialogOpen && <EndDialog />}
      {!prefs.noPointerMode && <ResizeHandles />}
    </>,
    false,
  );
}
