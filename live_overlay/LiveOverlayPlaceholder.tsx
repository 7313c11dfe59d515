import { useEffect, useState } from 'react';
import {
  announceLiveOverlayReady,
  closeLiveOverlayWindows,
  nudgeLiveOverlay,
  onOverlayCommand,
  reassertOverlayPresence,
  restoreOverlayBounds,
  setLiveOverlayMode,
  setOverlayMousePassthrough,
  setOverlayVisibility,
  snapOverlay,
  snapshotAndHide,
} from '../overlay_windows/desktopBridge';
import {
  formatLiveOverlayGlobalShortcut,
  isLiveOverlayCmdAltChord,
  startLiveOverlayGlobalShortcuts,
  stopLiveOverlayGlobalShortcuts,
  type LiveOverlayShortcutRegistration,
} from '../overlay_windows/globalShortcuts';
import {
  dispatchLiveOverlayCommand,
  isOverlayCommand,
  resetLiveOverlayCommandDedupe,
  subscribeLiveOverlayCommands,
  type OverlayCommand,
} from '../overlay_windows/overlayCommands';
import { useLiveListening } from '../audio/liveCapture';
import { useOverlayStore, type OverlayMode } from './overlayStore';

/** Sizes the overlay window for a new mode (the surface also re-centres it; not done here). */
async function applyMode(from: OverlayMode, to: OverlayMode): Promise<void> {
  if (from === to) return;
  if (to === 'stealth') await snapshotAndHide();
  else if (from === 'stealth') await restoreOverlayBounds();
  else await setLiveOverlayMode(to);
}

const SNAP_BUTTONS = [
  ['left', 'Move to the left edge'],
  ['top', 'Move to the top edge'],
  ['center', 'Move to the centre'],
  ['bottom', 'Move to the bottom edge'],
  ['right', 'Move to the right edge'],
] as const;

const NUDGE: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

/**
 * Stands in for the live overlay surface: announces itself when its first frames are drawn,
 * holds the global chords while it lives, and lists the overlay commands it receives.
 */
export function LiveOverlayPlaceholder() {
  const [received, setReceived] = useState<string[]>([]);
  const [shortcuts, setShortcuts] = useState<LiveOverlayShortcutRegistration>();
  useLiveListening(useOverlayStore((state) => state.isPaused));

  useEffect(() => {
    let live = true;
    // Two display frames after the first render: the overlay has really drawn.
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        if (!live) return;
        void announceLiveOverlayReady();
        void setOverlayVisibility(true);
        // The overlay prepares its own window: native commands act on the calling window.
        void reassertOverlayPresence(true);
        void startLiveOverlayGlobalShortcuts().then((record) => live && setShortcuts(record));
      });
    });

    const run = (command: OverlayCommand) => {
      if (command.action === 'end-session') void closeLiveOverlayWindows();
      if (command.action === 'toggle-pointer-passthrough') {
        useOverlayStore.getState().toggleNoPointerMode();
      }
      if (command.action === 'set-pointer-passthrough') {
        useOverlayStore.getState().setNoPointerMode(command.value);
      }
      if (command.action === 'set-mode') {
        const from = useOverlayStore.getState().mode;
        useOverlayStore.getState().setMode(command.mode);
        void applyMode(from, command.mode);
      }
    };
    const unsubscribe = subscribeLiveOverlayCommands((command, source) => {
      setReceived((list) => [...list, `${JSON.stringify(command)} ${source}`]);
      run(command);
    });
    const stopListening = onOverlayCommand((payload) => {
      if (isOverlayCommand(payload)) dispatchLiveOverlayCommand(payload, 'cross-window');
    });
    // The window ignores the pointer exactly while click-through is on.
    void setOverlayMousePassthrough(useOverlayStore.getState().noPointerMode);
    const stopPassthrough = useOverlayStore.subscribe((state, previous) => {
      if (state.noPointerMode !== previous.noPointerMode) {
        void setOverlayMousePassthrough(state.noPointerMode);
      }
    });
    // The ⌘⌥ chord (Ctrl+Alt elsewhere) with an arrow key moves the window by 16 physical
    // pixels, 48 with Shift.
    const onKeyDown = (event: KeyboardEvent) => {
      const direction = NUDGE[event.code];
      if (!direction || !isLiveOverlayCmdAltChord(event)) return;
      event.preventDefault();
      const step = event.shiftKey ? 48 : 16;
      void nudgeLiveOverlay(direction[0] * step, direction[1] * step);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => {
      live = false;
      stopPassthrough();
      window.removeEventListener('keydown', onKeyDown);
      void setOverlayMousePassthrough(false);
      cancelAnimationFrame(frame);
      unsubscribe();
      stopListening();
      resetLiveOverlayCommandDedupe();
      void stopLiveOverlayGlobalShortcuts();
    };
  }, []);

  return (
    <div data-testid="live-overlay-placeholder" className="live-overlay-placeholder">
      <button type="button" onClick={() => void closeLiveOverlayWindows()}>
        End session
      </button>
      {SNAP_BUTTONS.map(([position, label]) => (
        <button
          key={position}
          type="button"
          aria-label={label}
          onClick={() => void snapOverlay(position)}
        >
          {position}
        </button>
      ))}
      {shortcuts && (
        <p data-testid="overlay-shortcuts" data-record={JSON.stringify(shortcuts)}>
          Scroll: {formatLiveOverlayGlobalShortcut('scrollAnswerUp')} /{' '}
          {formatLiveOverlayGlobalShortcut('scrollAnswerDown')}
        </p>
      )}
      <ol data-testid="overlay-commands">
        {received.map((entry, i) => (
          <li key={i}>{entry}</li>
        ))}
      </ol>
    </div>
  );
}
