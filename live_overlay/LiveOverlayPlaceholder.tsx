import { useEffect, useState } from 'react';
import {
  announceLiveOverlayReady,
  closeLiveOverlayWindows,
  onOverlayCommand,
  restoreOverlayBounds,
  setLiveOverlayMode,
  setOverlayVisibility,
  snapshotAndHide,
} from '../overlay_windows/desktopBridge';
import {
  formatLiveOverlayGlobalShortcut,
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
import { useOverlayStore, type OverlayMode } from './overlayStore';

/** Sizes the overlay window for a new mode (the surface also re-centres it; not done here). */
async function applyMode(from: OverlayMode, to: OverlayMode): Promise<void> {
  if (from === to) return;
  if (to === 'stealth') await snapshotAndHide();
  else if (from === 'stealth') await restoreOverlayBounds();
  else await setLiveOverlayMode(to);
}

/**
 * Stands in for the live overlay surface: announces itself when its first frames are drawn,
 * holds the global chords while it lives, and lists the overlay commands it receives.
 */
export function LiveOverlayPlaceholder() {
  const [received, setReceived] = useState<string[]>([]);
  const [shortcuts, setShortcuts] = useState<LiveOverlayShortcutRegistration>();

  useEffect(() => {
    let live = true;
    // Two display frames after the first render: the overlay has really drawn.
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        if (!live) return;
        void announceLiveOverlayReady();
        void setOverlayVisibility(true);
        void startLiveOverlayGlobalShortcuts().then((record) => live && setShortcuts(record));
      });
    });

    const run = (command: OverlayCommand) => {
      if (command.action === 'end-session') void closeLiveOverlayWindows();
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
    return () => {
      live = false;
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
